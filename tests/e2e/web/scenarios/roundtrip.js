// Times sequential calls on the page's call road. Each entry of spec.targets is
// { label, name, args, bytes }: with "bytes" the arguments go as raw bytes. Calls of the
// targets are interleaved one by one so that drift of the machine hits all of them alike;
// the report holds per-target medians and spreads in milliseconds.
export async function run({ bridge, report, spec }) {
  const targets = (spec.targets || []).map((t) => ({
    ...t,
    payload: t.bytes ? new TextEncoder().encode(JSON.stringify(t.args ?? {})) : t.args ?? {},
    samples: [],
  }));
  const warmup = spec.warmup ?? 200;
  const calls = spec.calls ?? 2000;

  for (let i = 0; i < warmup; i++) {
    for (const t of targets) await bridge.invoke(t.name, t.payload);
  }
  for (let i = 0; i < calls; i++) {
    for (const t of targets) {
      const start = performance.now();
      await bridge.invoke(t.name, t.payload);
      t.samples.push(performance.now() - start);
    }
  }

  const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  const results = {};
  for (const t of targets) {
    const s = t.samples.slice().sort((a, b) => a - b);
    results[t.label] = {
      name: t.name,
      calls: s.length,
      median: quantile(s, 0.5),
      p10: quantile(s, 0.1),
      p90: quantile(s, 0.9),
      mean: s.reduce((a, b) => a + b, 0) / s.length,
    };
  }
  report("roundtrip", { warmup, calls, results });
}
