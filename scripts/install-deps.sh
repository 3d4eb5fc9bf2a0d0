#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run, test and benchmark.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends \
  build-essential g++ cmake ninja-build pkg-config clang-format \
  libgtk-4-dev libwebkitgtk-6.0-dev \
  libbrotli-dev brotli libsodium-dev libcurl4-openssl-dev libarchive-dev nlohmann-json3-dev libidn2-dev libicu-dev \
  libgtest-dev libgmock-dev libbenchmark-dev \
  xvfb xauth xdotool x11-utils openbox dbus dbus-x11 at-spi2-core libglib2.0-bin desktop-file-utils shared-mime-info \
  python3 nodejs minisign openssl tar gzip ca-certificates curl \
  fonts-noto-cjk
