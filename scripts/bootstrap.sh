#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Quillon developers

# Installs the Debian packages Quillon needs to build, run and test, and only
# those that are missing. Runs apt-get as root, or through sudo otherwise.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-serialport-dev libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format
  xvfb xauth xdotool socat libx11-dev libxcb1-dev
  ser2net
  openbox dbus-x11 at-spi2-core python3-pyatspi
  weston qt6-wayland qt6-gtk-platformtheme
  fonts-dejavu-core fonts-liberation2
  desktop-file-utils appstream groff-base
  dpkg-dev debhelper lintian
  python3
  qemu-system-x86 busybox-static
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "bootstrap: installing ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"

# ser2net is here for the tests, which start servers of their own. Debian's
# package also starts a system service, as root, that serves this machine's
# /dev/ttyS0 and /dev/ttyS1 to anyone on it who connects to localhost:2000
# and up; where this script installed the package, it turns that service off.
if [[ " ${missing[*]} " == *" ser2net "* ]] && [ -d /run/systemd/system ]; then
  "${sudo[@]}" systemctl disable --now ser2net.service || true
fi
