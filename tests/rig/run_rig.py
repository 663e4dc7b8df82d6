#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Quillon developers

"""The real-driver rig: Quillon on Linux's own serial drivers.

A QEMU guest boots the kernel of Debian's linux-image-amd64 (fetched with
apt-get download and unpacked into the build folder, never installed) from a
small busybox initramfs, which mounts this machine's root read-only over 9p
under a tmpfs overlay: the guest runs the very build under test. Its devices:

  ttyS0    QEMU's 16550A on the 8250 driver; far end: a socket held here
  ttyS1    a second 16550A whose far end is a pipe drained here at 960 B/s
           (9600 bit/s: QEMU's models do not pace their output)
  ttyUSB0  QEMU's FT232 on an xHCI bus, driven by ftdi_sio; far end: a socket
  ttyACM0  a CDC ACM device on cdc-acm: the gadget serial driver's ACM port
           on the kernel's virtual USB controller pair (dummy_hcd), whose far
           end is the guest's own /dev/ttyGS0, played by the guest's tests;
           what the device was told, they read from usbmon
  ttyS2    the guest's console (the test's output)
  vport    a virtio-serial port: the control line between the guest's tests
           and this script

The guest runs tests/rig/rig_test (built with the release build), whose
cases ask this script over the control line to play the far ends (and to
hold one: read nothing until released), to pull and put back the USB
adapter (QMP device_del/device_add), and to tell what the line truly got:
QEMU's trace events (serial_update_parameters, usb_serial_set_baud,
usb_serial_set_data and the FTDI control requests) and the 16550's
registers (LCR, MCR, divisor), read with the machine paused.

Usage: run_rig.py BUILD_DIR [--filter GTEST_FILTER] [--timeout SECONDS] [--script SCRIPT]

--script runs a program of this machine's (an executable file) in the guest
instead of the tests, as root, with the devices and the control line as the
tests have them: to look at the drivers by hand (tests/rig/driver_facts.py).
Its output is on the console.

Exit status 0 when every case passed or the rig cannot run here (it then
says so, and why, on its last line); 1 when a case failed.
"""

import argparse
import fcntl
import glob
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import termios
import threading
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
QEMU = "qemu-system-x86_64"
BUSYBOX = "/bin/busybox"
# The modules the initramfs loads, in this order, each after what it needs
# (modules.dep): the 9p root and its overlay, the control line, the USB
# serial adapter, and the CDC ACM device: the kernel's own virtual USB host
# and device controller pair (dummy_hcd) with the gadget serial driver
# playing a CDC ACM device on its device side, cdc-acm on its host side, and
# usbmon to see what the device is told. g_serial finds its ACM function by
# name, which a kernel without modprobe cannot load for it: usb_f_acm comes
# first.
MODULES = [
    "kernel/drivers/virtio/virtio_pci.ko",
    "kernel/net/9p/9pnet_virtio.ko",
    "kernel/fs/9p/9p.ko",
    "kernel/fs/overlayfs/overlay.ko",
    "kernel/drivers/char/virtio_console.ko",
    "kernel/drivers/usb/host/xhci-pci.ko",
    "kernel/drivers/usb/serial/ftdi_sio.ko",
    "kernel/drivers/usb/mon/usbmon.ko",
    "kernel/drivers/usb/class/cdc-acm.ko",
    "kernel/drivers/usb/gadget/udc/dummy_hcd.ko",
    "kernel/drivers/usb/gadget/function/usb_f_acm.ko",
    "kernel/drivers/usb/gadget/legacy/g_serial.ko",
]
# Parameters, as insmod takes them: one ACM port (not the generic serial
# function) on the gadget.
MODULE_PARAMETERS = {
    "g_serial.ko": "use_acm=1 n_ports=1",
}
# 9600 bit/s of 8N1 characters: what the slow line's far end reads.
SLOW_LINE_RATE = 960
# QEMU's isa-serial: the rate of divisor 1 (its "baudbase" property).
UART_BASE = 115200
UART_PORTS = {"uart": 0x3F8, "slow": 0x2F8}
# What Qt's offscreen platform says of every window and of random bytes shown
# as text; the console log keeps it.
QT_NOISE = re.compile(r"This plugin does not support propagateSizeHints|OpenType support missing for")


class Skip(Exception):
    """The rig cannot run on this machine."""


def log(text):
    print(f"rig: {text}", flush=True)


def run(command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, text=True, **kwargs)


# --- The kernel and the initramfs ------------------------------------------------


def preflight():
    if shutil.which(QEMU) is None:
        raise Skip(f"{QEMU} is not installed (Debian's qemu-system-x86; scripts/bootstrap.sh installs it as root)")
    status = subprocess.run(["dpkg-query", "-W", "-f=${Status}", "busybox-static"], capture_output=True, text=True)
    if "ok installed" not in status.stdout or not os.path.exists(BUSYBOX):
        raise Skip("busybox-static is not installed (scripts/bootstrap.sh installs it as root)")
    for tool in ("apt-get", "apt-cache", "dpkg-deb"):
        if shutil.which(tool) is None:
            raise Skip(f"{tool} is missing: the guest's kernel comes from Debian's linux-image-amd64")


def kernel_package():
    try:
        depends = run(["apt-cache", "depends", "linux-image-amd64"]).stdout
    except subprocess.CalledProcessError as error:
        raise Skip(f"apt-cache knows no linux-image-amd64 ({error.stderr.strip()}); run apt-get update")
    match = re.search(r"Depends: (linux-image-\S+)", depends)
    if match is None:
        raise Skip("apt-cache names no kernel behind linux-image-amd64; run apt-get update")
    return match.group(1)


def fetch_kernel(rig_dir):
    """The kernel and the modules the guest needs, in rig_dir/kernel/<package>."""
    package = kernel_package()
    folder = os.path.join(rig_dir, "kernel", package)
    # A folder unpacked for another list of modules is unpacked again.
    wanted = json.dumps([MODULES, MODULE_PARAMETERS])
    try:
        with open(os.path.join(folder, "modules.wanted")) as kept:
            if kept.read() == wanted and os.path.exists(os.path.join(folder, "ready")):
                return folder
    except OSError:
        pass
    log(f"fetching {package} with apt-get download (unpacked here, not installed)")
    shutil.rmtree(folder, ignore_errors=True)
    work = tempfile.mkdtemp(dir=rig_dir, prefix="unpack-")
    try:
        try:
            run(["apt-get", "download", "-q", package], cwd=work)
        except subprocess.CalledProcessError as error:
            raise Skip(f"apt-get download {package} failed: {error.stderr.strip()}")
        deb = glob.glob(os.path.join(work, "*.deb"))[0]
        root = os.path.join(work, "root")
        run(["dpkg-deb", "-x", deb, root])
        version = os.listdir(os.path.join(root, "lib", "modules"))[0]
        modules = os.path.join(root, "lib", "modules", version)
        run([BUSYBOX, "depmod", "-b", root, version])
        depends = {}
        with open(os.path.join(modules, "modules.dep")) as dep:
            for line in dep:
                name, _, needs = line.partition(":")
                depends[name] = needs.split()
        order = []

        def visit(module):
            if module in order:
                return
            for need in depends[module]:
                visit(need)
            order.append(module)

        for module in MODULES:
            visit(module)
        os.makedirs(os.path.join(folder, "modules"))
        for module in order:
            shutil.copy(os.path.join(modules, module), os.path.join(folder, "modules"))
        with open(os.path.join(folder, "modules", "order"), "w") as listing:
            for module in order:
                name = os.path.basename(module)
                listing.write(f"{name} {MODULE_PARAMETERS.get(name, '')}".strip() + "\n")
        shutil.copy(glob.glob(os.path.join(root, "boot", "vmlinuz-*"))[0], os.path.join(folder, "vmlinuz"))
        with open(os.path.join(folder, "modules.wanted"), "w") as kept:
            kept.write(wanted)
        with open(os.path.join(folder, "ready"), "w") as ready:
            ready.write(f"{package} {version}\n")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return folder


def build_initramfs(rig_dir, kernel):
    tree = os.path.join(rig_dir, "initramfs")
    shutil.rmtree(tree, ignore_errors=True)
    for sub in ("bin", "dev", "proc", "sys", "lower", "rw", "newroot"):
        os.makedirs(os.path.join(tree, sub))
    shutil.copy(BUSYBOX, os.path.join(tree, "bin", "busybox"))
    shutil.copytree(os.path.join(kernel, "modules"), os.path.join(tree, "modules"))
    shutil.copy(os.path.join(SOURCE, "tests", "rig", "initramfs_init.sh"), os.path.join(tree, "init"))
    os.chmod(os.path.join(tree, "init"), 0o755)
    image = os.path.join(rig_dir, "initramfs.cpio.gz")
    names = subprocess.run(["find", "."], cwd=tree, check=True, capture_output=True).stdout
    archive = subprocess.run([BUSYBOX, "cpio", "-o", "-H", "newc"], cwd=tree, input=names, check=True,
                             capture_output=True).stdout
    with open(image, "wb") as out:
        out.write(subprocess.run(["gzip", "-1"], input=archive, check=True, capture_output=True).stdout)
    return image


# --- The far ends ----------------------------------------------------------------


def pattern(count, seed):
    """The bytes a stream sends, as rig_test.cpp makes them."""
    out = bytearray(count)
    x = seed & 0x7FFFFFFF
    for i in range(count):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out[i] = (x >> 16) & 0xFF
    return bytes(out)


class FarEnd:
    """One line's far end: what the guest sent, and a writer of bytes and streams."""

    def __init__(self, name):
        self.name = name
        self.received = bytearray()
        self.total = 0  # every byte received, taken or not
        self.lock = threading.Lock()
        self.stream = None
        self.stop_stream = threading.Event()
        # Cleared while the far end holds the line: it reads nothing, and the
        # line fills up to the guest's driver.
        self.reading = threading.Event()
        self.reading.set()
        self.release_timer = None

    def hold(self, seconds=None):
        """Stops reading; with seconds, reads again after that long."""
        self.reading.clear()
        if seconds is not None:
            self.release_timer = threading.Timer(seconds, self.release)
            self.release_timer.daemon = True
            self.release_timer.start()

    def release(self):
        if self.release_timer is not None:
            self.release_timer.cancel()
            self.release_timer = None
        self.reading.set()

    def pending(self):
        """Bytes the line delivered that this end has not read."""
        return 0

    def write(self, data):
        raise NotImplementedError

    def got(self, data):
        with self.lock:
            self.received += data
            self.total += len(data)

    def delivered(self):
        """Bytes the line delivered to this end so far, read or still waiting."""
        with self.lock:
            return self.total + self.pending()

    def take(self):
        with self.lock:
            data = bytes(self.received)
            self.received.clear()
        return data

    def count(self):
        with self.lock:
            return len(self.received)

    def start_stream(self, count, rate, seed):
        self.end_stream()
        data = pattern(count, seed)
        self.stop_stream.clear()

        def send():
            # Paced in 10 ms slices, on the clock, so that a late slice is
            # caught up rather than lost.
            start = time.monotonic()
            sent = 0
            while sent < len(data) and not self.stop_stream.is_set():
                due = min(len(data), int((time.monotonic() - start) * rate) + 1)
                if due > sent:
                    try:
                        self.write(data[sent:due])
                    except OSError:
                        return
                    sent = due
                time.sleep(0.01)

        self.stream = threading.Thread(target=send, daemon=True)
        self.stream.start()

    def end_stream(self):
        if self.stream is not None:
            self.stop_stream.set()
            self.stream.join()
            self.stream = None

    def wait_stream(self, timeout):
        if self.stream is not None:
            self.stream.join(timeout)
            return not self.stream.is_alive()
        return True


class SocketEnd(FarEnd):
    def __init__(self, name, path):
        super().__init__(name)
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.write_lock = threading.Lock()
        threading.Thread(target=self.reader, daemon=True).start()

    def reader(self):
        while True:
            self.reading.wait()
            try:
                data = self.sock.recv(65536)
            except OSError:
                return
            if not data:
                return
            self.got(data)

    def write(self, data):
        with self.write_lock:
            self.sock.sendall(data)

    def pending(self):
        return int.from_bytes(fcntl.ioctl(self.sock, termios.FIONREAD, b"\0" * 4), "little")


class PipeEnd(FarEnd):
    """A line that drains slowly: QEMU's pipe chardev on FIFOs of one page,
    read here at a set rate (0: not at all, None: as fast as it comes)."""

    def __init__(self, name, base):
        super().__init__(name)
        self.rate = SLOW_LINE_RATE
        self.out = os.open(base + ".out", os.O_RDONLY | os.O_NONBLOCK)
        fcntl.fcntl(self.out, 1031, 4096)  # F_SETPIPE_SZ: the smallest pipe
        self.into = os.open(base + ".in", os.O_WRONLY)
        threading.Thread(target=self.reader, daemon=True).start()

    def reader(self):
        budget = 0.0
        last = time.monotonic()
        while True:
            time.sleep(0.01)
            now, rate = time.monotonic(), self.rate
            if rate is None:
                budget = 65536
            else:
                budget = min(budget + (now - last) * rate, rate / 10)
            last = now
            if budget < 1 or not self.reading.is_set():
                continue
            try:
                data = os.read(self.out, int(budget))
            except BlockingIOError:
                continue
            budget -= len(data)
            self.got(data)

    def write(self, data):
        os.write(self.into, data)

    def pending(self):
        return int.from_bytes(fcntl.ioctl(self.out, termios.FIONREAD, b"\0" * 4), "little")


# --- What the line got -----------------------------------------------------------


class Trace:
    """QEMU's trace log, read as it grows."""

    def __init__(self, path):
        self.path = path
        self.lines = []
        self.offset = 0
        self.marks = {}

    def refresh(self):
        if not os.path.exists(self.path):
            return
        with open(self.path, "rb") as log_file:
            log_file.seek(self.offset)
            data = log_file.read()
        end = data.rfind(b"\n") + 1
        self.offset += end
        self.lines += data[:end].decode(errors="replace").splitlines()

    def mark(self):
        self.refresh()
        return len(self.lines)

    def since(self, start, pattern_text):
        self.refresh()
        found = []
        for line in self.lines[start:]:
            match = re.search(pattern_text, line)
            if match:
                found.append(match)
        return found


class Qmp:
    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        for _ in range(100):
            try:
                self.sock.connect(path)
                break
            except OSError:
                time.sleep(0.05)
        self.file = self.sock.makefile("rw")
        self.events = []
        json.loads(self.file.readline())
        self.command("qmp_capabilities")

    def command(self, name, **arguments):
        message = {"execute": name}
        if arguments:
            message["arguments"] = arguments
        self.file.write(json.dumps(message) + "\n")
        self.file.flush()
        while True:
            reply = json.loads(self.file.readline())
            if "event" in reply:
                self.events.append(reply)
                continue
            if "error" in reply:
                raise RuntimeError(f"QMP {name}: {reply['error']}")
            return reply["return"]

    def wait_event(self, name, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for event in self.events:
                if event["event"] == name:
                    self.events.remove(event)
                    return event
            self.sock.settimeout(max(0.05, deadline - time.monotonic()))
            try:
                line = self.file.readline()
            except (socket.timeout, OSError):
                continue
            finally:
                self.sock.settimeout(None)
            if line:
                self.events.append(json.loads(line))
        return None

    def hmp(self, line):
        return self.command("human-monitor-command", **{"command-line": line})

    def inb(self, port):
        return int(re.search(r"= (0x[0-9a-f]+)", self.hmp(f"i /b 0x{port:x}")).group(1), 16)

    def outb(self, port, value):
        self.hmp(f"o /b 0x{port:x} 0x{value:x}")


def uart_line(qmp, trace, start, port):
    """The 16550's registers, read with the machine paused (setting the
    divisor latch bit for a moment would otherwise meet the driver)."""
    qmp.command("stop")
    try:
        lcr = qmp.inb(port + 3)
        mcr = qmp.inb(port + 4)
        qmp.outb(port + 3, lcr | 0x80)
        divisor = qmp.inb(port) | qmp.inb(port + 1) << 8
        qmp.outb(port + 3, lcr)
    finally:
        qmp.command("cont")
    data = (lcr & 0x03) + 5
    if lcr & 0x04:
        stop = "1.5" if data == 5 else "2"
    else:
        stop = "1"
    if not lcr & 0x08:
        parity = "N"
    elif lcr & 0x20:
        parity = "S" if lcr & 0x10 else "M"
    else:
        parity = "E" if lcr & 0x10 else "O"
    speed = UART_BASE / divisor if divisor else 0
    traced = trace.since(start, r"serial_update_parameters baudrate=(\d+)")
    fields = {
        "speed": f"{speed:.0f}",
        "data": str(data),
        "parity": parity,
        "stop": stop,
        "dtr": str(mcr & 1),
        "rts": str(mcr >> 1 & 1),
        "divisor": str(divisor),
        "lcr": f"0x{lcr:02x}",
    }
    if traced:
        fields["traced"] = traced[-1].group(1)
    return fields


FTDI_CONTROL = r"usb_serial_handle_control dev \d+:\d+ got control 0x(4001|4003|4004), value 0x([0-9a-f]+)"


def ftdi_line(trace, start):
    """What the FTDI chip was told, from the driver's control requests since
    the guest booted (set data, modem control) and QEMU's own reading of the
    divisor (usb_serial_set_baud); `model` says where QEMU's model could not
    follow."""
    requests = trace.since(0, FTDI_CONTROL)
    fields = {"speed": "0", "data": "0", "parity": "N", "stop": "1", "dtr": "0", "rts": "0"}
    bauds = trace.since(0, r"usb_serial_set_baud dev \d+:\d+ baud rate (\d+)")
    if bauds:
        fields["speed"] = bauds[-1].group(1)
    dtr = rts = 0
    for request in requests:
        code, value = request.group(1), int(request.group(2), 16)
        if code == "4004":
            fields["data"] = str(value & 0xFF)
            fields["parity"] = "NOEMS"[(value >> 8) & 7] if (value >> 8) & 7 < 5 else "?"
            fields["stop"] = {0: "1", 1: "1.5", 2: "2"}.get((value >> 11) & 3, "?")
        elif code == "4001":
            if value & 0x100:
                dtr = value & 1
            if value & 0x200:
                rts = value >> 1 & 1
    fields["dtr"], fields["rts"] = str(dtr), str(rts)
    model = [m.group(1) for m in trace.since(start, r"usb_serial_(unsupported_\w+)")]
    if model:
        fields["model"] = ",".join(sorted(set(model)))
    changed = trace.since(start, FTDI_CONTROL)
    fields["changed"] = "1" if any(m.group(1) in ("4003", "4004") for m in changed) else "0"
    return fields


# --- The machine -----------------------------------------------------------------


class Rig:
    def __init__(self, build, run_dir, kernel, initramfs, accel, gtest_filter, script=None):
        self.build = build
        self.run_dir = run_dir
        self.console_path = os.path.join(run_dir, "console.log")
        self.trace = Trace(os.path.join(run_dir, "trace.log"))
        os.mkfifo(os.path.join(run_dir, "slow.in"))
        os.mkfifo(os.path.join(run_dir, "slow.out"))
        append = (
            f"console=ttyS2 quiet panic=-1 rig.source={SOURCE} rig.build={build} rig.filter={gtest_filter}"
            f" rig.accel={accel.split(',')[0]}"
        )
        if script:
            append += f" rig.script={script}"
        socket_path = lambda name: os.path.join(run_dir, name + ".sock")  # noqa: E731
        self.command = [
            QEMU, "-accel", accel, "-cpu", "host" if accel.startswith("kvm") else "max", "-smp", "2", "-m", "1536",
            "-display", "none", "-no-reboot", "-nodefaults", "-no-user-config",
            "-kernel", os.path.join(kernel, "vmlinuz"), "-initrd", initramfs, "-append", append,
            "-chardev", f"socket,id=uart,path={socket_path('uart')},server=on,wait=off",
            "-serial", "chardev:uart",
            "-chardev", f"pipe,id=slow,path={os.path.join(run_dir, 'slow')}",
            "-serial", "chardev:slow",
            "-chardev", f"file,id=console,path={self.console_path}",
            "-serial", "chardev:console",
            "-fsdev", "local,id=hostroot,path=/,security_model=none,readonly=on,multidevs=remap",
            "-device", "virtio-9p-pci,fsdev=hostroot,mount_tag=hostroot",
            "-device", "qemu-xhci,id=xhci",
            "-chardev", f"socket,id=ftdi,path={socket_path('ftdi')},server=on,wait=off",
            "-device", "usb-serial,chardev=ftdi,id=ftdi,always-plugged=on",
            "-device", "virtio-serial-pci",
            "-chardev", f"socket,id=control,path={socket_path('control')},server=on,wait=off",
            "-device", "virtserialport,chardev=control,name=rig",
            "-qmp", f"unix:{socket_path('qmp')},server=on,wait=off",
            "-D", self.trace.path,
            "-trace", "serial_update_parameters",
            "-trace", "usb_serial_set_baud",
            "-trace", "usb_serial_set_data",
            "-trace", "usb_serial_handle_control",
            "-trace", "usb_serial_unsupported_*",
        ]
        self.output_path = os.path.join(run_dir, "qemu.log")
        with open(self.output_path, "wb") as output:
            self.qemu = subprocess.Popen(self.command, stdout=output, stderr=subprocess.STDOUT)
        self.qmp = Qmp(socket_path("qmp"))
        self.ends = {
            "uart": SocketEnd("uart", socket_path("uart")),
            "slow": PipeEnd("slow", os.path.join(run_dir, "slow")),
            "ftdi": SocketEnd("ftdi", socket_path("ftdi")),
        }
        self.control = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.control.connect(socket_path("control"))
        self.mark = 0

    # One request of the guest's tests, one line back.
    def serve(self, request):
        words = request.split()
        verb, args = words[0], words[1:]
        if verb == "mark":
            self.mark = self.trace.mark()
            return "ok"
        if verb == "line":
            if args[0] == "ftdi":
                fields = ftdi_line(self.trace, self.mark)
            else:
                fields = uart_line(self.qmp, self.trace, self.mark, UART_PORTS[args[0]])
            return "ok " + " ".join(f"{k}={v}" for k, v in fields.items())
        if verb == "send":
            self.ends[args[0]].write(bytes.fromhex(args[1]))
            return "ok"
        if verb == "stream":
            self.ends[args[0]].start_stream(int(args[1]), int(args[2]), int(args[3]))
            return "ok"
        if verb == "stream-wait":
            return "ok" if self.ends[args[0]].wait_stream(float(args[1])) else "error still streaming"
        if verb == "stream-stop":
            self.ends[args[0]].end_stream()
            return "ok"
        if verb == "got":
            return "ok " + self.ends[args[0]].take().hex()
        if verb == "count":
            return f"ok {self.ends[args[0]].count()}"
        if verb == "hold":
            self.ends[args[0]].hold(float(args[1]) if len(args) > 1 else None)
            return "ok"
        if verb == "release":
            self.ends[args[0]].release()
            return "ok"
        if verb == "pending":
            return f"ok {self.ends[args[0]].pending()}"
        if verb == "delivered":
            return f"ok {self.ends[args[0]].delivered()}"
        if verb == "drain":
            self.ends["slow"].rate = None if args[0] == "full" else int(args[0])
            return "ok"
        if verb == "unplug":
            self.ends["ftdi"].end_stream()
            self.qmp.command("device_del", id="ftdi")
            if self.qmp.wait_event("DEVICE_DELETED", 30) is None:
                return "error the adapter was not removed"
            return "ok"
        if verb == "replug":
            self.qmp.command("device_add", driver="usb-serial", chardev="ftdi", id="ftdi",
                             **{"always-plugged": True})
            return "ok"
        return f"error unknown request {verb}"

    def run(self, timeout):
        deadline = time.monotonic() + timeout
        pending = b""
        console = open(self.console_path, "rb") if os.path.exists(self.console_path) else None
        while self.qemu.poll() is None:
            if time.monotonic() > deadline:
                log(f"the guest did not finish within {timeout} s")
                self.qemu.kill()
                break
            console = self.echo_console(console)
            self.control.settimeout(0.1)
            try:
                data = self.control.recv(65536)
            except socket.timeout:
                continue
            except OSError:
                break
            if not data:
                break
            pending += data
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                try:
                    reply = self.serve(line.decode())
                except Exception as error:  # a request gone wrong fails its case, not the rig
                    reply = f"error {type(error).__name__}: {error}"
                self.control.sendall(reply.encode() + b"\n")
        self.qemu.wait(30)
        self.echo_console(console)
        with open(self.console_path, "rb") as text:
            exits = re.findall(rb"^rig-exit (\d+)", text.read(), re.MULTILINE)
        return int(exits[-1]) if exits else None

    def echo_console(self, console):
        if console is None and os.path.exists(self.console_path):
            console = open(self.console_path, "rb")
        if console is not None:
            data = console.read()
            if data:
                text = data.decode(errors="replace").replace("\r\n", "\n")
                sys.stdout.write("".join(line for line in text.splitlines(True) if not QT_NOISE.search(line)))
                sys.stdout.flush()
        return console


def accelerator(kernel, initramfs, rig_dir):
    """KVM where it boots the stock kernel, TCG elsewhere. Some machines offer
    a /dev/kvm that aborts this kernel: a short boot finds out, once per
    kernel."""
    if os.environ.get("QUILLON_RIG_ACCEL"):
        return os.environ["QUILLON_RIG_ACCEL"]
    tcg = "tcg,thread=multi"
    if not os.access("/dev/kvm", os.R_OK | os.W_OK):
        return tcg
    verdict = os.path.join(kernel, "kvm")
    if os.path.exists(verdict):
        with open(verdict) as known:
            return known.read().strip()
    try:
        probe = subprocess.run(
            [QEMU, "-accel", "kvm", "-cpu", "host", "-m", "256", "-display", "none", "-no-reboot", "-nodefaults",
             "-kernel", os.path.join(kernel, "vmlinuz"), "-initrd", initramfs, "-serial", "stdio",
             "-append", "console=ttyS0 panic=-1 rig.probe=1"],
            capture_output=True, timeout=15, text=True)
        chosen = "kvm" if "rig: probe booted" in probe.stdout else tcg
    except subprocess.TimeoutExpired:  # a KVM that hangs the boot
        chosen = tcg
    with open(verdict, "w") as known:
        known.write(chosen + "\n")
    return chosen


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("--filter", default="*")
    parser.add_argument("--script")
    parser.add_argument("--timeout", type=float, default=600)
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    started = time.monotonic()
    try:
        preflight()
        binary = os.path.join(build, "tests", "rig", "rig_test")
        if not os.access(binary, os.X_OK):
            raise Skip(f"{binary} is not built")
        rig_dir = os.path.join(build, "rig")
        os.makedirs(rig_dir, exist_ok=True)
        kernel = fetch_kernel(rig_dir)
        initramfs = build_initramfs(rig_dir, kernel)
        accel = accelerator(kernel, initramfs, rig_dir)
    except Skip as reason:
        log(f"SKIPPED, not run on this machine: {reason}")
        print("rig: 0 passed, 0 failed, 1 skipped")
        return 0
    with open(os.path.join(kernel, "ready")) as ready:
        log(f"guest kernel {ready.read().strip()}, accelerator {accel}")
    run_dir = tempfile.mkdtemp(prefix="quillon-rig-")
    rig = None
    result, output = None, ""
    try:
        script = os.path.abspath(options.script) if options.script else None
        rig = Rig(build, run_dir, kernel, initramfs, accel, options.filter, script)
        result = rig.run(options.timeout)
    except (OSError, RuntimeError, ValueError) as error:
        log(f"the machine did not start or answer: {error}")
    finally:
        if rig is not None:
            if rig.qemu.poll() is None:
                rig.qemu.kill()
                rig.qemu.wait()
            with open(rig.output_path, errors="replace") as said:
                output = said.read()
        kept = os.path.join(build, "rig", "last-run")
        shutil.rmtree(kept, ignore_errors=True)
        shutil.copytree(run_dir, kept, ignore=shutil.ignore_patterns("*.sock", "slow.in", "slow.out"))
        shutil.rmtree(run_dir, ignore_errors=True)
    elapsed = time.monotonic() - started
    if output.strip():
        log("QEMU said: " + output.strip())
    if result is None:
        log(f"FAILED: the guest's tests did not report (console and trace in {kept}), {elapsed:.0f} s")
        return 1
    with open(os.path.join(kept, "console.log"), errors="replace") as console:
        text = console.read()

    passed = re.findall(r"^\[  PASSED  \] (\d+) test", text, re.MULTILINE)
    failed = re.findall(r"^\s*(\d+) FAILED TESTS?", text, re.MULTILINE)
    log(f"{'passed' if result == 0 else 'FAILED'} in {elapsed:.0f} s (console and trace in {kept})")
    print(f"rig: {passed[-1] if passed else 0} passed, {failed[-1] if failed else int(result != 0)} failed")
    return 0 if result == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
