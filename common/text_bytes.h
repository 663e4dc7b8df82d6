// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <QByteArray>
#include <QString>

// The bytes a send puts on the line for the text of an edit or memo: the text
// in the system's code page (the locale's encoding), with every line break
// between memo lines as the two bytes 13 and 10.
QByteArray TextToBytes(const QString& text);

// The reverse, for showing received bytes: decodes in the same code page so
// that text sent and looped back reads as typed. A byte that forms no
// character becomes one replacement mark (U+FFFD).
QString BytesToText(const QByteArray& bytes);
