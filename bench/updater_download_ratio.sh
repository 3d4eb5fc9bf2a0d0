#!/bin/sh
# Download + verification of a 100 MB signed archive from a loopback HTTPS host, as a
# ratio to `curl -o /dev/null` of the same address plus `minisign -V` of the same file.
# Usage: bench/updater_download_ratio.sh BUILD_DIR   (goal: ratio <= 1.0)
set -eu
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
bench="$build/bench/bench_updater_download"
work=$(mktemp -d /tmp/pexora-bench-XXXXXX)
trap 'kill $server 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir "$work/www"
"$here/tests/updater/make_pki.sh" "$work"
minisign -G -W -p "$work/key.pub" -s "$work/key.sec" >/dev/null 2>&1 </dev/null
head -c 100000000 /dev/urandom > "$work/www/update.tar.gz"
minisign -S -s "$work/key.sec" -m "$work/www/update.tar.gz" -x "$work/update.sig" \
  -t "timestamp:0	file:update.tar.gz	version:2.0.0" >/dev/null 2>&1 </dev/null
base64 -w0 "$work/update.sig" > "$work/sig.b64"
base64 -w0 "$work/key.pub" > "$work/pub.b64"
python3 "$here/tests/updater/https_server.py" "$work/www" "$work/server.pem" "$work/server.key" > "$work/port" &
server=$!
while [ ! -s "$work/port" ]; do sleep 0.05; done
url="https://127.0.0.1:$(head -n1 "$work/port")/update.tar.gz"

runs=5
start=$(date +%s.%N)
i=0
while [ $i -lt $runs ]; do
  curl -sS --cacert "$work/ca.pem" -o /dev/null "$url"
  minisign -V -q -p "$work/key.pub" -m "$work/www/update.tar.gz" -x "$work/update.sig" >/dev/null
  i=$((i + 1))
done
end=$(date +%s.%N)
baseline=$(echo "($end - $start) * 1000 / $runs" | bc -l)

ours=$(PEXORA_BENCH_URL="$url" PEXORA_BENCH_SIGNATURE="$work/sig.b64" PEXORA_BENCH_PUBKEY="$work/pub.b64" \
  PEXORA_BENCH_CA="$work/ca.pem" PEXORA_BENCH_VERSION=2.0.0 \
  "$bench" --benchmark_format=json 2>/dev/null | python3 -c \
  'import json,sys; b=json.load(sys.stdin)["benchmarks"][0]; print(b["real_time"])')
printf 'download+verify (ours): %.1f ms\ncurl -o /dev/null + minisign -V: %.1f ms\nratio: %.2fx (goal <= 1.0x)\n' \
  "$ours" "$baseline" "$(echo "$ours / $baseline" | bc -l)"
