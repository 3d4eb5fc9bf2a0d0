// Test-only switch of the e2e page: which road the bridge's calls take, and which road
// carried each call. The bridge looks up fetch at every call, so switching the fetch road
// off here makes each call's request impossible and sends it as a script message.
const realFetch = window.fetch.bind(window);
const handler = window.webkit.messageHandlers.pexoraIpc;
const realPost = handler.postMessage.bind(handler);
const carried = { fetch: 0, message: 0, refusedFetch: 0 };
let road = "fetch";

window.fetch = (input, init) => {
  const url = String(input instanceof Request ? input.url : input);
  if (url.startsWith("pexora-ipc:")) {
    if (road !== "fetch") {
      carried.refusedFetch++;
      return Promise.reject(new TypeError("the fetch road is switched off"));
    }
    carried.fetch++;
  }
  return realFetch(input, init);
};
handler.postMessage = (message) => {
  carried.message++;
  return realPost(message);
};

function settled(p) {
  return p.then(
    (value) => ({ ok: true, value }),
    (error) => ({ ok: false, error: typeof error === "string" ? error : String(error) }),
  );
}

// Runs `call` (which makes exactly one bridge call) on `which` road ("fetch" or
// "message") and answers { road, result }: road names what carried the call (a large
// body goes in pieces, each a request or a message of the same road), "both" or "none"
// when that was not exactly one road. `ms` bounds the wait ("pending" result).
export async function on(which, call, ms = 60000) {
  road = which;
  const before = { ...carried };
  try {
    const result = await Promise.race([settled(call()), new Promise((r) => setTimeout(() => r("pending"), ms))]);
    const viaFetch = carried.fetch - before.fetch;
    const viaMessage = carried.message - before.message;
    const label = viaFetch > 0 && viaMessage === 0 ? "fetch" : viaFetch === 0 && viaMessage > 0 ? "message"
      : viaFetch + viaMessage === 0 ? "none" : "both";
    return { road: label, result };
  } finally {
    road = "fetch";
  }
}

// Sends every following call on `which` road, until the next switch.
export function use(which) {
  road = which;
}

// Starts `call` (which makes bridge calls) on `which` road and answers its promise at
// once: the bridge picks the road while the call is made, so calls on different roads can
// be in flight together.
export function via(which, call) {
  road = which;
  try {
    return call();
  } finally {
    road = "fetch";
  }
}

// How many requests and messages the bridge has sent so far, of both roads.
export function sentSoFar() {
  return carried.fetch + carried.message;
}

export const ROADS = ["fetch", "message"];
