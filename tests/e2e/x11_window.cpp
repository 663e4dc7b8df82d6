// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// What the end-to-end test and the start-up benchmark need from an X server,
// done the way a window manager or a screenshot tool does it. One small tool
// for all of it (a file longer than most, one command per section) keeps the
// tests free of an X library binding:
//
//   x11_window wait-shown TITLE TIMEOUT_MS   prints "listening" once it
//       watches the server, then the id of the first top-level window with
//       exactly this title once it is mapped, and the CLOCK_MONOTONIC time in
//       seconds at which it saw it (for the start-up benchmark)
//   x11_window close WINDOW                  asks the window to close with a
//       WM_DELETE_WINDOW client message, as a window manager's close button
//   x11_window shot WINDOW FILE.ppm          writes the window's pixels;
//       WINDOW "root" is the whole screen, as a window manager's frames and
//       every window on it show
//   x11_window watch TITLE                   prints "listening" once it
//       watches the server, then "shown ID PID WIDTHxHEIGHT TIME" each time a
//       top-level window with exactly this title becomes viewable and
//       "gone ID PID WIDTHxHEIGHT TIME" when such a window is unmapped or
//       destroyed (PID from _NET_WM_PID, 0 if unset; TIME as for wait-shown),
//       and "synced" for each line read from its standard input once all
//       events before it are reported; it ends when its input ends
//   x11_window clipboard TIMEOUT_MS          writes the text on the clipboard
//       (the CLIPBOARD selection as UTF-8), as a paste into another program
//       would receive it
//   x11_window destroy WINDOW                destroys the window from outside
//       its program (XDestroyWindow), as a misbehaving client may
//   x11_window kill-client WINDOW            closes the connection of the
//       window's program to the server (XKillClient), as xkill does
//   x11_window ping WINDOW TIMEOUT_MS        asks the window's program
//       whether it answers (_NET_WM_PING, as a window manager asks before it
//       marks a window "not responding"); prints the milliseconds the answer
//       took and exits 0, or 1 when none came within the time
//   x11_window resources TEXT                sets the server's resource
//       database (RESOURCE_MANAGER on the root window) to TEXT, as xrdb
//       does; "Xft.dpi: 144" tells programs started afterwards the screen's
//       density
//
// The display comes from $DISPLAY. Exit code 0 on success, 1 on a timeout or
// failure, 2 on bad usage.

#include "tests/support/x11_ping.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <sys/select.h>
#include <time.h>
#include <unistd.h>

namespace {

// A window may vanish between listing it and asking about it; that is no
// reason to stop looking.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

std::optional<std::string> WindowTitle(Display* display, Window window) {
  const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after,
                         &data) == Success &&
      data != nullptr) {
    std::string title(reinterpret_cast<char*>(data), count);
    XFree(data);
    if (type == utf8) {
      return title;
    }
  }
  char* name = nullptr;
  if (XFetchName(display, window, &name) != 0 && name != nullptr) {
    std::string title(name);
    XFree(name);
    return title;
  }
  return std::nullopt;
}

double MonotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Waits until the X connection (or another descriptor) has something to read,
// or the wait has passed. Returns whether `other` is readable.
bool WaitReadable(Display* display, int other, std::chrono::steady_clock::duration wait) {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(wait).count();
  timeval tv{static_cast<time_t>(micros / 1000000), static_cast<suseconds_t>(micros % 1000000)};
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(ConnectionNumber(display), &readable);
  if (other >= 0) {
    FD_SET(other, &readable);
  }
  select(std::max(ConnectionNumber(display), other) + 1, &readable, nullptr, nullptr, &tv);
  return other >= 0 && FD_ISSET(other, &readable);
}

unsigned long WindowPid(Display* display, Window window) {
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  unsigned long pid = 0;
  if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) == Success &&
      data != nullptr) {
    if (type == XA_CARDINAL && format == 32 && count == 1) {
      pid = *reinterpret_cast<unsigned long*>(data);
    }
    XFree(data);
  }
  return pid;
}

bool IsShown(Display* display, Window window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

// Looks at the root's children, and their children for a reparenting window
// manager's frames.
std::optional<Window> FindShown(Display* display, Window parent, const std::string& title, int depth) {
  Window root = 0;
  Window parentOfParent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, parent, &root, &parentOfParent, &children, &count) == 0) {
    return std::nullopt;
  }
  std::optional<Window> found;
  for (unsigned int i = 0; i < count && !found; ++i) {
    if (IsShown(display, children[i]) && WindowTitle(display, children[i]) == title) {
      found = children[i];
    } else if (depth > 0) {
      found = FindShown(display, children[i], title, depth - 1);
    }
  }
  if (children != nullptr) {
    XFree(children);
  }
  return found;
}

int WaitShown(Display* display, const std::string& title, std::chrono::milliseconds timeout) {
  const Window root = DefaultRootWindow(display);
  // Select first, then look: a window mapped in between still sends events.
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);
  std::printf("listening\n");
  std::fflush(stdout);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (const auto window = FindShown(display, root, title, 1)) {
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      std::printf("%lu %lld.%09ld\n", *window, static_cast<long long>(now.tv_sec), now.tv_nsec);
      return 0;
    }
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == CreateNotify) {
        // The title may be set after the window is mapped.
        XSelectInput(display, event.xcreatewindow.window, PropertyChangeMask);
      }
    }
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
      std::fprintf(stderr, "x11_window: no window titled \"%s\" shown in time\n", title.c_str());
      return 1;
    }
    // Wake on the next event, or after a short while to look again anyway.
    WaitReadable(display, -1,
                 std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(50)));
  }
}

// Reports every showing and going of a window with the title, so a test can
// tell that an error box appeared, even for a moment, and when a window went.
// No window manager runs under the test's Xvfb, so the program's top-level
// windows are the root's children.
int Watch(Display* display, const std::string& title) {
  const Window root = DefaultRootWindow(display);
  struct Seen {
    unsigned long pid;
    int width;
    int height;
  };
  std::map<Window, Seen> shown;
  auto print = [&](const char* what, Window window, const Seen& seen) {
    std::printf("%s %lu %lu %dx%d %.6f\n", what, window, seen.pid, seen.width, seen.height,
                MonotonicSeconds());
    std::fflush(stdout);
  };
  // A MapNotify counts even if the window is unmapped again by now.
  auto look = [&](Window window, bool mapped) {
    XWindowAttributes attributes{};
    if (shown.count(window) != 0 || XGetWindowAttributes(display, window, &attributes) == 0 ||
        (!mapped && attributes.map_state != IsViewable) || WindowTitle(display, window) != title) {
      return;
    }
    const Seen seen{WindowPid(display, window), attributes.width, attributes.height};
    shown.emplace(window, seen);
    print("shown", window, seen);
  };
  auto forget = [&](Window window) {
    const auto it = shown.find(window);
    if (it != shown.end()) {
      print("gone", window, it->second);
      shown.erase(it);
    }
  };
  // Select first, then look: a window mapped in between still sends events.
  XSelectInput(display, root, SubstructureNotifyMask);
  Window rootOfTree = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, root, &rootOfTree, &parent, &children, &count) != 0) {
    for (unsigned int i = 0; i < count; ++i) {
      XSelectInput(display, children[i], PropertyChangeMask);
    }
    XSync(display, False);
    for (unsigned int i = 0; i < count; ++i) {
      look(children[i], false);
    }
    if (children != nullptr) {
      XFree(children);
    }
  }
  std::printf("listening\n");
  std::fflush(stdout);
  auto report = [&] {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      switch (event.type) {
        case CreateNotify:
          // The title may be set after the window is mapped.
          XSelectInput(display, event.xcreatewindow.window, PropertyChangeMask);
          break;
        case MapNotify:
          look(event.xmap.window, true);
          break;
        case PropertyNotify:
          look(event.xproperty.window, false);
          break;
        case UnmapNotify:
          forget(event.xunmap.window);
          break;
        case DestroyNotify:
          forget(event.xdestroywindow.window);
          break;
        default:
          break;
      }
    }
  };
  for (;;) {
    report();
    if (WaitReadable(display, STDIN_FILENO, std::chrono::milliseconds(200))) {
      char buffer[64];
      const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
      if (got <= 0) {
        return 0;
      }
      // Each line asks for everything the server has so far: a round trip,
      // then every event before it is reported ahead of "synced".
      XSync(display, False);
      report();
      for (auto lines = std::count(buffer, buffer + got, '\n'); lines > 0; --lines) {
        std::printf("synced\n");
      }
      std::fflush(stdout);
    }
  }
}

// Asks the clipboard's owner for its text, as a program pasting it would.
int Clipboard(Display* display, std::chrono::milliseconds timeout) {
  const Window requestor = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom target = XInternAtom(display, "QUILLON_E2E_PASTE", False);
  const Atom incremental = XInternAtom(display, "INCR", False);
  XConvertSelection(display, clipboard, utf8, target, requestor, CurrentTime);
  XFlush(display);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != SelectionNotify || event.xselection.requestor != requestor) {
        continue;
      }
      if (event.xselection.property == None) {
        std::fprintf(stderr, "x11_window: nobody offers text on the clipboard\n");
        return 1;
      }
      Atom type = None;
      int format = 0;
      unsigned long length = 0;
      unsigned long after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display, requestor, target, 0, LONG_MAX / 4, True, AnyPropertyType, &type,
                             &format, &length, &after, &data) != Success) {
        std::fprintf(stderr, "x11_window: cannot read the clipboard's text\n");
        return 1;
      }
      const bool whole = type != incremental && format == 8;
      if (whole && length > 0) {
        std::fwrite(data, 1, length, stdout);
      }
      if (data != nullptr) {
        XFree(data);
      }
      if (!whole) {
        std::fprintf(stderr, "x11_window: the clipboard's text came in pieces or not as text\n");
        return 1;
      }
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
      std::fprintf(stderr, "x11_window: no answer from the clipboard's owner in time\n");
      return 1;
    }
    WaitReadable(display, -1,
                 std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(50)));
  }
}

int Close(Display* display, Window window) {
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  Atom* offered = nullptr;
  int count = 0;
  bool takesDelete = false;
  if (XGetWMProtocols(display, window, &offered, &count) != 0) {
    for (int i = 0; i < count; ++i) {
      takesDelete = takesDelete || offered[i] == deleteWindow;
    }
    XFree(offered);
  }
  if (!takesDelete) {
    // A window manager would have to kill such a window; that is not a close.
    std::fprintf(stderr, "x11_window: window %lu does not take WM_DELETE_WINDOW\n", window);
    return 1;
  }
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(deleteWindow);
  event.xclient.data.l[1] = CurrentTime;
  if (XSendEvent(display, window, False, NoEventMask, &event) == 0) {
    std::fprintf(stderr, "x11_window: cannot send to window %lu\n", window);
    return 1;
  }
  XSync(display, False);
  return 0;
}

int Ping(Display* display, Window window, std::chrono::milliseconds timeout) {
  const X11Ping atoms = PingAtoms(display);
  Atom* offered = nullptr;
  int count = 0;
  bool takesPing = false;
  if (XGetWMProtocols(display, window, &offered, &count) != 0) {
    for (int i = 0; i < count; ++i) {
      takesPing = takesPing || offered[i] == atoms.ping;
    }
    XFree(offered);
  }
  if (!takesPing) {
    std::fprintf(stderr, "x11_window: window %lu does not take _NET_WM_PING\n", window);
    return 1;
  }
  // The answer goes to the root window, as to a window manager.
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, StructureNotifyMask | SubstructureNotifyMask);
  // A stamp of our own, to know our answer from another's.
  const long stamp = static_cast<long>(MonotonicSeconds() * 1000) & 0x7fffffff;
  const auto start = std::chrono::steady_clock::now();
  if (!SendPing(display, window, atoms, stamp)) {
    return 1;
  }
  const auto end = start + timeout;
  while (std::chrono::steady_clock::now() < end) {
    while (XPending(display) > 0) {
      XEvent answer{};
      XNextEvent(display, &answer);
      if (IsPingAnswer(answer, window, atoms, stamp)) {
        const auto took = std::chrono::steady_clock::now() - start;
        std::printf("%.1f\n", std::chrono::duration<double, std::milli>(took).count());
        return 0;
      }
    }
    WaitReadable(display, -1, std::chrono::milliseconds(10));
  }
  return 1;
}

int Shot(Display* display, Window window, const char* path) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window, &attributes) == 0) {
    std::fprintf(stderr, "x11_window: no window %lu\n", window);
    return 1;
  }
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) {
    std::fprintf(stderr, "x11_window: cannot read window %lu\n", window);
    return 1;
  }
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) {
    XDestroyImage(image);
    std::fprintf(stderr, "x11_window: cannot write %s\n", path);
    return 1;
  }
  std::fprintf(file, "P6\n%d %d\n255\n", image->width, image->height);
  auto channel = [](unsigned long pixel, unsigned long mask) {
    if (mask == 0) {
      return 0;
    }
    int shift = 0;
    while (((mask >> shift) & 1UL) == 0) {
      ++shift;
    }
    const unsigned long top = mask >> shift;
    return static_cast<int>(((pixel & mask) >> shift) * 255 / top);
  };
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      const unsigned char rgb[3] = {static_cast<unsigned char>(channel(pixel, image->red_mask)),
                                    static_cast<unsigned char>(channel(pixel, image->green_mask)),
                                    static_cast<unsigned char>(channel(pixel, image->blue_mask))};
      std::fwrite(rgb, 1, 3, file);
    }
  }
  const bool written = std::fclose(file) == 0;
  XDestroyImage(image);
  return written ? 0 : 1;
}

// Destroys a window, or closes its client's connection, and waits until the
// server has done it.
int Remove(Display* display, Window window, bool wholeClient) {
  if (wholeClient) {
    XKillClient(display, window);
  } else {
    XDestroyWindow(display, window);
  }
  XSync(display, False);
  return 0;
}

int Resources(Display* display, const char* text) {
  const Atom resources = XInternAtom(display, "RESOURCE_MANAGER", False);
  XChangeProperty(display, DefaultRootWindow(display), resources, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text), static_cast<int>(std::strlen(text)));
  XSync(display, False);
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: x11_window wait-shown TITLE TIMEOUT_MS\n"
               "       x11_window close WINDOW\n"
               "       x11_window shot WINDOW FILE.ppm\n"
               "       x11_window watch TITLE\n"
               "       x11_window clipboard TIMEOUT_MS\n"
               "       x11_window destroy WINDOW\n"
               "       x11_window kill-client WINDOW\n"
               "       x11_window ping WINDOW TIMEOUT_MS\n"
               "       x11_window resources TEXT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    return Usage();
  }
  const std::string command = argv[1];
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "x11_window: cannot open display \"%s\"\n", XDisplayName(nullptr));
    return 1;
  }
  XSetErrorHandler(IgnoreErrors);
  int result = 2;
  if (command == "wait-shown" && argc == 4) {
    result = WaitShown(display, argv[2], std::chrono::milliseconds(std::strtol(argv[3], nullptr, 10)));
  } else if (command == "close" && argc == 3) {
    result = Close(display, std::strtoul(argv[2], nullptr, 0));
  } else if (command == "shot" && argc == 4) {
    const Window window =
        std::strcmp(argv[2], "root") == 0 ? DefaultRootWindow(display) : std::strtoul(argv[2], nullptr, 0);
    result = Shot(display, window, argv[3]);
  } else if (command == "watch" && argc == 3) {
    result = Watch(display, argv[2]);
  } else if (command == "clipboard" && argc == 3) {
    result = Clipboard(display, std::chrono::milliseconds(std::strtol(argv[2], nullptr, 10)));
  } else if ((command == "destroy" || command == "kill-client") && argc == 3) {
    result = Remove(display, std::strtoul(argv[2], nullptr, 0), command == "kill-client");
  } else if (command == "ping" && argc == 4) {
    result = Ping(display, std::strtoul(argv[2], nullptr, 0),
                  std::chrono::milliseconds(std::strtol(argv[3], nullptr, 10)));
  } else if (command == "resources" && argc == 3) {
    result = Resources(display, argv[2]);
  } else {
    result = Usage();
  }
  XCloseDisplay(display);
  return result;
}
