// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "port/device_holders.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// The number of a Unix 98 pseudo-terminal slave (/dev/pts/<n>), or -1.
int PseudoTerminalIndex(dev_t device) {
  const unsigned int majorNumber = major(device);
  if (majorNumber < 136 || majorNumber > 143) return -1;
  return static_cast<int>((majorNumber - 136) * 256 + minor(device));
}

// The pseudo-terminal that a master descriptor of a process stands for, from
// its "tty-index" line in /proc/<pid>/fdinfo/<fd>; -1 when not told.
int MasterIndex(const std::string& process, const char* fd) {
  const std::string path = process + "/fdinfo/" + fd;
  std::FILE* info = std::fopen(path.c_str(), "re");
  if (info == nullptr) return -1;
  int index = -1;
  char line[128];
  while (std::fgets(line, sizeof line, info) != nullptr) {
    if (std::strncmp(line, "tty-index:", 10) == 0) index = std::atoi(line + 10);
  }
  std::fclose(info);
  return index;
}

// What one process holds of the device: the device itself, and the master
// side when the device is a pseudo-terminal.
struct Held {
  bool device = false;
  bool master = false;
};

Held HeldBy(const std::string& process, dev_t device, int ptyIndex) {
  Held held;
  DIR* fds = ::opendir((process + "/fd").c_str());
  if (fds == nullptr) return held;  // not ours to see, or gone
  const int folder = ::dirfd(fds);
  while (const dirent* entry = ::readdir(fds)) {
    if (entry->d_name[0] == '.') continue;
    char target[64];
    const ssize_t length = ::readlinkat(folder, entry->d_name, target, sizeof target - 1);
    if (length <= 5) continue;
    target[length] = '\0';
    if (std::strncmp(target, "/dev/", 5) != 0) continue;
    if (ptyIndex >= 0 &&
        (std::strcmp(target, "/dev/ptmx") == 0 || std::strcmp(target, "/dev/pts/ptmx") == 0)) {
      if (MasterIndex(process, entry->d_name) == ptyIndex) held.master = true;
      continue;
    }
    struct stat status {};
    if (::fstatat(folder, entry->d_name, &status, 0) == 0 && S_ISCHR(status.st_mode) &&
        status.st_rdev == device)
      held.device = true;
  }
  ::closedir(fds);
  return held;
}

}  // namespace

bool HeldByAnotherProcess(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) return false;
  const int ptyIndex = PseudoTerminalIndex(status.st_rdev);
  DIR* processes = ::opendir("/proc");
  if (processes == nullptr) return false;
  const std::string self = std::to_string(::getpid());
  bool held = false;
  while (const dirent* entry = ::readdir(processes)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9' || self == entry->d_name) continue;
    const Held what = HeldBy(std::string("/proc/") + entry->d_name, status.st_rdev, ptyIndex);
    if (what.device && !what.master) {
      held = true;
      break;
    }
  }
  ::closedir(processes);
  return held;
}
