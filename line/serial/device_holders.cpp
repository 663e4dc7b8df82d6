// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "line/serial/device_holders.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using std::chrono::milliseconds;

// A process that opened the device at the same moment as we did and lost
// the lock closes it as soon as it runs again; one that still holds it after
// these pauses (150 ms in all) holds it.
constexpr milliseconds kLookAgainAfter[] = {milliseconds(10), milliseconds(40), milliseconds(100)};

// The multiplexer that gives out pseudo-terminal masters, /dev/ptmx and the
// ptmx node of every devpts instance.
const dev_t kPtmx = makedev(TTYAUX_MAJOR, 2);

// A descriptor of another process: "/proc/<pid>" and the descriptor's number.
struct Descriptor {
  std::string process;
  std::string fd;
};

// What a character device node is: its device, and the file system it is in.
struct Node {
  dev_t device;
  dev_t fileSystem;
};

// The character device that `name` (under the folder `folder`) leads to,
// looked at with what the system already knows of it; none for anything
// else.
std::optional<Node> CharacterDeviceAt(int folder, const char* name) {
  struct statx status {};
  if (::statx(folder, name, AT_STATX_DONT_SYNC, STATX_TYPE, &status) != 0 || !S_ISCHR(status.stx_mode))
    return std::nullopt;
  return Node{makedev(status.stx_rdev_major, status.stx_rdev_minor),
              makedev(status.stx_dev_major, status.stx_dev_minor)};
}

bool IsTheDevice(const DeviceKey& key, const Node& node) {
  return node.device == key.device && (key.ptyIndex < 0 || node.fileSystem == key.fileSystem);
}

// A number from a line of /proc/<pid>/fdinfo/<fd> ("flags:" in octal,
// "tty-index:" in decimal); none when the line is not there.
std::optional<long> FdInfo(const Descriptor& d, const char* field, int base) {
  const std::string path = d.process + "/fdinfo/" + d.fd;
  std::FILE* info = std::fopen(path.c_str(), "re");
  if (info == nullptr) return std::nullopt;
  std::optional<long> value;
  const std::size_t length = std::strlen(field);
  char line[128];
  while (std::fgets(line, sizeof line, info) != nullptr) {
    if (std::strncmp(line, field, length) == 0) value = std::strtol(line + length, nullptr, base);
  }
  std::fclose(info);
  return value;
}

// An O_PATH descriptor only names the file; one that is gone holds nothing.
bool ReadsOrWrites(const Descriptor& d) {
  const std::optional<long> flags = FdInfo(d, "flags:", 8);
  return flags && (*flags & O_PATH) == 0;
}

// Whether a master descriptor is the far end of our pseudo-terminal: its
// index is ours, and it is of our devpts instance. A master opened through
// that instance's own ptmx node shows the instance; one opened through
// /dev/ptmx (as most are) shows none, and is taken by its index.
bool IsOurMaster(const DeviceKey& key, const Node& node, const Descriptor& d) {
  if (FdInfo(d, "tty-index:", 10) != key.ptyIndex) return false;
  if (node.fileSystem == key.fileSystem) return true;
  struct statfs fileSystem {};
  const std::string path = d.process + "/fd/" + d.fd;
  return ::statfs(path.c_str(), &fileSystem) == 0 && fileSystem.f_type != DEVPTS_SUPER_MAGIC;
}

// Adds the descriptors on the device of one process, unless it also holds
// the device's far end.
void AddHolder(const char* pid, const DeviceKey& key, std::vector<Descriptor>& holders) {
  Descriptor d{std::string("/proc/") + pid, {}};
  DIR* fds = ::opendir((d.process + "/fd").c_str());
  if (fds == nullptr) return;  // not ours to see, or gone
  const int folder = ::dirfd(fds);
  std::vector<Descriptor> onDevice;
  bool farEnd = false;
  while (const dirent* entry = ::readdir(fds)) {
    if (entry->d_name[0] == '.') continue;
    const std::optional<Node> node = CharacterDeviceAt(folder, entry->d_name);
    if (!node) continue;
    d.fd = entry->d_name;
    if (IsTheDevice(key, *node)) {
      if (ReadsOrWrites(d)) onDevice.push_back(d);
    } else if (key.ptyIndex >= 0 && node->device == kPtmx && IsOurMaster(key, *node, d)) {
      farEnd = true;
    }
  }
  ::closedir(fds);
  if (!farEnd) holders.insert(holders.end(), onDevice.begin(), onDevice.end());
}

std::vector<Descriptor> Holders(const DeviceKey& key, const std::atomic<bool>& stop) {
  std::vector<Descriptor> holders;
  DIR* processes = ::opendir("/proc");
  if (processes == nullptr) return holders;
  const long self = ::getpid();
  while (const dirent* entry = ::readdir(processes)) {
    if (stop) break;
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0' || pid == self) continue;
    AddHolder(entry->d_name, key, holders);
  }
  ::closedir(processes);
  return holders;
}

bool StillHolds(const Descriptor& d, const DeviceKey& key) {
  const std::string path = d.process + "/fd/" + d.fd;
  const std::optional<Node> node = CharacterDeviceAt(AT_FDCWD, path.c_str());
  return node && IsTheDevice(key, *node) && ReadsOrWrites(d);
}

}  // namespace

std::optional<DeviceKey> KeyOf(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) return std::nullopt;
  return DeviceKey{status.st_rdev, status.st_dev, PseudoTerminalIndex(status.st_rdev)};
}

bool HeldByAnotherProcess(const DeviceKey& key, const std::atomic<bool>& stop) {
  std::vector<Descriptor> holders = Holders(key, stop);
  for (const milliseconds pause : kLookAgainAfter) {
    if (holders.empty() || stop) return false;
    std::this_thread::sleep_for(pause);
    std::erase_if(holders, [&](const Descriptor& d) { return !StillHolds(d, key); });
  }
  return !holders.empty() && !stop;
}
