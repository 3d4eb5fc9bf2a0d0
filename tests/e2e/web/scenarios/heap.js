// What windows and calls leave behind (bench/window_call_memory.sh, with the application
// pexora_e2e_heap and its "bench_heap" command). The main page opens the settings window,
// waits for its page to run, closes it and waits for it to be gone, spec.warmup times
// and then spec.cycles times, reading the heap before and after; then it makes
// spec.rounds rounds of spec.calls small calls on each road, reading the heap after each.
// The settings page only says that it runs (part "settings").
import { use } from "/roads.js";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function settingsCycle(bridge, state) {
  state.up = false;
  await bridge.invoke("open_settings_window", { section: "general" });
  const doc = { fileName: "heap-settings.e2e.json", bytesBase64: btoa(JSON.stringify({ scenario: "heap", part: "settings" })) };
  // Until the settings page listens, the event is lost: sent again until it answers.
  for (let i = 0; i < 6000 && !state.up; ++i) {
    await bridge.invoke("event:emit_to", { target: "settings", event: "pexora://open-file", payload: doc });
    await sleep(50);
  }
  await bridge.invoke("window:close", { label: "settings" });
  for (let i = 0; i < 6000 && (await bridge.invoke("window:get_all_windows", {})).includes("settings"); ++i) await sleep(20);
}

// Lets pending work (closures posted back, idle callbacks, garbage) run before a reading.
async function reading(bridge) {
  await sleep(1500);
  return bridge.invoke("bench_heap", {});
}

export async function run({ bridge, report, spec }) {
  if (spec.part === "settings") {
    await bridge.emit("heap/settings-up", null);
    return;
  }
  const state = { up: false };
  await bridge.listen("heap/settings-up", () => (state.up = true));
  const cycles = spec.cycles ?? 100;
  for (let i = 0; i < (spec.warmup ?? 10); ++i) await settingsCycle(bridge, state);
  const before = await reading(bridge);
  for (let i = 0; i < cycles; ++i) await settingsCycle(bridge, state);
  const after = await reading(bridge);
  report("heap-windows", { cycles, before, after });

  const calls = {};
  const samples = {};
  try {
    for (const road of spec.roads ?? ["fetch", "message"]) {
      use(road);
      for (let i = 0; i < (spec.callWarmup ?? 2000); ++i) await bridge.invoke("app:version", {});
      const readings = [await reading(bridge)];
      // The web processes' anonymous memory every spec.sampleEvery calls, without waiting:
      // how far garbage rises between collections.
      const every = spec.sampleEvery ?? 1000;
      const sampled = [];
      for (let r = 0; r < (spec.rounds ?? 3); ++r) {
        for (let i = 1; i <= (spec.calls ?? 10000); ++i) {
          await bridge.invoke("app:version", {});
          if (i % every === 0) sampled.push((await bridge.invoke("bench_heap", {})).web.reduce((n, w) => n + w.anonKiB, 0));
        }
        readings.push(await reading(bridge));
      }
      calls[road] = readings;
      samples[road] = sampled;
    }
  } finally {
    use("fetch");
  }
  report("heap", { calls: spec.calls ?? 10000, cyclesReported: cycles, callReadings: calls, anonSamples: samples });
}
