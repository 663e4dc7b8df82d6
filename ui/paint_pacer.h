// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <vector>

namespace ui {

// Draws a set of widgets at most every 100 ms while their content keeps
// changing, as the receive views do while data streams in: the eye sees the
// same, and each drawing of a view costs far more than the change itself. A
// change after a quiet spell is drawn at once; a change held back is drawn
// within 150 ms. The widgets must be opaque (draw their own background), so
// that drawing them again touches nothing behind them.
class PaintPacer : public QObject {
 public:
  explicit PaintPacer(std::vector<QWidget*> widgets, QObject* parent = nullptr);

  // Call before each change of the widgets' content (a change made while the
  // widgets draw is queued for drawing at once): lets it through if they were
  // last drawn 100 ms ago or more, else holds it back.
  void BeforeChange();

  // The same for a change not worth drawing at once, as the receive views
  // emptied at their row cap are while data streams: the next line follows
  // within milliseconds, and an empty frame in between would only flicker.
  // While it is the latest change nothing is drawn; it is drawn with the next
  // change, or once none has come for kMayWait (kLatest while MoreComing says
  // one is on its way), so that the last of a burst leaves the window quiet
  // soon.
  void BeforeChangeThatMayWait();

  // Whether another change is on its way (may be empty: none is).
  std::function<bool()> MoreComing;

  static constexpr std::chrono::milliseconds kGap{100};
  static constexpr std::chrono::milliseconds kLatest{150};
  // A steady stream's next chunk follows within one gather (30 ms) and the
  // gap between two of its writes.
  static constexpr std::chrono::milliseconds kMayWait{50};

 private:
  void Hold();
  void Release();
  void HeldLongEnough();  // the release timer

  std::vector<QWidget*> m_widgets;
  QElapsedTimer m_lastDrawn;  // when a change was last let through
  QTimer m_release;           // draws what is held back, should no change come
  bool m_holding = false;
  bool m_lastMayWait = false;    // the latest change may wait
  QElapsedTimer m_mayWaitSince;  // when it came
};

}  // namespace ui
