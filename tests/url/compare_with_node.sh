#!/usr/bin/env bash
# Runs the corpus through our parser and through Node's URL and shows each line
# where the two disagree. Exit 77 (skipped) when node is not installed.
set -euo pipefail
ours="$1"
corpus="$2"
here="$(cd "$(dirname "$0")" && pwd)"
if ! command -v node >/dev/null 2>&1; then
  echo "node not found: the URL comparison is skipped"
  exit 77
fi
# Known, accepted disagreements: one address per line, exactly as in the corpus.
known="$here/known_differences.txt"
inputs="$(grep '^"' "$corpus")"
mine="$("$ours" <<<"$inputs")"
theirs="$(node "$here/url_href.mjs" <<<"$inputs")"
status=0
while IFS=$'\t' read -r input a b; do
  if [[ "$a" != "$b" ]]; then
    if [[ -f "$known" ]] && grep -qxF -- "$input" "$known"; then continue; fi
    printf 'input: %s\n  ours: %s\n  node: %s\n' "$input" "$a" "$b"
    status=1
  fi
done < <(paste -d $'\t' <(printf '%s\n' "$inputs") <(printf '%s\n' "$mine") <(printf '%s\n' "$theirs"))
lines=$(printf '%s\n' "$inputs" | wc -l)
echo "$lines addresses compared"
exit $status
