// Settings window, recent documents and external links, driven from the main page.
// spec.step picks what to do; each result is reported for the Python side to check.
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function settled(p) {
  return p.then(
    (value) => ({ ok: true, value }),
    (error) => ({ ok: false, error: String(error) }),
  );
}

async function windows(bridge) {
  return bridge.invoke("window:get_all_windows", {});
}

const steps = {
  async settings({ bridge, report }) {
    await bridge.listen("pexora://settings-section", (e) => report("settings-section", { payload: e.payload }));
    await bridge.listen("pexora://lifecycle", (e) => report("lifecycle", { payload: e.payload }));
    // Two calls in quick succession: one creates, the other finds the window. Both run as
    // tasks, so the second leaves a moment later to be sure it is the one that finds it.
    const firstCall = settled(bridge.invoke("open_settings_window", { section: "account", dark: null, language: "zh" }));
    await sleep(30);
    const secondCall = settled(bridge.invoke("open_settings_window", { section: " storage ", dark: true, language: "en" }));
    const [first, second] = await Promise.all([firstCall, secondCall]);
    await sleep(300);
    report("settings-opened", { first, second, windows: await windows(bridge) });
    const closed = await settled(bridge.invoke("window:close", { label: "settings" }));
    let left = await windows(bridge);
    for (let i = 0; i < 1200 && left.includes("settings"); ++i) {
      await sleep(100);
      left = await windows(bridge);
    }
    report("settings-closed", { closed, windows: left });
    // After the close the next call makes a new window.
    const again = await settled(bridge.invoke("open_settings_window", { section: "updates", dark: false, language: "zh" }));
    await sleep(300);
    report("settings-reopened", { again, windows: await windows(bridge) });
  },

  async recent({ bridge, report }) {
    await bridge.listen("pexora://dock-action", (e) => report("dock-action", { payload: e.payload }));
    const synced = await settled(
      bridge.invoke("sync_recent_documents", {
        entries: [
          { id: " d1 ", title: "Plan" },
          { id: "d1", title: "again" },
          { id: "d2", title: "Notes" },
        ],
      }),
    );
    report("recent-synced", { synced });
  },

  async link({ bridge, report, spec }) {
    const results = [];
    for (const url of spec.urls) results.push(await settled(bridge.invoke("open_external_url", { url })));
    report("links", { results });
  },
};

export async function run(ctx) {
  await steps[ctx.spec.step](ctx);
}
