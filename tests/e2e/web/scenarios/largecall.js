// One page sends a large call while another window makes a small call every 20 ms
// (bench/large_call.sh). The main page opens the settings window, which runs the
// "pinger" part; the main page then sends spec.call on spec.road and the pinger reports
// each small call's round trip and the gaps between its sends. The shell's main loop is
// watched meanwhile ("bench_stalls": the longest time the loop did not turn).
import { on } from "/roads.js";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const inSettings = new URLSearchParams(location.search).get("window") === "settings";
let pingerRan = false;

function settled(p) {
  return p.then(
    (value) => ({ ok: true, value }),
    (error) => ({ ok: false, error: String(error).slice(0, 200) }),
  );
}

// The large calls: name, arguments, and whether the invoke key is this run's. A call
// with `prepare` has that run first, before the main loop is watched; one with `repeat`
// is sent that many times, one after the other.
function largeCall(kind, mib, path) {
  const mb = 1 << 20;
  switch (kind) {
    case "arrays":
      // Millions of values to parse, and to free once the call is done.
      return { name: "platform_info", args: { a: Array.from({ length: 2000000 }, () => []) } };
    case "title":
      return { name: "window:set_title", args: { label: "main", title: "t".repeat(mib * mb) } };
    case "emit":
      // The page listens to its own event, so the payload is delivered too.
      return { name: "event:emit", args: { event: "largecall/big", payload: "p".repeat(mib * mb) }, listen: "largecall/big" };
    case "menu": {
      const items = Array.from({ length: 20000 }, (_, i) => ({ kind: "MenuItem", id: "i" + i, text: "Item " + i }));
      return { name: "menu:new", args: { kind: "Menu", options: { items } } };
    }
    case "menutext":
      // Changes of an item in no menu while the window's menu bar holds 2,000 plain items.
      return {
        name: "menu:set_text",
        repeat: 20,
        prepare: async (bridge) => {
          const items = Array.from({ length: 2000 }, (_, i) => ({ kind: "MenuItem", id: "t" + i, text: "Top " + i }));
          const bar = await bridge.invoke("menu:new", { kind: "Menu", options: { items } });
          await bridge.invoke("menu:set_as_window_menu", { rid: bar.rid, label: "main" });
          const lone = await bridge.invoke("menu:new", { kind: "MenuItem", options: { id: "lone", text: "Lone" } });
          return { rid: lone.rid, text: "Changed" };
        },
      };
    case "recent": {
      // 50 entries with a 1 MB title each (the whole body: 50 MB).
      const title = "文".repeat(mb / 3) + "x";
      const entries = [];
      for (let i = 0; i < 50; i++) entries.push({ id: "doc-" + i, title });
      return { name: "sync_recent_documents", args: { entries } };
    }
    case "url":
      return { name: "open_external_url", args: { url: "https://example.test/" + "a".repeat(mb) } };
    case "json":
      // A document-sized text the shell must parse, answered at once by the count command.
      return { name: "bench_count", args: { text: "x".repeat(mib * mb) } };
    case "bytes":
      return { name: "bench_count", args: new Uint8Array(mib * mb).fill(7) };
    case "read":
      // A large answer: the bytes of the file the bench made readable.
      return { name: "fs:read_file", args: { path } };
    default:
      throw new Error("unknown large call " + kind);
  }
}

// A call with a key that is not this run's: the shell must drop it unread, so what it
// costs the shell's main thread is WebKit's handing the body over. On the message road
// the body is a text as long as the Base64 of `mib` MiB of raw bytes.
function wrongKeyCall(road, mib) {
  const stale = "stale-key-0123456789abcdef";
  if (road === "message") {
    const bytes = "A".repeat(Math.ceil((mib * (1 << 20) * 4) / 3));
    return window.webkit.messageHandlers.pexoraIpc.postMessage({ name: "bench_count", key: stale, bytes });
  }
  return fetch("pexora-ipc://localhost/bench_count", {
    method: "POST",
    body: new Uint8Array(mib * (1 << 20)).fill(7),
    headers: { "Content-Type": "application/octet-stream", "Pexora-Invoke-Key": stale },
  });
}

async function pinger({ bridge }) {
  if (!inSettings || pingerRan) return;
  pingerRan = true;
  let stop = false;
  await bridge.listen("largecall/stop", () => (stop = true));
  const rtts = [];
  const gaps = [];
  const inflight = [];
  let last = performance.now();
  await bridge.emit("largecall/pinging", null);
  while (!stop) {
    const sent = performance.now();
    gaps.push(sent - last);
    last = sent;
    inflight.push(bridge.invoke("platform_info", {}).then(() => rtts.push(performance.now() - sent)));
    await sleep(20);
  }
  await Promise.all(inflight);
  await bridge.emit("largecall/pings", { rtts, gaps });
}

async function main({ bridge, report, spec }) {
  let pinging = false;
  let pings = null;
  await bridge.listen("largecall/pinging", () => (pinging = true));
  await bridge.listen("largecall/pings", (e) => (pings = e.payload));
  const opened = await settled(bridge.invoke("open_settings_window", { section: "bench" }));
  if (!opened.ok) return report("largecall", { error: opened.error });
  const doc = {
    fileName: "largecall-pinger.e2e.json",
    bytesBase64: btoa(JSON.stringify({ scenario: "largecall", part: "pinger" })),
  };
  for (let i = 0; i < 100 && !pinging; ++i) {
    await bridge.invoke("event:emit_to", { target: "settings", event: "pexora://open-file", payload: doc });
    await sleep(200);
  }
  await sleep(300);
  await bridge.invoke("bench_stalls", { watch: true });
  await sleep(300);
  const quiet = await bridge.invoke("bench_stalls", {});

  const built = performance.now();
  const call = spec.call === "wrong-key" ? null : largeCall(spec.call, spec.mib ?? 50, spec.path);
  if (call && call.prepare) call.args = await call.prepare(bridge);
  if (call && call.listen) await bridge.listen(call.listen, () => {});
  const buildMs = performance.now() - built;
  const send = async () => {
    let answer;
    for (let i = 0; i < (call.repeat ?? 1); ++i) answer = await bridge.invoke(call.name, call.args);
    return answer;
  };
  const start = performance.now();
  const result = call
    ? await on(spec.road ?? "fetch", send, 120000)
    : {
        road: spec.road,
        result: await Promise.race([settled(wrongKeyCall(spec.road, spec.mib ?? 50)), sleep(3000).then(() => "pending")]),
      };
  const callMs = performance.now() - start;
  await sleep(300);
  const during = await bridge.invoke("bench_stalls", {});
  await bridge.emit("largecall/stop", null);
  for (let i = 0; i < 200 && !pings; ++i) await sleep(50);
  await bridge.invoke("bench_stalls", { watch: false });
  report("largecall", { call: spec.call, road: result.road, result: result.result, buildMs, callMs, quiet, during, pings });
}

export async function run(ctx) {
  if (ctx.spec.part === "pinger") return pinger(ctx);
  return main(ctx);
}
