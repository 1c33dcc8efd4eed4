#include "vcl/gui/Gauges.h"

#include <QPainter>
#include <algorithm>

namespace vcl {

TGauge::TGauge(QWidget* parent) : QWidget(parent), TControl(static_cast<QWidget&>(*this)) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TGauge::SetMaxValue(int value) {
  max_ = value;
  SetProgress(progress_);
  update();
}

int TGauge::PercentDone() const {
  if (max_ <= 0)
    return 0;
  return static_cast<int>(static_cast<long long>(progress_) * 100 / max_);
}

void TGauge::SetProgress(int value) {
  const int shown = PercentDone();
  progress_ = std::clamp(value, 0, std::max(0, max_));
  if (PercentDone() != shown)
    pending_ = true;
  if (!pending_ || !isVisible())
    return;
  if (std::chrono::steady_clock::now() - painted_ >= repaint_interval_) {
    repaint();
  } else if (!update_requested_) {
    update();
    update_requested_ = true;
  }
}

// A one-pixel black frame around the interior in BackColor, its left part in ForeColor, and
// the percentage centred on top in the inverse of whatever lies beneath each of its pixels.
void TGauge::paintEvent(QPaintEvent*) {
  pending_ = false;
  update_requested_ = false;
  painted_ = std::chrono::steady_clock::now();
  QPainter p(this);
  const QRect outer = rect();
  p.fillRect(outer, Qt::black);
  const QRect inner = outer.adjusted(1, 1, -1, -1);
  if (inner.isEmpty())
    return;
  const QColor back = ToQColor(BackColor);
  const QColor fore = ToQColor(ForeColor);
  const int filled = inner.width() * PercentDone() / 100;
  const QRect done(inner.left(), inner.top(), filled, inner.height());
  const QRect rest(inner.left() + filled, inner.top(), inner.width() - filled, inner.height());
  p.fillRect(done, fore);
  p.fillRect(rest, back);

  // The two interiors are plain colours, so the text over each is drawn in its inverse.
  const QString text = QString::number(PercentDone()) + QLatin1Char('%');
  auto inverse = [](const QColor& c) {
    return QColor(255 - c.red(), 255 - c.green(), 255 - c.blue());
  };
  p.setFont(font());
  for (const auto& [part, colour] : {std::pair{done, fore}, std::pair{rest, back}}) {
    if (part.isEmpty())
      continue;  // an empty clip would not hide the text
    p.setClipRect(part);
    p.setPen(inverse(colour));
    p.drawText(inner, Qt::AlignCenter, text);
  }
}

}  // namespace vcl
