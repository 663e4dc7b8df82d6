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
