/*
 * Keeps a coarse QTimer in step with the interval and the enabled flag: a change to either goes
 * through one restart.
 */
#include "vcl/gui/ExtCtrls.h"

namespace vcl {

TTimer::TTimer(QObject* owner) : QObject(owner) {
  timer_.setTimerType(Qt::CoarseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] {
    if (OnTimer)
      OnTimer();
  });
  Update();
}

void TTimer::SetInterval(int ms) {
  if (ms == interval_)
    return;
  interval_ = ms;
  Update();
}

void TTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_)
    return;
  enabled_ = enabled;
  Update();
}

void TTimer::Update() {
  // Stopping first makes a new interval count from now; a zero or negative interval leaves the
  // timer stopped.
  timer_.stop();
  if (enabled_ && interval_ > 0)
    timer_.start(interval_);
}

}  // namespace vcl
