// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// A folder on a slow or hung file system, for the end-to-end tests: loaded
// into the program with LD_PRELOAD, it makes every listing of one folder
// (opendir) take as long as the test says, as a dead network mount would.
// Nothing else is slowed, so the port still opens through the same folder
// (a look-up of one link does not list it).
//
//   SLOW_FOLDER           the folder whose listing is slow
//   SLOW_FOLDER_DELAY_MS  how long each listing takes
//   SLOW_FOLDER_MARK      a file created when a slow listing begins, so the
//                         test knows the program is inside one
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

extern "C" DIR* opendir(const char* name) {
  using OpenDir = DIR* (*)(const char*);
  static const auto next = reinterpret_cast<OpenDir>(dlsym(RTLD_NEXT, "opendir"));
  const char* slow = std::getenv("SLOW_FOLDER");
  if (slow != nullptr && std::strcmp(name, slow) == 0) {
    if (const char* mark = std::getenv("SLOW_FOLDER_MARK")) {
      const int fd = ::open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      if (fd >= 0) ::close(fd);
    }
    const char* delay = std::getenv("SLOW_FOLDER_DELAY_MS");
    const long ms = delay != nullptr ? std::strtol(delay, nullptr, 10) : 0;
    timespec left{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }
  return next(name);
}
