import { useEffect, useState } from "react";
import { getDefaultVaultRoot } from "./commands";
import { closeWindow, failureText, openDialog } from "./ipc";

const DEFAULT_VAULT_NAME = "My Tellwick";

// The folder without trailing separators, the separator it uses, then the name.
function previewPath(folder: string, name: string): string {
  const trimmed = folder.replace(/[\\/]+$/, "");
  const separator = folder.includes("\\") ? "\\" : "/";
  return `${trimmed}${separator}${name.trim() || DEFAULT_VAULT_NAME}`;
}

function ApplicationControls() {
  return (
    <div className="window-controls" aria-label="Application controls">
      <button
        type="button"
        className="window-control window-exit"
        aria-label="Exit Tellwick"
        title="Exit Tellwick"
        onClick={() => {
          closeWindow().catch(() => undefined);
        }}
      >
        <svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true">
          <path d="M3 3l10 10M13 3L3 13" stroke="currentColor" strokeWidth="2" strokeLinecap="round" />
        </svg>
      </button>
    </div>
  );
}

export function App() {
  const [started, setStarted] = useState(false);
  const [defaultRoot, setDefaultRoot] = useState<string | null>(null);
  const [location, setLocation] = useState<string | null>(null);
  const [vaultName, setVaultName] = useState(DEFAULT_VAULT_NAME);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    getDefaultVaultRoot()
      .then((root) => {
        if (!live) return;
        setDefaultRoot(root);
        setLocation(root);
      })
      .catch((failure) => live && setError(failureText(failure)))
      .finally(() => live && setStarted(true));
    return () => {
      live = false;
    };
  }, []);

  async function changeLocation() {
    setError(null);
    const start = location ?? defaultRoot ?? undefined;
    try {
      const chosen = await openDialog({
        directory: true,
        multiple: false,
        title: "Choose where Tellwick should store this vault",
        defaultPath: start,
      });
      if (typeof chosen === "string") setLocation(chosen);
    } catch (failure) {
      setError(failureText(failure));
    }
  }

  const folder = location ?? defaultRoot;

  return (
    <>
      <main className="landing-screen">
        {started ? (
          <section className="landing-card" aria-labelledby="landing-title">
            <div className="landing-logo" aria-hidden="true" />
            <p className="eyebrow">Brassmoor Works</p>
            <h1 id="landing-title">Tellwick</h1>
            <p className="landing-tagline">Turn the work you did into stories you can actually use.</p>
            <p>
              Create a local professional-memory vault or open an existing one. By default, Tellwick creates a new
              vault beside the application you launched. You can change that location before creating it.
            </p>
            <label className="landing-field">
              <span>Vault name</span>
              <input value={vaultName} maxLength={120} onChange={(event) => setVaultName(event.target.value)} />
            </label>
            <div className="landing-field">
              <span id="vault-location-label">Vault location</span>
              <div className="vault-location-row">
                <input
                  readOnly
                  aria-labelledby="vault-location-label"
                  value={folder ?? "Choose a folder"}
                  title={folder ?? undefined}
                />
                <button type="button" className="secondary" onClick={changeLocation}>
                  Change location
                </button>
              </div>
            </div>
            {folder ? (
              <p className="vault-location-preview" title={previewPath(folder, vaultName)}>
                New vault: {previewPath(folder, vaultName)}
              </p>
            ) : null}
            {error ? (
              <p className="feedback error" role="alert">
                {error}
              </p>
            ) : null}
          </section>
        ) : (
          <div className="busy-layer" role="status">
            <div className="busy-card">
              <span className="spinner" aria-hidden="true" />
              <strong>Opening Tellwick</strong>
            </div>
          </div>
        )}
      </main>
      <ApplicationControls />
    </>
  );
}
