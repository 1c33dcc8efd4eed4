// A drag from a file manager, played on a widget the way Qt delivers one: entered, moved over
// and dropped at the widget's middle, unless the widget refuses it on the way.
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <string>

namespace testing_support {

struct DragAnswer {
  bool entered = false;                      // the widget took the drag when it came in
  bool moved = false;                        // ... and while it moved over it
  bool dropped = false;                      // ... and took the drop
  Qt::DropAction action = Qt::IgnoreAction;  // what the drop was taken as
};

// The file manager offers to copy, move or link, and proposes a move (the default with no key
// held down), as it does for a file on the same file system.
inline DragAnswer DragAndDrop(QWidget* target, const QMimeData& data,
                              Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction |
                                                        Qt::LinkAction) {
  const QPoint at = target->rect().center();
  DragAnswer answer;
  QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  answer.entered = enter.isAccepted();
  if (!answer.entered)
    return answer;
  QDragMoveEvent move(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &move);
  answer.moved = move.isAccepted();
  if (!answer.moved)
    return answer;
  QDropEvent drop(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  answer.dropped = drop.isAccepted();
  answer.action = drop.dropAction();
  return answer;
}

// The file URL of a path, as a file manager writes it: every byte that is not plain ASCII
// percent-escaped, whatever its encoding.
inline QUrl FileUrl(const std::string& path) {
  return QUrl::fromEncoded("file://" + QByteArray::fromStdString(path).toPercentEncoding("/"),
                           QUrl::StrictMode);
}

}  // namespace testing_support
