#!/usr/bin/env bash
# Installs the built application as a self-updating application folder for the current
# user: the executable, the updater's module and the marker that names the folder as ours (updates are only
# ever installed into such a folder), the desktop entry and the document types.
# Usage: scripts/install-app.sh [folder]   (default: ~/.local/opt/pexora)
set -euo pipefail
cd "$(dirname "$0")/.."
dest="${1:-$HOME/.local/opt/pexora}"
app_id="$(sed -n 's/^PEXORA_APP_ID:STRING=//p' build/CMakeCache.txt)"
[ -x build/pexora ] && [ -n "$app_id" ] || { echo "build first: scripts/build.sh" >&2; exit 1; }

mkdir -p "$dest"
install -m 0755 build/pexora "$dest/pexora"
# The updater's module, loaded on first use; updates carry it with the folder.
install -m 0644 build/libpexora-updater.so "$dest/libpexora-updater.so"
printf '%s\n' "$app_id" > "$dest/.pexora-app"

apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mime="${XDG_DATA_HOME:-$HOME/.local/share}/mime"
mkdir -p "$apps" "$mime/packages"
sed "s|^Exec=pexora |Exec=$dest/pexora |" "build/data/$app_id.desktop" > "$apps/$app_id.desktop"
install -m 0644 data/pexora-mime.xml "$mime/packages/$app_id.xml"
command -v update-mime-database >/dev/null && update-mime-database "$mime" || true
command -v update-desktop-database >/dev/null && update-desktop-database "$apps" || true
echo "installed into $dest"
