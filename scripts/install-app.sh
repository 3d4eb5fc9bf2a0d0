#!/usr/bin/env bash
# Installs the built application as a self-updating application folder for the current
# user: the stripped executable, the updater's module and the marker that names the folder as
# ours (updates are only ever installed into such a folder, and replace it whole), then the
# desktop entry, the D-Bus service that starts the application for the launcher, the document
# types and the icons. scripts/uninstall-app.sh takes it all away again.
# Usage: scripts/install-app.sh [folder]   (default: ~/.local/opt/pexora)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${PEXORA_BUILD_DIR:-build}"
dest="$(realpath -m -- "${1:-$HOME/.local/opt/pexora}")"
app_id="$(sed -n 's/^PEXORA_APP_ID:STRING=//p' "$build/CMakeCache.txt" 2>/dev/null || true)"
[ -x "$build/pexora" ] && [ -n "$app_id" ] && [ -f "$build/data/icons/512x512.png" ] || { echo "build first: scripts/build.sh" >&2; exit 1; }

# The folder is the application's alone: an update replaces it whole.
if [ -d "$dest" ] && [ -n "$(ls -A -- "$dest")" ] && [ ! -f "$dest/.pexora-app" ]; then
  echo "$dest holds other files: choose an empty or new folder" >&2
  exit 1
fi
mkdir -p -- "$dest"
install -m 0755 -s -- "$build/pexora" "$dest/pexora"
# The updater's module, loaded on first use; updates carry it with the folder.
install -m 0644 -s -- "$build/libpexora-updater.so" "$dest/libpexora-updater.so"
printf '%s\n' "$app_id" > "$dest/.pexora-app"

# Quoted for a desktop entry's Exec (backslash, quote, backquote and dollar escaped, each
# escape doubled by the entry's string rules; % doubled) and for a D-Bus service's Exec.
entry_exec="$(printf '%s' "$dest/pexora" | sed -e 's/\\/\\\\\\\\/g' -e 's/["`$]/\\\\&/g' -e 's/%/%%/g')"
service_exec="$(printf '%s' "$dest/pexora" | sed -e 's/[\\"`$]/\\&/g')"

data="${XDG_DATA_HOME:-$HOME/.local/share}"
apps="$data/applications"
mime="$data/mime"
services="$data/dbus-1/services"
icons="$data/icons/hicolor"
mkdir -p -- "$apps" "$mime/packages" "$services"
# Written beside the target and renamed into place, so a launcher never reads half an entry.
sed -e "s|^Exec=\"[^\"]*\" |Exec=\"$(printf '%s' "$entry_exec" | sed 's/[|&\\]/\\&/g')\" |" \
  "$build/data/$app_id.desktop" > "$apps/.$app_id.desktop.new"
mv -f -- "$apps/.$app_id.desktop.new" "$apps/$app_id.desktop"
sed -e "s|^Exec=\"[^\"]*\" |Exec=\"$(printf '%s' "$service_exec" | sed 's/[|&\\]/\\&/g')\" |" \
  "$build/data/$app_id.service" > "$services/$app_id.service"
install -m 0644 -- data/pexora-mime.xml "$mime/packages/$app_id.xml"
for png in "$build"/data/icons/*x*.png; do
  size="$(basename "$png" .png)"
  install -D -m 0644 -- "$png" "$icons/$size/apps/$app_id.png"
done
install -D -m 0644 -- data/icons/app-icon.svg "$icons/scalable/apps/$app_id.svg"
install -D -m 0644 -- data/icons/app-icon-symbolic.svg "$icons/symbolic/apps/$app_id-symbolic.svg"
touch -- "$icons"  # icon themes notice new icons by the folder's time

if command -v update-mime-database >/dev/null; then update-mime-database "$mime"; fi
if command -v update-desktop-database >/dev/null; then update-desktop-database "$apps"; fi
echo "installed into $dest"
