#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run, test, fuzz and benchmark.
# Asks apt only when one of them is missing, so a ready machine needs neither root nor network.
set -euo pipefail
packages=(
  build-essential g++ cmake ninja-build pkg-config clang-format
  clang libclang-rt-14-dev lld clang-tidy
  libgtk-4-dev libwebkitgtk-6.0-dev
  libbrotli-dev brotli libsodium-dev libcurl4-openssl-dev libarchive-dev nlohmann-json3-dev libidn2-dev libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils openbox weston strace dbus dbus-x11 at-spi2-core libglib2.0-bin desktop-file-utils shared-mime-info librsvg2-bin
  python3 nodejs minisign openssl tar gzip ca-certificates curl
  fonts-noto-cjk
)
installed=$( (dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${packages[@]}" 2>/dev/null || true) | awk '$1 == "ii" { print $2 }')
missing=()
for p in "${packages[@]}"; do
  grep -qx -- "$p" <<<"$installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
echo "installing: ${missing[*]}"
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
