// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <QString>

class QAbstractButton;

// What assistive technology announces for a control is what the eye reads on
// it, and it follows the text when the text changes. Most controls need
// nothing for that: the toolkit names a button or a label by its caption, and
// an edit by the label that is its buddy, or else by its group's title. Where
// several controls read the same ("Clear" four times, "Timer Run" twice, two
// edits beside "ms"), the name adds, after what the eye reads, the context
// that tells them apart: "Clear Receive Ascii", "Timer Stop Period Hex".

// Has the main window announced as a frame with its title, and every push
// button of it named by its caption followed by its context (SetNameContext).
// A button's name is worked out whenever it is asked for, so it follows every
// caption change, and the change reaches assistive technology as one name
// change. (Names set with setAccessibleName beside each caption change were
// tried: the caption and the name each announce the change, so a screen
// reader says "Timer Stop Period Ascii" twice at every start; the
// end-to-end accessibility test catches it.) Call before the window's
// controls are created.
void InstallAccessibleNames();

// The context that follows the button's caption in its name.
void SetNameContext(QAbstractButton* button, const QString& context);

// "Clear" and "Receive Ascii" make "Clear Receive Ascii".
QString NameWithContext(const QString& caption, const QString& context);

// An edit named by its group's title and the unit beside it:
// "Period Ascii (ms)".
QString NameWithUnit(const QString& groupTitle, const QString& unit);
