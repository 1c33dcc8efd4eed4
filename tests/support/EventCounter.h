// Counts the events of one type that reach a widget while it lives: the paints of a bar, the
// changes of a window's title.
#pragma once

#include <QEvent>
#include <QObject>

namespace testing_support {

class EventCounter : public QObject {
 public:
  EventCounter(QObject* target, QEvent::Type type) : target_(target), type_(type) {
    target_->installEventFilter(this);
  }
  ~EventCounter() override { target_->removeEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (object == target_ && event->type() == type_)
      ++count;
    return false;
  }

 private:
  QObject* target_;
  QEvent::Type type_;
};

}  // namespace testing_support
