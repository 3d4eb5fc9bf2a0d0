// A main window closed in some state and shown again. Each document of this scenario
// reports the state the window is in once it has taken one of "expect" (or after a minute, as it
// is), then with "maximize" (true or false) sets the maximised state and reports it once
// taken, then with "close" closes the window; the page confirms every close at once.
// Opening the next document shows the window again.
import { answerCloses } from "/lifecycle.js";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let listening = false;

async function windowState(bridge) {
  const ask = (name) => bridge.invoke(name, {});
  const [visible, maximized, fullscreen] = [
    await ask("window:is_visible"),
    await ask("window:is_maximized"),
    await ask("window:is_fullscreen"),
  ];
  return { visible, state: fullscreen ? "fullscreen" : maximized ? "maximized" : "normal" };
}

// The compositor answers a state change a moment later.
async function settle(bridge, want) {
  let now = await windowState(bridge);
  for (let i = 0; i < 600 && !(now.visible && want.includes(now.state)); ++i) {
    await sleep(100);
    now = await windowState(bridge);
  }
  return now;
}

export async function run({ bridge, report, spec }) {
  if (!listening) {
    listening = true;
    await answerCloses(bridge, { seen: (p) => report("lifecycle", p) });
  }
  report("shown", { round: spec.round, ...(await settle(bridge, spec.expect)) });
  if (spec.maximize !== undefined) {
    const { state } = await windowState(bridge);
    if ((state === "maximized") !== spec.maximize) await bridge.invoke("window:toggle_maximize", {});
    report("set", { round: spec.round, ...(await settle(bridge, [spec.maximize ? "maximized" : "normal"])) });
  }
  if (spec.close) await bridge.invoke("window:close", {});
}
