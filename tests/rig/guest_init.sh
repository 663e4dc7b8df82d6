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
# tcg or kvm: a case whose length the emulation sets reads it.
QUILLON_RIG_ACCEL=$(value accel)
export QUILLON_RIG_ACCEL
mkdir -p -m 700 "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
# debugfs, for usbmon's text interface (tests/rig/driver_facts.py); the tests
# read its binary one, /dev/usbmon<bus>, which devtmpfs provides.
mount -t debugfs debugfs /sys/kernel/debug
# udev is not there: devtmpfs makes the nodes as the drivers add them. The
# gadget is enumerated on the virtual bus after the modules are loaded.
waited=0
while [ ! -e /dev/ttyACM0 ] || [ ! -e /dev/ttyGS0 ]; do
  if [ "$waited" -ge 300 ]; then
    echo "rig: /dev/ttyACM0 or /dev/ttyGS0 did not come within 30 s"
    break
  fi
  sleep 0.1
  waited=$((waited + 1))
done
echo "rig: guest up after $(cut -d' ' -f1 /proc/uptime) s; $(uname -r)"
script=$(value script)
if [ -n "$script" ]; then
  "$script"
else
  "$build/tests/rig/rig_test" --gtest_color=no "--gtest_filter=$filter"
fi
echo "rig-exit $?"
exec /bin/busybox poweroff -f
