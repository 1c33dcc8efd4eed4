#include "vcl/gui/StdCtrls.h"

#include <QDropEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>

#include "vcl/gui/DisplayText.h"

namespace vcl {

namespace {

// Where segment k of the text starts and ends: line k, or the empty rest after a final break.
std::pair<size_t, size_t> SegmentBytes(const TStrings& lines, int k) {
  if (k < lines.Count()) {
    std::string_view line = lines.Get(k);
    size_t start = static_cast<size_t>(line.data() - lines.Text().data());
    return {start, start + line.size()};
  }
  return {lines.Text().size(), lines.Text().size()};
}

// The local files a drag carries, as the bytes of their paths. The percent-escapes of the URL
// are decoded to bytes, so that a name that is not UTF-8 keeps its bytes (QUrl::toLocalFile
// would replace them).
std::vector<std::string> LocalFiles(const QMimeData* mime) {
  std::vector<std::string> files;
  if (mime == nullptr || !mime->hasUrls())
    return files;
  for (const QUrl& url : mime->urls()) {
    if (!url.isLocalFile())
      continue;
    const QByteArray path =
        QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (!path.isEmpty())
      files.push_back(path.toStdString());
  }
  return files;
}

// Accepts a drag of files as a copy, or else as a link: never as a move, after which the
// source would delete the files.
void AcceptFiles(QDropEvent* event) {
  const Qt::DropActions possible = event->possibleActions();
  if (possible & Qt::CopyAction) {
    event->setDropAction(Qt::CopyAction);
  } else if (possible & Qt::LinkAction) {
    event->setDropAction(Qt::LinkAction);
  } else {
    event->ignore();
    return;
  }
  event->accept();
}

}  // namespace

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent), TControl(static_cast<QWidget&>(*this)) {
  setTabChangesFocus(true);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  connect(document(), &QTextDocument::contentsChange, this,
          [this](int position, int, int added) { TakeUserEdit(position, added); });
}

void TMemo::UpdateView() {
  showing_ = true;
  setPlainText(DisplayText(lines_.Text()));
  showing_ = false;
  blocks_ = document()->blockCount();
  if (isVisible())
    viewport()->repaint();
}

void TMemo::SetScrollBars(TScrollStyle style) {
  setVerticalScrollBarPolicy(style == ssNone ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(style == ssBoth ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void TMemo::SetWordWrap(bool wrap) {
  setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

// The editor's paragraphs are the lines of the text, one for one. An edit changes the
// paragraphs around [position, position + added]; the same stretch of old lines is replaced by
// them, and of those only the lines whose shown text really changed take the UTF-8 of the new
// text, so that untouched lines keep their bytes.
void TMemo::TakeUserEdit(int position, int added) {
  if (showing_)
    return;
  QTextDocument* doc = document();
  const int blocks = doc->blockCount();
  const int delta = blocks - blocks_;
  blocks_ = blocks;

  const int last_pos = std::clamp(position + added, 0, doc->characterCount() - 1);
  int first = doc->findBlock(std::max(position, 0)).blockNumber();
  int last = doc->findBlock(last_pos).blockNumber();
  int old_last = last - delta;
  const int segments =
      static_cast<int>(std::count(lines_.Text().begin(), lines_.Text().end(), '\n')) + 1;
  if (old_last < first || old_last >= segments) {
    // Not an edit of a stretch of lines as expected: take the whole text as shown.
    lines_.SetText(toPlainText().toUtf8().toStdString());
    return;
  }
  // The old lines first..old_last and the new paragraphs first..last.
  std::vector<std::string_view> old_lines;
  for (int k = first; k <= old_last; ++k) {
    auto [from, to] = SegmentBytes(lines_, k);
    old_lines.push_back(std::string_view(lines_.Text()).substr(from, to - from));
  }
  std::vector<QString> new_lines;
  for (QTextBlock b = doc->findBlockByNumber(first); b.isValid() && b.blockNumber() <= last;
       b = b.next())
    new_lines.push_back(b.text());

  // Lines equal at either end of the stretch keep their bytes.
  size_t head = 0;
  while (head < old_lines.size() && head < new_lines.size() &&
         DisplayText(old_lines[head]) == new_lines[head])
    ++head;
  size_t tail = 0;
  while (tail < old_lines.size() - head && tail < new_lines.size() - head &&
         DisplayText(old_lines[old_lines.size() - 1 - tail]) ==
             new_lines[new_lines.size() - 1 - tail])
    ++tail;
  if (head == old_lines.size() && head == new_lines.size())
    return;

  // The stretch again: the kept lines as they were, the changed ones as UTF-8.
  std::string stretch;
  for (size_t k = 0; k < new_lines.size(); ++k) {
    if (k > 0)
      stretch += "\r\n";
    if (k < head)
      stretch += old_lines[k];
    else if (k >= new_lines.size() - tail)
      stretch += old_lines[old_lines.size() - (new_lines.size() - k)];
    else
      stretch += new_lines[k].toUtf8().toStdString();
  }
  const std::string& text = lines_.Text();
  const size_t from = SegmentBytes(lines_, first).first;
  const size_t to = SegmentBytes(lines_, old_last).second;
  std::string updated;
  updated.reserve(text.size() + stretch.size());
  updated.append(text, 0, from).append(stretch).append(text, to, std::string::npos);
  lines_.AdoptText(std::move(updated));
}

bool TMemo::CarriesFiles(const QDropEvent* event) const {
  return OnDropFiles && !LocalFiles(event->mimeData()).empty();
}

void TMemo::dragEnterEvent(QDragEnterEvent* event) {
  if (CarriesFiles(event))
    AcceptFiles(event);
  else
    QPlainTextEdit::dragEnterEvent(event);
}

void TMemo::dragMoveEvent(QDragMoveEvent* event) {
  if (CarriesFiles(event))
    AcceptFiles(event);
  else
    QPlainTextEdit::dragMoveEvent(event);
}

void TMemo::dropEvent(QDropEvent* event) {
  if (!CarriesFiles(event)) {
    QPlainTextEdit::dropEvent(event);
    return;
  }
  AcceptFiles(event);
  if (event->isAccepted())
    OnDropFiles(LocalFiles(event->mimeData()));
}

TEdit::TEdit(QWidget* parent) : QLineEdit(parent), TControl(static_cast<QWidget&>(*this)) {
  connect(this, &QLineEdit::textEdited, this,
          [this](const QString& text) { text_ = text.toUtf8().toStdString(); });
}

void TEdit::SetText(std::string_view bytes) {
  text_ = bytes;
  setText(DisplayText(bytes));
}

TButton::TButton(QWidget* parent) : QPushButton(parent), TControl(static_cast<QWidget&>(*this)) {
  connect(this, &QPushButton::clicked, this, [this] {
    if (OnClick)
      OnClick();
  });
}

void TButton::SetCaption(std::string_view utf8) {
  setText(Q(utf8));
}

}  // namespace vcl
