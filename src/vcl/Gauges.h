// A horizontal progress bar that we paint ourselves.
#pragma once

#include <QWidget>

#include "vcl/Controls.h"

namespace vcl {

class TGauge : public QWidget, public TControl {
 public:
  explicit TGauge(QWidget* parent);

  int MinValue() const { return min_; }
  int MaxValue() const { return max_; }
  void SetMinValue(int value);
  void SetMaxValue(int value);
  int Progress() const { return progress_; }
  // Keeps the value within MinValue..MaxValue. When the percentage shown changes, the bar is
  // painted at once, so it stays current while a command blocks the window.
  void SetProgress(int value);
  // The whole percentage that the bar shows.
  int PercentDone() const;

  TColor BackColor = clWhite;
  TColor ForeColor = clBlack;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int min_ = 0;
  int max_ = 100;
  int progress_ = 0;
};

}  // namespace vcl
