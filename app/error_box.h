// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <QString>

// The error box: application-modal, the stop icon, the caption
// "Quillon Ver1.0" and one OK button. The program's error reporter.
void ShowErrorBox(const QString& text);
