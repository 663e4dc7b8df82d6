#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Quillon developers

"""What the rig's drivers do with queued output, measured in its guest.

Run as `python3 tests/rig/run_rig.py build/release --script
tests/rig/driver_facts.py`: it prints, for cdc-acm (/dev/ttyACM0, the
gadget's /dev/ttyGS0 as its far end), ftdi_sio (/dev/ttyUSB0) and the 8250
(/dev/ttyS1, the slow line), what TIOCOUTQ reads, how a write() becomes USB
transfers (from usbmon), what TCOFLUSH empties, the close wait and who may
change it, how long a close takes on a device that reads nothing, and what
the device gets after it. Nothing here is a test: it reports.
"""

import ctypes
import errno
import fcntl
import os
import select
import struct
import sys
import termios
import threading
import time

TIOCGSERIAL = 0x541E
TIOCSSERIAL = 0x541F
TCGETS2 = 0x802C542A
TCSETS2 = 0x402C542B
BOTHER = 0o010000
CBAUD = 0o010017
CMSPAR = 0o10000000000
ASYNC_CLOSING_WAIT_NONE = 65535
NOBODY = 65534


class SerialStruct(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("line", ctypes.c_int), ("port", ctypes.c_uint), ("irq", ctypes.c_int),
                ("flags", ctypes.c_int), ("xmit_fifo_size", ctypes.c_int), ("custom_divisor", ctypes.c_int),
                ("baud_base", ctypes.c_int), ("close_delay", ctypes.c_ushort), ("io_type", ctypes.c_char),
                ("reserved_char", ctypes.c_char), ("hub6", ctypes.c_int), ("closing_wait", ctypes.c_ushort),
                ("closing_wait2", ctypes.c_ushort), ("iomem_base", ctypes.c_void_p),
                ("iomem_reg_shift", ctypes.c_ushort), ("port_high", ctypes.c_uint), ("iomap_base", ctypes.c_ulong)]


def say(text):
    print(f"[ fact ] {text}", flush=True)


def get_serial(fd):
    info = SerialStruct()
    fcntl.ioctl(fd, TIOCGSERIAL, info)
    return info


def set_closing_wait(fd, value):
    info = get_serial(fd)
    info.closing_wait = value
    fcntl.ioctl(fd, TIOCSSERIAL, info)


def outq(fd):
    return struct.unpack("i", fcntl.ioctl(fd, termios.TIOCOUTQ, b"\0" * 4))[0]


def open_raw(path):
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    attrs = termios.tcgetattr(fd)
    attrs[0] = 0
    attrs[1] = 0
    attrs[2] = (attrs[2] & ~(termios.CSIZE | termios.PARENB | termios.CSTOPB)) | termios.CS8 | termios.CREAD | termios.CLOCAL
    attrs[3] = 0
    termios.tcsetattr(fd, termios.TCSANOW, attrs)
    return fd


def write_all_you_can(fd, data):
    try:
        return os.write(fd, data)
    except BlockingIOError:
        return 0


def timed_close(fd):
    start = time.monotonic()
    os.close(fd)
    return time.monotonic() - start


def as_nobody(path, action):
    """Runs action(fd) in a child that opened path as uid/gid 65534; its errno or 0."""
    os.chmod(path, 0o666)
    read_end, write_end = os.pipe()
    child = os.fork()
    if child == 0:
        os.close(read_end)
        result = 0
        try:
            os.setgroups([])
            os.setgid(NOBODY)
            os.setuid(NOBODY)
            fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
            action(fd)
            os.close(fd)
        except OSError as error:
            result = error.errno
        os.write(write_end, str(result).encode())
        os._exit(0)
    os.close(write_end)
    os.waitpid(child, 0)
    answer = int(os.read(read_end, 64) or b"-1")
    os.close(read_end)
    os.chmod(path, 0o600)
    return answer


def errname(code):
    return "ok" if code == 0 else errno.errorcode.get(code, str(code))


# --- The control line to the host (run_rig.py) -------------------------------------


class Host:
    def __init__(self):
        self.fd = None
        for port in os.listdir("/sys/class/virtio-ports"):
            with open(f"/sys/class/virtio-ports/{port}/name") as name:
                if name.read().strip() == "rig":
                    self.fd = os.open(f"/dev/{port}", os.O_RDWR | os.O_NOCTTY)
        self.pending = b""

    def ask(self, request):
        os.write(self.fd, request.encode() + b"\n")
        while b"\n" not in self.pending:
            self.pending += os.read(self.fd, 65536)
        line, self.pending = self.pending.split(b"\n", 1)
        return line.decode()


# --- usbmon --------------------------------------------------------------------------


class UsbMon:
    """The text interface of one bus, read from the start of this object."""

    def __init__(self, bus):
        self.lines = []
        self.lock = threading.Lock()
        self.file = open(f"/sys/kernel/debug/usb/usbmon/{bus}u", "rb", buffering=0)
        threading.Thread(target=self.read, daemon=True).start()
        time.sleep(0.2)

    def read(self):
        pending = b""
        while True:
            data = self.file.read(65536)
            if not data:
                return
            pending += data
            *whole, pending = pending.split(b"\n")
            with self.lock:
                self.lines += [line.decode() for line in whole]

    def mark(self):
        time.sleep(0.2)
        with self.lock:
            return len(self.lines)

    def since(self, start, kind):
        time.sleep(0.2)
        with self.lock:
            return [line for line in self.lines[start:] if f" {kind}:" in line]

    def line_coding(self, start):
        for line in reversed(self.since(start, "Co")):
            words = line.split()
            if words[2] == "S" and words[5:7] == ["21", "20"]:
                data = bytes.fromhex("".join(words[words.index("=") + 1:]))
                rate, stop, parity, bits = struct.unpack("<IBBB", data)
                return f"dwDTERate {rate} bCharFormat {stop} bParityType {parity} bDataBits {bits}"
        return "none"


def bulk_out(lines):
    """Submissions and completions of bulk OUT URBs: (event, length, status)."""
    out = []
    for line in lines:
        words = line.split()
        if words[2] == "S":
            out.append(("S", int(words[5]), None))
        else:
            out.append(("C", int(words[5]), int(words[4].split(":")[0])))
    return out


# --- cdc-acm ---------------------------------------------------------------------------


class GadgetReader:
    """The device's side: /dev/ttyGS0, read on a thread while `reading` is set."""

    def __init__(self):
        self.fd = open_raw("/dev/ttyGS0")
        self.got = 0
        self.reading = threading.Event()
        self.reading.set()
        self.stop = False
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stop:
            if not self.reading.wait(0.05):
                continue
            ready, _, _ = select.select([self.fd], [], [], 0.05)
            if ready:
                try:
                    self.got += len(os.read(self.fd, 65536))
                except BlockingIOError:
                    pass

    def close(self):
        self.stop = True
        self.thread.join()
        os.close(self.fd)


def wait_for(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.01)
    return condition()


def acm_sysfs():
    dev = open("/sys/class/tty/ttyACM0/dev").read().strip()
    interface = os.path.realpath(f"/sys/dev/char/{dev}/device")
    say(f"sysfs: /sys/dev/char/{dev}/device -> {interface}")
    read = lambda path: open(path).read().strip()  # noqa: E731
    say(f"  that interface: bInterfaceNumber {read(interface + '/bInterfaceNumber')} bInterfaceClass "
        f"{read(interface + '/bInterfaceClass')} (the control interface), iad_bFirstInterface "
        f"{read(interface + '/iad_bFirstInterface')} iad_bInterfaceCount {read(interface + '/iad_bInterfaceCount')}")
    device = os.path.dirname(interface)
    for sibling in sorted(os.listdir(device)):
        if ":" not in sibling:
            continue
        path = os.path.join(device, sibling)
        for ep in sorted(e for e in os.listdir(path) if e.startswith("ep_")):
            say(f"  {sibling} (bInterfaceClass {read(path + '/bInterfaceClass')}) {ep}: "
                f"{read(f'{path}/{ep}/type')} {read(f'{path}/{ep}/direction')} "
                f"wMaxPacketSize {read(f'{path}/{ep}/wMaxPacketSize')}")


def acm_facts(mon):
    path = "/dev/ttyACM0"
    acm_sysfs()
    fd = open_raw(path)
    info = get_serial(fd)
    say(f"cdc-acm TIOCGSERIAL: close_delay {info.close_delay} closing_wait {info.closing_wait} (hundredths of a s)")

    # The device reads: the gadget's tty is open and read.
    gadget = GadgetReader()
    time.sleep(0.3)
    readings = []
    start = time.monotonic()
    os.write(fd, b"x" * 20)
    while time.monotonic() - start < 0.5:
        readings.append((time.monotonic() - start, outq(fd)))
        time.sleep(0.001)
    first_zero = next((t for t, q in readings if q == 0), None)
    became = f"0 after {first_zero * 1000:.1f} ms" if first_zero is not None else "never 0 within 0.5 s"
    say(f"cdc-acm, device reading: TIOCOUTQ right after write(20) = {readings[0][1]}; {became}")
    wait_for(lambda: gadget.got >= 20, 5)

    # The device stops reading: what the gadget's side takes in before the
    # host's transfers wait (its tty's buffer and its queued requests).
    gadget.reading.clear()
    time.sleep(0.2)
    taken = fill_until_stalled(fd)
    say(f"cdc-acm, device open but not reading: {taken} bytes written before TIOCOUTQ stayed above 0 "
        f"(TIOCOUTQ {outq(fd)}); the device's side took the rest")
    mark = mon.mark()
    n = os.write(fd, b"y" * 20)
    q1 = outq(fd)
    time.sleep(0.5)
    say(f"cdc-acm, device not reading: write(20) = {n}, TIOCOUTQ {q1} at once, {outq(fd)} after 0.5 s")
    termios.tcflush(fd, termios.TCOFLUSH)
    say(f"cdc-acm: TIOCOUTQ after tcflush(TCOFLUSH) = {outq(fd)} (acm_ops has no flush_buffer)")
    n = write_all_you_can(fd, b"z" * 30000)
    say(f"cdc-acm: write(30000) = {n}, TIOCOUTQ {outq(fd)}")
    n = write_all_you_can(fd, b"w" * 200000)
    say(f"cdc-acm: write(200000) = {n} (O_NONBLOCK), TIOCOUTQ {outq(fd)}")
    sizes = [length for event, length, _ in bulk_out(mon.since(mark, "Bo")) if event == "S"]
    say(f"cdc-acm: bulk OUT URBs submitted for these writes: {len(sizes)}, lengths {sizes}")

    # Close with the default closing_wait, then the device reads again.
    mark = mon.mark()
    took = timed_close(fd)
    report_after_close(mon, mark, gadget, took, info.closing_wait)
    gadget.close()

    # closing_wait NONE, as root and as nobody.
    gadget = GadgetReader()
    fd = open_raw(path)
    set_closing_wait(fd, ASYNC_CLOSING_WAIT_NONE)
    say(f"cdc-acm: TIOCSSERIAL closing_wait ASYNC_CLOSING_WAIT_NONE as root: ok, reads back "
        f"{get_serial(fd).closing_wait}")
    gadget.reading.clear()
    time.sleep(0.2)
    fill_until_stalled(fd)
    write_all_you_can(fd, b"v" * 30000)
    mark = mon.mark()
    took = timed_close(fd)
    report_after_close(mon, mark, gadget, took, ASYNC_CLOSING_WAIT_NONE)
    gadget.close()
    fd = open_raw(path)
    set_closing_wait(fd, 3000)
    os.close(fd)
    say_nonroot(path, "cdc-acm")

    # What the device is told for a frame, and what TCGETS2 reads back.
    fd = open_raw(path)
    for label, speed, flags in (("56000 5 data bits CSTOPB", 56000, termios.CS5 | termios.CSTOPB),
                                ("110 6 data bits odd", 110, termios.CS6 | termios.PARENB | termios.PARODD),
                                ("256000 7 data bits CSTOPB", 256000, termios.CS7 | termios.CSTOPB),
                                ("9600 8 data bits mark", 9600, termios.CS8 | termios.PARENB | termios.PARODD | CMSPAR),
                                ("9600 8 data bits space", 9600, termios.CS8 | termios.PARENB | CMSPAR),
                                ("9600 8 data bits even CSTOPB", 9600, termios.CS8 | termios.PARENB | termios.CSTOPB)):
        mark = mon.mark()
        asked = set_termios2(fd, speed, flags)
        back = get_termios2(fd)
        say(f"cdc-acm {label}: asked c_cflag {asked[2]:#o} ospeed {asked[10]}; TCGETS2 reads c_cflag {back[2]:#o} "
            f"ospeed {back[10]} ispeed {back[9]} ({'unchanged' if back[2] == asked[2] and back[10] == asked[10] else 'CHANGED'}); "
            f"SET_LINE_CODING {mon.line_coding(mark)}")
    os.close(fd)


def fill_until_stalled(fd):
    """Writes 1000 bytes at a time until the driver's queue stays full; the bytes written."""
    taken = 0
    while taken < 400000:
        taken += write_all_you_can(fd, b"p" * 1000)
        if not wait_for(lambda: outq(fd) == 0, 0.5):
            break
    return taken


def report_after_close(mon, mark, gadget, took, wait):
    """What the device got once it read again after the close: the bytes that
    had crossed the bus before it, and any that crossed after."""
    queued = gadget.got
    before = sum(length for event, length, status in bulk_out(mon.since(0, "Bo")) if event == "C")
    completions = [(length, status) for event, length, status in bulk_out(mon.since(mark, "Bo")) if event == "C"]
    gadget.reading.set()
    time.sleep(2.0)
    after = sum(length for event, length, status in bulk_out(mon.since(0, "Bo")) if event == "C")
    name = "NONE" if wait == ASYNC_CLOSING_WAIT_NONE else str(wait)
    say(f"cdc-acm: close() with closing_wait {name}, device not reading: {took * 1000:.0f} ms; bulk OUT "
        f"completions from the close on (length, status): {sorted(set(completions))} x{len(completions)}; "
        f"bytes across the bus {before} at the close, {after} 2 s after the device read again; "
        f"the device read {gadget.got - queued} bytes then (what its side held)")


TERMIOS2 = "IIIIB19sII"


def get_termios2(fd):
    fields = list(struct.unpack(TERMIOS2, fcntl.ioctl(fd, TCGETS2, b"\0" * 44)))
    # c_iflag c_oflag c_cflag c_lflag c_line c_cc c_ispeed c_ospeed -> indexes 0..7; keep 9/10 for speeds
    return fields[:6] + [None, None, None, fields[6], fields[7]]


def set_termios2(fd, speed, flags):
    fields = list(struct.unpack(TERMIOS2, fcntl.ioctl(fd, TCGETS2, b"\0" * 44)))
    cflag = fields[2] & ~(CBAUD | termios.CSIZE | termios.CSTOPB | termios.PARENB | termios.PARODD | CMSPAR)
    fields[2] = cflag | BOTHER | flags
    fields[6] = fields[7] = speed
    fcntl.ioctl(fd, TCSETS2, struct.pack(TERMIOS2, *fields))
    return fields[:6] + [None, None, None, fields[6], fields[7]]


def say_nonroot(path, name):
    def set_none(fd):
        set_closing_wait(fd, ASYNC_CLOSING_WAIT_NONE)

    def set_same(fd):
        set_closing_wait(fd, get_serial(fd).closing_wait)

    def read_only(fd):
        get_serial(fd)

    say(f"{name} as uid 65534 (device mode 0666): TIOCGSERIAL {errname(as_nobody(path, read_only))}; "
        f"TIOCSSERIAL closing_wait unchanged {errname(as_nobody(path, set_same))}; "
        f"TIOCSSERIAL closing_wait NONE {errname(as_nobody(path, set_none))}")


# --- ftdi_sio and the 8250 -------------------------------------------------------------


def serial_defaults(path, name):
    fd = open_raw(path)
    info = get_serial(fd)
    say(f"{name} TIOCGSERIAL: close_delay {info.close_delay} closing_wait {info.closing_wait}")
    set_closing_wait(fd, ASYNC_CLOSING_WAIT_NONE)
    say(f"{name}: TIOCSSERIAL closing_wait NONE as root: ok, reads back {get_serial(fd).closing_wait}")
    set_closing_wait(fd, info.closing_wait)
    os.close(fd)
    say_nonroot(path, name)


def uart_facts(host):
    path = "/dev/ttyS1"
    serial_defaults(path, "8250 (ttyS1)")
    host.ask("drain 0")
    fd = open_raw(path)
    time.sleep(0.5)
    host.ask("got slow")
    # The far end's pipe (one page) fills first; then the driver's queue.
    os.write(fd, b"u" * 4096)
    wait_for(lambda: outq(fd) == 0, 5)
    os.write(fd, b"u" * 3000)
    time.sleep(0.5)
    q = outq(fd)
    termios.tcflush(fd, termios.TCOFLUSH)
    say(f"8250, line not draining: TIOCOUTQ {q} after write(3000); after tcflush(TCOFLUSH) {outq(fd)}")
    for wait in (None, ASYNC_CLOSING_WAIT_NONE):
        if wait is not None:
            set_closing_wait(fd, wait)
        write_all_you_can(fd, b"u" * 4096)
        time.sleep(1.0)
        write_all_you_can(fd, b"u" * 2000)
        time.sleep(0.5)
        q = outq(fd)
        pending = int(host.ask("pending slow").split()[1])
        took = timed_close(fd)
        host.ask("drain full")
        time.sleep(3)
        got = len(bytes.fromhex(host.ask("got slow")[3:]))
        say(f"8250 close() with closing_wait {get_serial_default(wait)}, TIOCOUTQ {q}: {took:.2f} s; the far end "
            f"then read {got} bytes, {pending} of them in its pipe at the close")
        host.ask("drain 0")
        fd = open_raw(path)
        time.sleep(0.3)
    set_closing_wait(fd, 3000)
    os.close(fd)
    host.ask("drain full")


def get_serial_default(wait):
    return "NONE" if wait == ASYNC_CLOSING_WAIT_NONE else "3000 (default)"


def ftdi_facts(host):
    path = "/dev/ttyUSB0"
    serial_defaults(path, "ftdi_sio (ttyUSB0)")
    fd = open_raw(path)
    host.ask("got ftdi")
    ticks = []
    stop = threading.Event()

    def tick():
        while not stop.is_set():
            ticks.append(time.monotonic())
            time.sleep(0.1)

    threading.Thread(target=tick, daemon=True).start()
    host.ask("hold ftdi 8")
    start = time.monotonic()
    written = 0
    while time.monotonic() - start < 12 and written < 4000000:
        written += write_all_you_can(fd, b"f" * 4096)
        time.sleep(0.001)
    stop.set()
    gaps = [b - a for a, b in zip(ticks, ticks[1:])]
    say(f"ftdi_sio, host end held 8 s: {written} bytes written in 12 s; the longest gap between 100 ms ticks of "
        f"another thread: {max(gaps):.1f} s (QEMU's FT232 writes to its chardev with qemu_chr_fe_write_all: "
        f"a full socket stops the whole machine, not the line)")
    host.ask("release ftdi")
    os.close(fd)


def acm_throughput():
    """What the virtual bus carries from the device to a reader that only reads."""
    host = open_raw("/dev/ttyACM0")
    gadget = open_raw("/dev/ttyGS0")
    total = 10_000_000
    got = [0]

    def read():
        while got[0] < total:
            ready, _, _ = select.select([host], [], [], 1.0)
            if not ready:
                return
            got[0] += len(os.read(host, 65536))

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    start = time.monotonic()
    block = b"t" * 65536
    sent = 0
    while sent < total:
        select.select([], [gadget], [], 1.0)
        sent += write_all_you_can(gadget, block[:total - sent])
    reader.join(60)
    took = time.monotonic() - start
    say(f"cdc-acm throughput, /dev/ttyGS0 to a reader of /dev/ttyACM0 that only reads: {got[0]} bytes in "
        f"{took:.1f} s, {got[0] / took / 1e6:.2f} MB/s")
    os.close(gadget)
    os.close(host)


def acm_slow_reader(rate, total):
    """What a reader slower than the device gets: the device writes `rate`
    bytes a second (held back by the bus when nobody takes them), the reader
    takes 4 KB every 15 ms (some 270 KB/s), as a program whose every read
    costs a turn of its event loop does under TCG."""
    host = open_raw("/dev/ttyACM0")
    gadget = open_raw("/dev/ttyGS0")
    data = bytes((i * 7) & 0xFF for i in range(total))
    sent = [0]

    def write():
        start = time.monotonic()
        while sent[0] < total:
            due = min(total, int((time.monotonic() - start) * rate) + 1)
            while sent[0] < due:
                select.select([], [gadget], [], 1.0)
                sent[0] += write_all_you_can(gadget, data[sent[0]:due])
            time.sleep(0.01)

    writer = threading.Thread(target=write, daemon=True)
    writer.start()
    got = bytearray()
    start = last = time.monotonic()
    while len(got) < total and time.monotonic() - last < 5:
        try:
            piece = os.read(host, 4096)
        except BlockingIOError:
            piece = b""
        if piece:
            got += piece
            last = time.monotonic()
        time.sleep(0.015)
    whole = bytes(got) == data[:len(got)]
    say(f"cdc-acm, a device writing {rate} B/s to a reader of 4 KB every 15 ms: the device wrote {sent[0]} bytes, "
        f"the reader got {len(got)} in {time.monotonic() - start:.1f} s, {'in order' if whole else 'with bytes lost'}")
    os.close(gadget)
    os.close(host)


def main():
    bus = open("/sys/bus/platform/devices/dummy_hcd.0/" + next(
        e for e in os.listdir("/sys/bus/platform/devices/dummy_hcd.0") if e.startswith("usb")) + "/busnum").read().strip()
    mon = UsbMon(bus)
    host = Host()
    acm_facts(mon)
    acm_throughput()
    acm_slow_reader(1_000_000, 6_000_000)
    acm_slow_reader(400_000, 4_000_000)
    uart_facts(host)
    ftdi_facts(host)
    return 0


if __name__ == "__main__":
    sys.exit(main())
