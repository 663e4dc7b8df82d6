// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// The floor of receiving: a plain loop that reads a serial device as fast as
// it can and only counts the bytes. It puts the line in raw mode as the
// program does, waits in a blocking read, and ends when the device goes (the
// far end of a pseudo-terminal closes) or after BYTES bytes, printing the
// count. measure_outside.py runs it beside the program on the same line.
//
//   plain_reader DEVICE [BYTES]
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s DEVICE [BYTES]\n", argv[0]);
    return 2;
  }
  const long long limit = argc == 3 ? std::atoll(argv[2]) : -1;
  const int fd = ::open(argv[1], O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  termios line{};
  if (::tcgetattr(fd, &line) == 0) {
    ::cfmakeraw(&line);
    line.c_cc[VMIN] = 1;
    line.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &line);
  }
  static char buffer[1 << 16];
  long long total = 0;
  while (limit < 0 || total < limit) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      total += n;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // the line's end
    }
  }
  std::printf("%lld\n", total);
  ::close(fd);
  return 0;
}
