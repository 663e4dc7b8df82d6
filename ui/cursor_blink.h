// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

namespace ui {

// Stops the text cursor blinking once the user has left the keyboard and the
// mouse alone for a while; it then stays shown. A blinking cursor wakes the
// program twice a second for as long as it sits in a field, and a bench
// laptop with the program open is mostly left alone. Any key or mouse button
// brings the blinking back at once.
class CursorBlinkLimit : public QObject {
 public:
  // Watches every event of the application it is made for.
  explicit CursorBlinkLimit(std::chrono::milliseconds blinking = std::chrono::seconds(10),
                            QObject* parent = nullptr);
  ~CursorBlinkLimit() override;

  bool Blinking() const { return m_blinking; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetBlinking(bool blinking);

  QTimer m_quiet;  // runs out when the user has done nothing for a while
  int m_flashTime;
  bool m_blinking = true;
};

}  // namespace ui
