// A horizontal progress bar that we paint ourselves.
#pragma once

#include <QWidget>
#include <chrono>

#include "vcl/gui/Controls.h"

namespace vcl {

class TGauge : public QWidget, public TControl {
 public:
  explicit TGauge(QWidget* parent);

  // The value of a full bar (100 at first); the bar starts at 0.
  void SetMaxValue(int value);
  int Progress() const { return progress_; }
  // Keeps the value within 0 and the full bar's value. When the percentage shown changes, the
  // bar is painted at once, so it stays current while a command blocks the window. A bar
  // painted less than RepaintInterval ago is painted at the first call after the interval
  // instead (or when the window next handles events): no screen shows more frames than that,
  // and painting every change of a bar that a run moves thousands of times a second would cost
  // more than the run.
  void SetProgress(int value);
  void SetRepaintInterval(std::chrono::nanoseconds interval) { repaint_interval_ = interval; }
  // The whole percentage that the bar shows.
  int PercentDone() const;

  TColor BackColor = clWhite;
  TColor ForeColor = clBlack;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int max_ = 100;
  int progress_ = 0;
  bool pending_ = false;           // a change not painted yet
  bool update_requested_ = false;  // and a paint asked of the event loop for it
  std::chrono::nanoseconds repaint_interval_ = std::chrono::milliseconds(15);
  std::chrono::steady_clock::time_point painted_;
};

}  // namespace vcl
