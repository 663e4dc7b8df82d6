// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <QIcon>

#include <vector>

// The logo shown by Image1: the bytes of resources/logo.jpg as compiled in,
// a baseline JPEG of 120 x 78 pixels with three colour components. Empty if
// the resource is missing.
std::vector<unsigned char> LogoJpeg();

// Quillon's application icon from resources/icons/, at 16, 22, 24, 32, 48,
// 64, 128 and 256 pixels. Needs a QGuiApplication.
QIcon AppIcon();

// The same icon at the sizes drawn from a window itself (its frame, a task
// bar, a window switcher): 16 to 64 pixels. Every window the program shows
// hands each of its sizes to the display server, so the large ones, which a
// desktop takes from the installed icons anyway, would cost each window
// some 360 KB and the start-up their decoding.
QIcon WindowIcon();
