// Stroked icons on a 24-unit box; the path data is each button's own.
export const ICON_PATHS = {
  close: "M6 6l12 12M18 6L6 18",
  save: "M5 4h11l3 3v13H5zM8 4v6h8V4M8 17h8",
  sparkle:
    "M12 3l1.4 4.1L17.5 8.5l-4.1 1.4L12 14l-1.4-4.1-4.1-1.4 4.1-1.4zM18 14l.8 2.2L21 17l-2.2.8L18 20l-.8-2.2L15 17l2.2-.8z",
  link: "M10 13a5 5 0 0 0 7.1.1l2-2a5 5 0 0 0-7.1-7.1l-1.1 1.1M14 11a5 5 0 0 0-7.1-.1l-2 2A5 5 0 0 0 12 20l1.1-1.1",
  unlink: "M9 15l-2 2a4 4 0 0 1-5.7-5.7l2-2M15 9l2-2a4 4 0 0 1 5.7 5.7l-2 2M8 8l8 8M16 8l-8 8",
  plus: "M12 5v14M5 12h14",
} as const;

export function Icon({ path }: { path: string }) {
  return (
    <svg viewBox="0 0 24 24" width="18" height="18" aria-hidden="true">
      <path d={path} fill="none" stroke="currentColor" strokeWidth="1.8" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}

export function IconButton(props: {
  label: string;
  path: string;
  disabled?: boolean;
  primary?: boolean;
  title?: string;
  onClick: () => void;
}) {
  return (
    <button
      type="button"
      className={`shell-icon-button icon-button${props.primary ? " primary-icon primary" : ""}`}
      aria-label={props.label}
      title={props.title ?? props.label}
      disabled={props.disabled}
      onClick={props.onClick}
    >
      <Icon path={props.path} />
    </button>
  );
}
