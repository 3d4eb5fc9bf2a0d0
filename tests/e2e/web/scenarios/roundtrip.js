// Times calls on the page's call roads. Each entry of spec.targets is
// { label, name, args, bytes, inflight, road }: with "bytes" the arguments go as raw bytes;
// with "inflight" n, n calls are kept under way at once (a new one starts as one ends)
// instead of one after the other; "road" "message" sends the calls as script messages.
// The page's clock is coarse (whole milliseconds here), so calls are timed in blocks of
// spec.block calls (five times as many with calls in flight) and each block gives one
// per-call figure. Blocks of the targets take turns, in a rotating order, so that drift of
// the machine hits all of them alike. The report holds each target's per-call figures in
// milliseconds, in the order of the rounds. A "warm" report marks the end of the warm-up.
import { use } from "/roads.js";

async function timeBlock(bridge, t, calls) {
  let left = calls;
  const worker = async () => {
    while (left > 0) {
      left--;
      await bridge.invoke(t.name, t.payload);
    }
  };
  const start = performance.now();
  await Promise.all(Array.from({ length: Math.min(t.inflight, calls) }, worker));
  return (performance.now() - start) / calls;
}

export async function run({ bridge, report, spec }) {
  const block = Math.max(1, spec.block ?? 50);
  const targets = (spec.targets || []).map((t) => ({
    ...t,
    payload: t.bytes ? new TextEncoder().encode(JSON.stringify(t.args ?? {})) : t.args ?? {},
    inflight: Math.max(1, t.inflight ?? 1),
    road: t.road ?? "fetch",
    perCall: [],
  }));
  for (const t of targets) t.block = t.inflight > 1 ? block * 5 : block;
  const blocks = Math.max(1, Math.round((spec.calls ?? 2000) / block));
  const warmup = spec.warmup ?? 200;

  try {
    for (const t of targets) {
      use(t.road);
      for (let i = 0; i < warmup; i++) await bridge.invoke(t.name, t.payload);
    }
    report("warm");
    for (let b = 0; b < blocks; b++) {
      for (let k = 0; k < targets.length; k++) {
        const t = targets[(b + k) % targets.length];
        use(t.road);
        t.perCall.push(await timeBlock(bridge, t, t.block));
      }
    }
  } finally {
    use("fetch");
  }

  const perCall = {};
  for (const t of targets) perCall[t.label] = { name: t.name, inflight: t.inflight, road: t.road, blocks: t.perCall };
  report("roundtrip", { warmup, calls: blocks * block, block, perCall });
}
