#!/usr/bin/env bash
# Takes away what scripts/install-app.sh put in place: the application folder (only when its
# marker names this application), the update's leftovers beside it, the desktop entry, the
# D-Bus service, the document types and the icons. The user's own data stays.
# Usage: scripts/uninstall-app.sh [folder]   (default: ~/.local/opt/pexora; the install's folder)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${PEXORA_BUILD_DIR:-build}"
dest="$(realpath -m -- "${1:-$HOME/.local/opt/pexora}")"

app_id=""
if [ -f "$dest/.pexora-app" ]; then
  app_id="$(head -n 1 -- "$dest/.pexora-app")"
elif [ -f "$build/CMakeCache.txt" ]; then
  app_id="$(sed -n 's/^PEXORA_APP_ID:STRING=//p' "$build/CMakeCache.txt")"
fi
[ -n "$app_id" ] || { echo "no application in $dest and no build to name it" >&2; exit 1; }
case "$app_id" in
  */* | .* | *..*) echo "$dest/.pexora-app names no application id" >&2; exit 1 ;;
esac

if [ -f "$dest/.pexora-app" ]; then
  rm -rf -- "$dest"
  # An update that was cut short leaves its staging folders beside the application's.
  parent="$(dirname -- "$dest")"
  name="$(basename -- "$dest")"
  rm -rf -- "$parent/.$name.update-"* "$parent/.$name.previous-"*
elif [ -e "$dest" ]; then
  echo "$dest is not an application folder of $app_id: left in place" >&2
fi

data="${XDG_DATA_HOME:-$HOME/.local/share}"
rm -f -- "$data/applications/$app_id.desktop" "$data/dbus-1/services/$app_id.service" \
  "$data/mime/packages/$app_id.xml"
rm -f -- "$data"/icons/hicolor/*/apps/"$app_id.png" "$data/icons/hicolor/scalable/apps/$app_id.svg" \
  "$data/icons/hicolor/symbolic/apps/$app_id-symbolic.svg"
# The folders the install made for these alone go when nothing else is in them.
for dir in "$data"/icons/hicolor/*/apps "$data"/icons/hicolor/* "$data/icons/hicolor" "$data/icons" \
  "$data/dbus-1/services" "$data/dbus-1"; do
  [ -d "$dir" ] && rmdir -- "$dir" 2>/dev/null || true
done
if [ -d "$data/icons/hicolor" ]; then touch -- "$data/icons/hicolor"; fi
if command -v update-mime-database >/dev/null && [ -d "$data/mime/packages" ]; then update-mime-database "$data/mime"; fi
if command -v update-desktop-database >/dev/null && [ -d "$data/applications" ]; then
  update-desktop-database "$data/applications"
fi

config="${XDG_CONFIG_HOME:-$HOME/.config}/$app_id"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/$app_id"
echo "uninstalled $app_id from $dest"
echo "your data stays: settings in $config, pages' storage in $data/$app_id, cache in $cache"
echo "delete those folders to remove it too"
