// The text boxes, the one-line field and the push button.
#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vcl/core/Classes.h"
#include "vcl/gui/Controls.h"

namespace vcl {

enum class TScrollStyle { ssNone, ssVertical, ssBoth };
inline constexpr TScrollStyle ssNone = TScrollStyle::ssNone;
inline constexpr TScrollStyle ssVertical = TScrollStyle::ssVertical;
inline constexpr TScrollStyle ssBoth = TScrollStyle::ssBoth;

// A multi-line text box. Its text is Lines(), the exact bytes it was given; the editor only
// shows them. Changes made to Lines() by the program show once UpdateView() is called, so a
// long run can change the lines many times and redraw them only now and then. Lines the user
// edits are stored as UTF-8; the lines the user does not touch keep their bytes.
//
// With OnDropFiles set, files dragged from a file manager are handed to it instead of being
// inserted as text; other drags (text) go on as before.
class TMemo : public QPlainTextEdit, public TControl {
 public:
  explicit TMemo(QWidget* parent);

  // The local files of a drop, as the bytes of their paths, in the order they were dropped.
  // The drop copies (or else links), so that the source never deletes what it dropped.
  std::function<void(const std::vector<std::string>& files)> OnDropFiles;

  TStrings& Lines() { return lines_; }
  const TStrings& Lines() const { return lines_; }
  // Shows the current Lines() (and paints at once when the box is visible).
  void UpdateView();

  void SetScrollBars(TScrollStyle style);
  void SetWordWrap(bool wrap);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void TakeUserEdit(int position, int added);
  // Whether the drag is one of files for OnDropFiles (else the editor handles it as text).
  bool CarriesFiles(const QDropEvent* event) const;

  TStrings lines_;
  bool showing_ = false;  // the editor is being filled from lines_
  int blocks_ = 1;        // the editor's paragraphs after the last change
};

// A one-line text field. Text() is the bytes it was given, or the UTF-8 of what the user typed.
class TEdit : public QLineEdit, public TControl {
 public:
  explicit TEdit(QWidget* parent);

  const std::string& Text() const { return text_; }
  void SetText(std::string_view bytes);

 private:
  std::string text_;
};

class TButton : public QPushButton, public TControl {
 public:
  explicit TButton(QWidget* parent);

  void SetCaption(std::string_view utf8);
  std::function<void()> OnClick;
};

}  // namespace vcl
