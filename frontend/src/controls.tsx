// Small shared controls: the info pop-over, disclosures, labelled fields, the quick-start dialog
// and the application controls.
import {
  Children,
  cloneElement,
  isValidElement,
  useCallback,
  useEffect,
  useId,
  useRef,
  useState,
  type ReactElement,
  type ReactNode,
} from "react";
import { focusOn } from "./focus";
import { dropAllDrafts, flushDrafts, viewsWithDrafts } from "./drafts";
import { unsavedTextLine } from "./format";
import { closeWindow } from "./ipc";
import { leaveThen, viewLabel } from "./navigation";

// What the window sends the page when the window manager asks it to close (Alt+F4, the title bar).
export const CLOSE_REQUESTED_EVENT = "tellwick:close-requested";

export function InfoControl({ label, children }: { label: string; children: ReactNode }) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLSpanElement>(null);
  useEffect(() => {
    if (!open) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") setOpen(false);
    };
    const onPointer = (event: PointerEvent) => {
      if (box.current && !box.current.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("keydown", onKey);
    document.addEventListener("pointerdown", onPointer);
    return () => {
      document.removeEventListener("keydown", onKey);
      document.removeEventListener("pointerdown", onPointer);
    };
  }, [open]);
  return (
    <span className="info-control" ref={box}>
      <button
        type="button"
        className="info-button"
        aria-label={label}
        title={label}
        aria-expanded={open}
        onClick={() => setOpen((v) => !v)}
      >
        i
      </button>
      {open ? (
        <span className="info-popover" role="note">
          {children}
        </span>
      ) : null}
    </span>
  );
}

export function CrossIcon() {
  return (
    <svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true">
      <path d="M3 3l10 10M13 3L3 13" stroke="currentColor" strokeWidth="2" strokeLinecap="round" />
    </svg>
  );
}

interface QuickStartSection {
  id: string;
  title: string;
  summary: string;
  steps: string[];
  tip?: string;
}

const QUICK_START: QuickStartSection[] = [
  {
    id: "resume-seeds",
    title: "Resume bullets to memory seeds",
    summary: "A strong bullet is often both a Story seed and Proof point.",
    steps: [
      "Open Capture and choose Resume bullet. Existing captured notes can be re-tagged without changing the saved text.",
      "Paste one resume bullet and save it unchanged. Keeping the original wording preserves useful provenance.",
      "Mark Story seed when there is a situation, decision, challenge, or result worth unpacking. Mark Proof point when the bullet contains a concrete fact, metric, scale, or outcome worth citing. Many strong bullets should be both.",
      "Open Stories. Classified bullets remain visible under Memory seeds. Use the develop icon to open the guided Story seed flow.",
      "Answer only what you remember. Preserve uncertainty rather than filling gaps, then create the developing Story when the guided pass is ready.",
    ],
    tip: "Proof point is not a lesser Story seed. It is reusable evidence. Add Story seed when there is a story behind the fact.",
  },
  {
    id: "writing-samples",
    title: "Teach Tellwick how you write",
    summary: "Writing samples use Voice Evidence, not Story tags.",
    steps: [
      "Capture or import material as Writing sample.",
      "Choose Use for voice. Tellwick creates a governed Voice Evidence review instead of treating the sample as professional-memory evidence.",
      "Open Voice, confirm the accurate authorship state, and approve the sample for voice. Only explicitly eligible Voice Evidence can shape Core Voice.",
      "After several samples are eligible, use Analyze Voice Evidence if you want the configured provider to propose attributable style observations for review.",
    ],
    tip: "Do not tag a writing sample as Story seed or Proof point merely to say 'this is how I write.' Those roles mean something different.",
  },
  {
    id: "capture",
    title: "Capture fresh work",
    summary: "Save source text first; connect it when its role is clear.",
    steps: [
      "Use Home quick capture for a fast note, or Capture for the full workflow.",
      "Save a result, decision, question, idea, excerpt, URL, or remembered detail while it is fresh.",
      "Recent captures remain reopenable after classification, so you can add another role or continue development later.",
    ],
  },
  {
    id: "connect",
    title: "Connect before drafting",
    summary: "Topics assemble standing and context without collapsing them.",
    steps: [
      "Topics can connect Stories and Proof Points as standing, plus Inspiration and Target Context as context.",
      "Keep external Inspiration and target context distinct from evidence about your own work.",
      "Use the generate action on a Topic or in Posts when you want Tellwick to create the first Post draft with the configured provider.",
    ],
  },
  {
    id: "providers",
    title: "AI is optional",
    summary: "Professional memory works without a provider.",
    steps: [
      "Open Settings in the lower-left navigation to configure the local Ollama provider and model.",
      "Provider use is explicit and Tellwick does not silently fall back to cloud execution.",
      "Capture, classification, and Story seed development remain local and provider-free.",
    ],
  },
  {
    id: "publish-learn",
    title: "Draft, publish, learn",
    summary: "Keep the human approval boundary explicit.",
    steps: [
      "Posts preserves revision lineage, runs deterministic challenge checks, and explicitly approves one exact public-safe revision.",
      "Publish manually outside Tellwick, then record that publication in Insights.",
      "Add real performance metrics as they become available. Tellwick keeps early observations descriptive until there is enough evidence for stronger conclusions.",
    ],
  },
];

// `onClose` runs once the dialog is closed (no longer modal), so its opener can take focus back.
// A dialog shown modal while its component is in the page.
function useModal() {
  const dialog = useRef<HTMLDialogElement>(null);
  useEffect(() => {
    const d = dialog.current;
    if (d && !d.open) d.showModal();
    return () => {
      if (d && d.open) d.close();
    };
  }, []);
  return dialog;
}

function QuickStartDialog({ onClose }: { onClose: () => void }) {
  const dialog = useModal();
  const finish = () => {
    const d = dialog.current;
    if (d && d.open) d.close();
    onClose();
  };
  const [open, setOpen] = useState<Record<string, boolean>>({ "resume-seeds": true });
  return (
    <dialog
      ref={dialog}
      className="quick-start-dialog"
      aria-labelledby="quick-start-title"
      onCancel={(event) => {
        event.preventDefault();
        finish();
      }}
      onClose={onClose}
      onClick={(event) => {
        if (event.target === dialog.current) finish();
      }}
    >
      <div className="quick-start-panel">
        <header className="quick-start-header">
          <div>
            <p className="eyebrow">Help</p>
            <h2 id="quick-start-title">Quick start</h2>
            <p className="quick-start-lede">Build professional memory first. Draft from it later.</p>
          </div>
          <button type="button" className="icon-button" aria-label="Close quick start" title="Close quick start" onClick={finish}>
            <CrossIcon />
          </button>
        </header>
        <ol className="quick-start-sections">
          {QUICK_START.map((section, index) => (
            <li key={section.id}>
              <Disclosure
                className="quick-start-section"
                open={open[section.id] ?? false}
                onOpen={(isOpen) => setOpen((o) => ({ ...o, [section.id]: isOpen }))}
                title={
                  <>
                    <span className="quick-start-step" aria-hidden="true">
                      {index + 1}
                    </span>
                    <span>
                      <strong>{section.title}</strong>
                      <small>{section.summary}</small>
                    </span>
                  </>
                }
              >
                {() => (
                  <>
                    <ol className="quick-start-steps">
                      {section.steps.map((step) => (
                        <li key={step}>{step}</li>
                      ))}
                    </ol>
                    {section.tip ? <p className="quick-start-tip">{section.tip}</p> : null}
                  </>
                )}
              </Disclosure>
            </li>
          ))}
        </ol>
      </div>
    </dialog>
  );
}

// The question before the window closes with kept text that was never saved.
function ExitQuestion({ views, onExit, onStay }: { views: string[]; onExit: () => void; onStay: () => void }) {
  const dialog = useModal();
  return (
    <dialog
      ref={dialog}
      className="exit-question"
      role="alertdialog"
      aria-labelledby="exit-question-title"
      aria-describedby="exit-question-text"
      onCancel={(event) => {
        event.preventDefault();
        onStay();
      }}
    >
      <strong id="exit-question-title">Unsaved text will be lost.</strong>
      <p id="exit-question-text">{unsavedTextLine(views.map(viewLabel))}</p>
      <div className="button-row">
        <button type="button" className="primary" autoFocus onClick={onStay}>
          Keep editing
        </button>
        <button type="button" className="secondary" onClick={onExit}>
          Exit without saving
        </button>
      </div>
    </dialog>
  );
}

export function ApplicationControls() {
  const [helpOpen, setHelpOpen] = useState(false);
  const [asking, setAsking] = useState<string[] | null>(null);
  const launcher = useRef<HTMLButtonElement>(null);
  const exitButton = useRef<HTMLButtonElement>(null);
  const closeHelp = () => {
    setHelpOpen(false);
    launcher.current?.focus();
  };
  // The Exit control and the window manager's close take the one road: a view with unsaved
  // work asks first, then kept text of other views is named before anything is dropped.
  const exit = useCallback(() => {
    leaveThen(() => {
      const views = viewsWithDrafts();
      if (views.length === 0) closeWindow().catch(() => undefined);
      else setAsking(views);
    }, "exit");
  }, []);
  useEffect(() => {
    window.addEventListener(CLOSE_REQUESTED_EVENT, exit);
    return () => window.removeEventListener(CLOSE_REQUESTED_EVENT, exit);
  }, [exit]);
  return (
    <div className="window-controls" aria-label="Application controls" role="group">
      <button
        type="button"
        ref={launcher}
        className="window-control help-launcher"
        aria-label="Open quick-start help"
        title="Quick start and help"
        onClick={() => setHelpOpen(true)}
      >
        ?
      </button>
      <button
        type="button"
        ref={exitButton}
        className="window-control window-exit"
        aria-label="Exit Tellwick"
        title="Exit Tellwick"
        onClick={exit}
      >
        <CrossIcon />
      </button>
      {helpOpen ? <QuickStartDialog onClose={closeHelp} /> : null}
      {asking ? (
        <ExitQuestion
          views={asking}
          onExit={() => {
            setAsking(null);
            // The user gave the text up: the window's copy goes too, before the window does.
            dropAllDrafts();
            void flushDrafts().finally(() => closeWindow().catch(() => undefined));
          }}
          onStay={() => {
            setAsking(null);
            exitButton.current?.focus();
          }}
        />
      ) : null}
    </div>
  );
}

// The shell's empty state: what is missing and the next step.
export function EmptyState({ title, children, action }: { title: string; children: ReactNode; action?: ReactNode }) {
  return (
    <div className="empty-state">
      <strong>{title}</strong>
      <p>{children}</p>
      {action ? <div className="button-row">{action}</div> : null}
    </div>
  );
}

// Ways to each section of a long view: each takes focus to the section's heading, so the next
// Tab is the section's first control.
export function SectionNav({ label, sections }: { label: string; sections: [string, string][] }) {
  return (
    <nav className="section-nav" aria-label={label}>
      {sections.map(([id, name]) => (
        <button
          key={id}
          type="button"
          className="section-nav-link"
          onClick={() => {
            const heading = document.getElementById(id);
            if (!heading) return;
            heading.scrollIntoView?.({ block: "start" });
            focusOn(heading, true);
          }}
        >
          {name}
        </button>
      ))}
    </nav>
  );
}

// Said at a field that a running command keeps from change (`during`: the command's busy label,
// or true when it has none), so keys that do nothing there are not a mystery. The field's own
// read-only state tells assistive technology; the note is for the eye and leaves the field's
// name alone. `above`: for a field without a label row, the note sits over its top edge.
export function ReadOnlyNote({ during, above = false }: { during: string | boolean | null | undefined; above?: boolean }) {
  if (!during) return null;
  return (
    <span className={`readonly-note${above ? " above" : ""}`} aria-hidden="true">
      {readOnlyNoteText(during)}
    </span>
  );
}

export function readOnlyNoteText(during: string | true): string {
  if (during === true) return "Read-only while this runs";
  return `Read-only while ${during.charAt(0).toLowerCase()}${during.slice(1)}`;
}

// A control that shows and hides a part of the view: a button that says whether it is open, so
// assistive technology hears what it is. The body is built only while open, so long lists cost
// nothing folded; a disclosure that holds kept text starts open (`initialOpen`).
export function Disclosure(props: {
  title: ReactNode;
  // The accessible name where the title alone repeats in a list ("Add trait manually: Core Voice v2").
  name?: string;
  className?: string;
  open?: boolean;
  initialOpen?: boolean;
  onOpen?: (open: boolean) => void;
  children: () => ReactNode;
}) {
  const [own, setOwn] = useState(props.initialOpen ?? false);
  const open = props.open ?? own;
  const body = useId();
  const toggle = () => {
    if (props.onOpen) props.onOpen(!open);
    else setOwn(!open);
  };
  return (
    <div className={`disclosure${props.className ? ` ${props.className}` : ""}${open ? " open" : ""}`}>
      <button
        type="button"
        className="disclosure-toggle"
        aria-label={props.name}
        aria-expanded={open}
        aria-controls={body}
        onClick={toggle}
      >
        <span className="disclosure-mark" aria-hidden="true" />
        {props.title}
      </button>
      <div id={body} className="disclosure-body" hidden={!open}>
        {open ? props.children() : null}
      </div>
    </div>
  );
}

// A label over one control whose accessible name is the label's text only: a label that wraps
// its control would also read out the control's value (the typed text, the chosen option).
// The first element among the children is the control (one with a name of its own keeps it);
// what follows it (a list of choices) is shown as given.
export function Field(props: { label: ReactNode; className?: string; children: ReactNode }) {
  const id = useId();
  let named = false;
  const children = Children.map(props.children, (child) => {
    if (named || !isValidElement(child)) return child;
    named = true;
    // A control named on its own keeps its name.
    const own = child as ReactElement<{ "aria-label"?: string; "aria-labelledby"?: string }>;
    return own.props["aria-label"] ? own : cloneElement(own, { "aria-labelledby": id });
  });
  return (
    <label className={props.className ?? "field"}>
      <span id={id}>{props.label}</span>
      {children}
    </label>
  );
}
