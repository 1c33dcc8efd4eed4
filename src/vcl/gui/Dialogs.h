// The open-file dialog, and the service that shows the modal boxes and dialogs. The window is
// given the service, so the program shows Qt's boxes and the tests answer them from a script.
#pragma once

#include <QObject>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vcl/core/Classes.h"

class QFileDialog;
class QMessageBox;
class QWidget;

namespace vcl {

enum class TOpenOption { ofHideReadOnly = 1, ofAllowMultiSelect = 2, ofEnableSizing = 4 };
inline constexpr TOpenOption ofHideReadOnly = TOpenOption::ofHideReadOnly;
inline constexpr TOpenOption ofAllowMultiSelect = TOpenOption::ofAllowMultiSelect;
inline constexpr TOpenOption ofEnableSizing = TOpenOption::ofEnableSizing;

class TOpenOptions {
 public:
  TOpenOptions() = default;
  TOpenOptions(std::initializer_list<TOpenOption> options) {
    for (TOpenOption o : options)
      bits_ |= static_cast<int>(o);
  }
  bool Contains(TOpenOption o) const { return (bits_ & static_cast<int>(o)) != 0; }
  bool operator==(const TOpenOptions&) const = default;

 private:
  int bits_ = 0;
};

// One entry of a filter: the text shown and the pattern it stands for.
struct TFilterEntry {
  std::string text;
  std::string pattern;
  bool operator==(const TFilterEntry&) const = default;
};

// "text|pattern|text|pattern..." split into its entries.
std::vector<TFilterEntry> ParseFilter(std::string_view filter);

// What a showing of the open-file dialog starts with.
struct TOpenRequest {
  std::vector<TFilterEntry> filters;
  int filter_index = 1;   // the entry preselected, from 1
  std::string file_name;  // the name in the name box
  TOpenOptions options;
  QWidget* parent = nullptr;
};

// What the user chose: the full paths as the file system's bytes, and the filter entry last
// selected (from 1).
struct TOpenAnswer {
  std::vector<std::string> files;
  int filter_index = 1;
};

class TDialogService {
 public:
  virtual ~TDialogService() = default;
  // A plain box: the title, the text, no icon and one "OK" button, centred on the screen.
  virtual void MessageBox(const std::string& title, const std::string& text) = 0;
  // The same with a stop icon, for failures.
  virtual void ErrorBox(const std::string& title, const std::string& text) = 0;
  // A question with "Yes" and "No" buttons, "No" the default. True for "Yes"; closing the box
  // answers "No", and so does a service that cannot ask.
  virtual bool QuestionBox(const std::string& /*title*/, const std::string& /*text*/) {
    return false;
  }
  // Shows the open-file dialog. False when the user cancelled.
  virtual bool OpenFiles(const TOpenRequest& request, TOpenAnswer& answer) = 0;
};

// The service on Qt's own message boxes and file dialog.
class TQtDialogService : public TDialogService {
 public:
  void MessageBox(const std::string& title, const std::string& text) override;
  void ErrorBox(const std::string& title, const std::string& text) override;
  bool QuestionBox(const std::string& title, const std::string& text) override;
  bool OpenFiles(const TOpenRequest& request, TOpenAnswer& answer) override;

  // The boxes and the dialog as they are shown, built without showing them.
  static std::unique_ptr<QMessageBox> BuildBox(const std::string& title, const std::string& text,
                                               bool error);
  static std::unique_ptr<QMessageBox> BuildQuestion(const std::string& title,
                                                    const std::string& text);
  static std::unique_ptr<QFileDialog> BuildOpenDialog(const TOpenRequest& request);
};

class TOpenDialog : public QObject {
 public:
  TOpenDialog(QObject* owner, TDialogService& dialogs, QWidget* parent_window);

  std::string Filter;
  int FilterIndex = 1;
  TOpenOptions Options;
  // The first file chosen last time; the name the next showing starts with.
  std::string FileName;
  // The files chosen at the last showing, emptied when it starts.
  const TStrings& Files() const { return files_; }

  // Shows the dialog. False when the user cancelled; Files() is then empty and FileName as it
  // was.
  bool Execute();

 private:
  TDialogService& dialogs_;
  QWidget* parent_window_;
  TStrings files_;
};

}  // namespace vcl
