// Times one fs:read_file of spec.path on the fetch road, from the call to the bytes in
// an ArrayBuffer, and reports it with the byte count.
export async function run({ bridge, report, spec }) {
  const start = performance.now();
  const buffer = await bridge.invoke("fs:read_file", { path: spec.path });
  const ms = performance.now() - start;
  report("read", { ms, bytes: buffer.byteLength, buffer: buffer instanceof ArrayBuffer });
}
