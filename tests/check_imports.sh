#!/usr/bin/env bash
# Imports run one way: app -> shell -> platform -> (gtk | fake). Lists every include that
# goes against the direction and fails when there is one.
set -uo pipefail
cd "${1:-$(dirname "$0")/..}"

status=0
# folder whose files are checked, include prefixes they must not use
rules=(
  "platform     shell/ app/"
  "platform/core platform/gtk/ platform/fake/"
  "platform/gtk platform/fake/"
  "platform/fake platform/gtk/"
  "shell        app/ platform/gtk/ platform/fake/"
)
for rule in "${rules[@]}"; do
  read -r folder forbidden <<<"$rule"
  for prefix in $forbidden; do
    hits=$(grep -rnE --include='*.cpp' --include='*.hpp' "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]${prefix}" "$folder")
    if [[ -n "$hits" ]]; then
      echo "$folder must not include $prefix:"
      echo "$hits"
      status=1
    fi
  done
done
# The platform's own headers (platform/*.hpp) name no backend either.
hits=$(grep -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]platform/(gtk|fake)/" platform/*.hpp)
if [[ -n "$hits" ]]; then
  echo "platform headers must not include a backend:"
  echo "$hits"
  status=1
fi
exit $status
