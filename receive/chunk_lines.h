// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <QByteArray>
#include <QString>

// The hex line of a chunk: two upper-case digits and one blank per byte, so n
// bytes give 3n characters and an empty chunk an empty line.
QString HexLine(const QByteArray& chunk);

// The text line of a chunk as the receive view shows it: the bytes before the
// first zero byte, decoded in the code page the sends use. A CR LF pair, a lone
// CR and a lone LF each break the line; a tab stays a tab; other control bytes
// show as their visible control pictures, so every byte shows as one mark.
QString TextLine(const QByteArray& chunk);
