// Times sequential calls on the page's call road. Each entry of spec.targets is
// { label, name, args, bytes }: with "bytes" the arguments go as raw bytes. The page's
// clock is coarse (whole milliseconds here), so calls are timed in blocks of spec.block
// sequential calls and each block gives one per-call figure. Blocks of the targets take
// turns, in a rotating order, so that drift of the machine hits all of them alike. The
// report holds each target's per-call figures in milliseconds, in the order of the rounds.
export async function run({ bridge, report, spec }) {
  const targets = (spec.targets || []).map((t) => ({
    ...t,
    payload: t.bytes ? new TextEncoder().encode(JSON.stringify(t.args ?? {})) : t.args ?? {},
    perCall: [],
  }));
  const block = Math.max(1, spec.block ?? 50);
  const blocks = Math.max(1, Math.round((spec.calls ?? 2000) / block));
  const warmup = spec.warmup ?? 200;

  for (let i = 0; i < warmup; i++) {
    for (const t of targets) await bridge.invoke(t.name, t.payload);
  }
  for (let b = 0; b < blocks; b++) {
    for (let k = 0; k < targets.length; k++) {
      const t = targets[(b + k) % targets.length];
      const start = performance.now();
      for (let i = 0; i < block; i++) await bridge.invoke(t.name, t.payload);
      t.perCall.push((performance.now() - start) / block);
    }
  }

  const perCall = {};
  for (const t of targets) perCall[t.label] = { name: t.name, blocks: t.perCall };
  report("roundtrip", { warmup, calls: blocks * block, block, perCall });
}
