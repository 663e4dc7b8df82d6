// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <X11/Xlib.h>

// _NET_WM_PING, as a window manager sends it to find a hung program. The
// program answers from its UI thread by sending the message back to the root
// window, where those who select the root's structure (Qt's answer) or
// substructure (other toolkits') changes see it. The stamp tells one ping's
// answer from another's.
struct X11Ping {
  Atom protocols;
  Atom ping;
};

inline X11Ping PingAtoms(Display* display) {
  return {XInternAtom(display, "WM_PROTOCOLS", False), XInternAtom(display, "_NET_WM_PING", False)};
}

// False when the message could not be sent.
inline bool SendPing(Display* display, Window window, const X11Ping& atoms, long stamp) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = atoms.protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(atoms.ping);
  event.xclient.data.l[1] = stamp;
  event.xclient.data.l[2] = static_cast<long>(window);
  if (XSendEvent(display, window, False, NoEventMask, &event) == 0) return false;
  XFlush(display);
  return true;
}

inline bool IsPingAnswer(const XEvent& event, Window window, const X11Ping& atoms, long stamp) {
  return event.type == ClientMessage && event.xclient.message_type == atoms.protocols &&
         static_cast<Atom>(event.xclient.data.l[0]) == atoms.ping && event.xclient.data.l[1] == stamp &&
         static_cast<Window>(event.xclient.data.l[2]) == window;
}
