#!/usr/bin/env bash
# Installs every Debian package that building, testing and running the kiosk needs.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git
  clang-14 libclang-rt-14-dev
  # Qt 6.4
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
  qt6-websockets-dev qt6-httpserver-dev qt6-svg-dev qt6-l10n-tools
  libqt6opengl6-dev libgl-dev libegl-dev
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-window qml6-module-qtquick-templates qml6-module-qtqml-workerscript
  qml6-module-qtqml qml6-module-qtquick-shapes qml6-module-qtquick-dialogs
  qml6-module-qt-labs-platform qml6-module-qtqml-models
  # libraries
  qcoro-qt6-dev libmpv-dev libqrencode-dev libsodium-dev
  # the updater: archive checks and extraction; openssl makes the demo's certificate authority
  libarchive-dev openssl
  # receipt printing through CUPS, and the demo's and tests' own scheduler with its tools
  libcups2-dev cups cups-bsd cups-client
  # display for tests and the demo
  xvfb xauth
  # Windows side of the platform layer: cross compiler and a runner for its tests
  g++-mingw-w64-x86-64-posix wine64
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
