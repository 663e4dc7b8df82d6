#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Quillon developers

# The rig guest after the switch to the host's root: a few file systems of
# its own, then the guest's tests (tests/rig/rig_test of the build under
# test), whose exit code run_rig.py reads from the console, then power off.
mkdir -p /dev/pts /dev/shm
mount -t devpts devpts /dev/pts
for folder in /tmp /run /dev/shm /root; do mount -t tmpfs tmpfs "$folder"; done
value() { sed -n "s/.*rig\.$1=\([^ ]*\).*/\1/p" /proc/cmdline; }
build=$(value build)
filter=$(value filter)
export PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8
export XDG_RUNTIME_DIR=/run/user XDG_CONFIG_HOME=/tmp/config QT_QPA_PLATFORM=offscreen
mkdir -p -m 700 "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
echo "rig: guest up after $(cut -d' ' -f1 /proc/uptime) s; $(uname -r)"
"$build/tests/rig/rig_test" --gtest_color=no "--gtest_filter=$filter"
echo "rig-exit $?"
exec /bin/busybox poweroff -f
