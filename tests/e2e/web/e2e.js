// The end-to-end test page. It reports what it sees as "E2E {json}" lines on the console
// (written to stdout when PEXORA_WEBVIEW_CONSOLE=1). Documents named "*.e2e.json" that
// reach the page (command line, second launch) select a scenario module to run.
import { on } from "/roads.js";

const bridge = window.__pexoraBridge;

export function report(kind, data = {}) {
  console.log("E2E " + JSON.stringify({ kind, ...data }));
}

function errorText(e) {
  return typeof e === "string" ? e : e && e.message ? e.message : JSON.stringify(e);
}

async function foundation() {
  // A script inserted at run time has no listed hash: the policy must stop it.
  window.__e2eInjected = false;
  const s = document.createElement("script");
  s.textContent = "window.__e2eInjected = true;";
  document.head.append(s);

  const opened = window.open("about:blank", "e2e-popup", "width=1080,height=720");

  let roundTrip;
  try {
    roundTrip = { ok: true, value: await bridge.invoke("app:version", {}) };
  } catch (e) {
    roundTrip = { ok: false, error: errorText(e) };
  }
  let unknown;
  try {
    await bridge.invoke("no_such_command", {});
    unknown = { ok: true };
  } catch (e) {
    unknown = { ok: false, error: errorText(e) };
  }
  // Where a request to the command scheme cannot be made, calls take the message road.
  const viaMessage = await on("message", () => bridge.invoke("app:version", {}));
  const bytesViaMessage = await on("message", () => bridge.invoke("no_such_command", new Uint8Array([1, 2, 3])));
  await new Promise((r) => setTimeout(r, 50));
  report("foundation", {
    viaMessage,
    bytesViaMessage,
    bootRan: window.__e2eBoot === true,
    bridge: typeof bridge === "object" && typeof bridge.invoke === "function",
    injectedRan: window.__e2eInjected === true,
    windowOpen: opened === null ? null : typeof opened,
    roundTrip,
    unknown,
  });
}

function decode(b64) {
  const bin = atob(b64);
  const bytes = Uint8Array.from(bin, (c) => c.charCodeAt(0));
  return new TextDecoder().decode(bytes);
}

async function runDocument(doc) {
  report("document", { fileName: doc.fileName });
  if (!doc.fileName.endsWith(".e2e.json")) return;
  let spec;
  try {
    spec = JSON.parse(decode(doc.bytesBase64));
  } catch (e) {
    report("scenario-error", { error: "bad scenario document: " + errorText(e) });
    return;
  }
  try {
    const mod = await import(`/scenarios/${spec.scenario}.js`);
    await mod.run({ bridge, report, spec });
  } catch (e) {
    report("scenario-error", { scenario: spec.scenario, error: errorText(e) });
  }
}

async function main() {
  await foundation();
  try {
    await bridge.listen("pexora://open-file", (event) => runDocument(event.payload));
    // A launcher action that started the application reaches the page as it listens.
    await bridge.listen("pexora://dock-action", (event) => report("launcher-action", { payload: event.payload }));
  } catch (e) {
    report("listen-error", { error: errorText(e) });
  }
  try {
    const pending = await bridge.invoke("take_pending_open_files", {});
    for (const doc of pending) await runDocument(doc);
  } catch (e) {
    report("pending-error", { error: errorText(e) });
  }
  report("ready");
}

// The settings window's page shows the section of its address, then each one the shell
// sends it, as the application's settings page does.
async function settingsPage() {
  report("settings-shows", { section: new URLSearchParams(location.search).get("section"), by: "address" });
  await bridge.listen("pexora://settings-section", (e) => report("settings-shows", { section: e.payload, by: "event" }));
}

if (new URLSearchParams(location.search).get("window") === "settings") {
  settingsPage().catch((e) => report("listen-error", { error: errorText(e) }));
}
main();
