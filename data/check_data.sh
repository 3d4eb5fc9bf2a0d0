#!/usr/bin/env bash
# Checks the generated desktop entry and that the MIME package compiles with our globs.
# Usage: check_data.sh <desktop file> <mime xml>. Exit 77 (skipped) without the tools.
set -euo pipefail
desktop="$1"
mime="$2"
if ! command -v desktop-file-validate >/dev/null || ! command -v update-mime-database >/dev/null; then
  echo "desktop-file-utils or shared-mime-info missing: skipped"
  exit 77
fi
desktop-file-validate "$desktop"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/mime/packages"
cp "$mime" "$tmp/mime/packages/"
update-mime-database "$tmp/mime"
for pair in "application/x-pexora:*.pexora" "application/x-freemind:*.mm" "text/x-opml+xml:*.opml" \
            "application/vnd.xmind.workbook:*.xmind"; do
  grep -qF ":${pair}" "$tmp/mime/globs2" || { echo "missing glob: $pair"; exit 1; }
done
echo "desktop entry and MIME package are valid"
