// Self-update driven by the page. While the running version is not spec.target it checks,
// downloads and installs, answering the close handshake that the install starts as a page
// with nothing to save does. The restarted build runs this again and only reports.
import { answerCloses } from "/lifecycle.js";
export async function run({ bridge, report, spec }) {
  const status = await bridge.invoke("update_status", {});
  report("update-status", { status });
  if (status.currentVersion === spec.target) return;

  await answerCloses(bridge, {
    seen: (p) => report("lifecycle", p),
    confirmed: (epoch) => report("confirmed", { epoch }),
  });
  await bridge.listen("pexora://updater", (event) =>
    report("updater", { phase: event.payload.phase, errorCode: event.payload.errorCode ?? null }),
  );
  for (const step of ["updater_check", "updater_download", "updater_install_and_restart"]) {
    let result;
    try {
      result = { ok: true, value: await bridge.invoke(step, {}) };
    } catch (e) {
      result = { ok: false, error: String(e) };
    }
    report("step", { step, ...result });
    if (!result.ok) return;
  }
}
