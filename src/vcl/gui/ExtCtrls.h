// The timer that calls its handler every Interval milliseconds while it is enabled.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

namespace vcl {

class TTimer : public QObject {
 public:
  explicit TTimer(QObject* owner);

  int Interval() const { return interval_; }
  void SetInterval(int ms);
  bool Enabled() const { return enabled_; }
  // Enabling a stopped timer starts a full period; enabling a running one changes nothing.
  void SetEnabled(bool enabled);

  std::function<void()> OnTimer;

 private:
  void Update();

  QTimer timer_;
  int interval_ = 1000;
  bool enabled_ = true;
};

}  // namespace vcl
