#!/bin/busybox sh
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Quillon developers

# The rig guest's first process: loads the modules, mounts the host's root
# (9p, read-only) under a tmpfs overlay and hands over to the project's
# guest_init.sh there, which runs the tests. Everything the guest writes goes
# to the tmpfs and is gone with it.
bb=/bin/busybox
$bb mount -t proc proc /proc
$bb mount -t sysfs sysfs /sys
$bb mount -t devtmpfs devtmpfs /dev
fail() {
  echo "rig: $*"
  echo "rig-exit 99"
  echo o > /proc/sysrq-trigger
  $bb sleep 10
}
if $bb grep -q rig.probe=1 /proc/cmdline; then
  echo "rig: probe booted"
  echo o > /proc/sysrq-trigger
  $bb sleep 10
fi
# One module a line, with its parameters.
while read -r module parameters; do
  # shellcheck disable=SC2086 # the parameters are words of their own
  $bb insmod /modules/$module $parameters || fail "insmod $module $parameters failed"
done < /modules/order
$bb mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=512000,cache=loose hostroot /lower ||
  fail "the host's root did not mount over 9p"
$bb mount -t tmpfs -o size=768m,mode=755 rw /rw
$bb mkdir -p /rw/upper /rw/work
$bb mount -t overlay -o lowerdir=/lower,upperdir=/rw/upper,workdir=/rw/work overlay /newroot ||
  fail "the overlay did not mount"
source=$($bb sed -n 's/.*rig\.source=\([^ ]*\).*/\1/p' /proc/cmdline)
[ -f "/newroot$source/tests/rig/guest_init.sh" ] || fail "no $source/tests/rig/guest_init.sh on the host"
$bb mount -t proc proc /newroot/proc
$bb mount -t sysfs sysfs /newroot/sys
$bb mount -t devtmpfs devtmpfs /newroot/dev
$bb umount /proc /sys /dev
exec $bb switch_root /newroot /bin/sh "$source/tests/rig/guest_init.sh"
