// Reports the main window's geometry as the shell answers the page; with "toggleMaximize"
// the page toggles the maximised state and reports again once it took effect. Answers
// "before-close" as a page with nothing to save does.
import { answerCloses } from "/lifecycle.js";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function settled(p) {
  return p.then(
    (value) => ({ ok: true, value }),
    (error) => ({ ok: false, error: String(error) }),
  );
}

async function geometry(bridge) {
  const ask = (name) => settled(bridge.invoke(name, {}));
  return {
    size: await ask("window:inner_size"),
    maximized: await ask("window:is_maximized"),
    position: await ask("window:outer_position"),
    monitor: await ask("window:current_monitor"),
    cursor: await ask("window:cursor_position"),
  };
}

export async function run({ bridge, report, spec }) {
  await answerCloses(bridge);
  // The restored size arrives with the first configure of the window.
  await sleep(300);
  const before = await geometry(bridge);
  report("geometry", before);
  if (!spec.toggleMaximize) return;
  await bridge.invoke("window:toggle_maximize", {});
  let after = await geometry(bridge);
  for (let i = 0; i < 1200 && after.maximized.value === before.maximized.value; ++i) {
    await sleep(100);
    after = await geometry(bridge);
  }
  // Let the new size settle too.
  await sleep(300);
  report("geometry-toggled", await geometry(bridge));
}
