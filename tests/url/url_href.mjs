// The reference side: Node's URL over the same lines.
import { createInterface } from "node:readline";

const lines = createInterface({ input: process.stdin, crlfDelay: Infinity });
for await (const line of lines) {
  if (!line.startsWith('"')) continue;
  let input;
  try {
    input = JSON.parse(line);
  } catch {
    console.log("BAD LINE");
    continue;
  }
  try {
    console.log(new URL(input).href);
  } catch {
    console.log("FAIL");
  }
}
