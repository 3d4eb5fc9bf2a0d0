// Reports the main window's inner size once it is "size" (or after a minute, as it is) and
// answers every "before-close" as a page with nothing to save does.
import { answerCloses } from "/lifecycle.js";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function run({ bridge, report, spec }) {
  await answerCloses(bridge);
  const same = (a, b) => a.width === b.width && a.height === b.height;
  let size = await bridge.invoke("window:inner_size", {});
  for (let i = 0; i < 600 && !same(size, spec.size); ++i) {
    await sleep(100);
    size = await bridge.invoke("window:inner_size", {});
  }
  report("size", { size });
}
