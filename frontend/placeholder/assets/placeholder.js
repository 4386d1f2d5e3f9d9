// Stand-in for the front end when the program is built without npm: shows the
// product name and asks the back end for the default vault root.
async function invoke(command, args = {}) {
  const response = await fetch("/ipc", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ command, args }),
  });
  const text = await response.text();
  let value;
  try { value = text === "" ? null : JSON.parse(text); } catch { value = text; }
  if (!response.ok) throw value;
  return value;
}

const root = document.getElementById("root");
root.innerHTML =
  '<main class="card"><div class="logo" aria-hidden="true"></div><h1>Tellwick</h1>' +
  '<p id="location">Opening Tellwick</p>' +
  '<button type="button" id="exit" aria-label="Exit Tellwick">Exit</button></main>';
const location = document.getElementById("location");
invoke("get_default_vault_root")
  .then((folder) => { location.textContent = "Vault location: " + (folder ?? "Choose a folder"); })
  .catch((failure) => {
    location.textContent = typeof failure === "string" ? failure : (failure && failure.message) || "Tellwick hit an unexpected error.";
  });
document.getElementById("exit").addEventListener("click", () => {
  invoke("plugin:window|close", { label: "main" }).catch(() => undefined);
});
