/*
 * Splits filter strings into entries and shows message, question and open-file boxes through Qt.
 * An open-file run starts in Execute, which packs its public fields into a request; the service
 * builds a QFileDialog from that, runs it modally and fills an answer, which Execute copies back
 * into the fields. Building is kept apart from showing, so a box can be examined without being
 * run. Filter positions count from 1 in requests and answers, but from 0 in Qt's lists.
 */
#include "vcl/gui/Dialogs.h"

#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "vcl/gui/DisplayText.h"

namespace vcl {

std::vector<TFilterEntry> ParseFilter(std::string_view filter) {
  std::vector<TFilterEntry> entries;
  std::vector<std::string_view> parts;
  size_t at = 0;
  while (at <= filter.size() && !filter.empty()) {
    size_t bar = filter.find('|', at);
    if (bar == std::string_view::npos)
      bar = filter.size();
    parts.push_back(filter.substr(at, bar - at));
    // After the last part this is size + 1, which ends the loop. A bar at the very end gives
    // exactly size, so one more, empty part is still taken.
    at = bar + 1;
  }
  // Parts are taken in pairs and an unpaired last one is dropped: "A|*.a|B" has three parts but
  // yields one entry.
  for (size_t k = 0; k + 1 < parts.size(); k += 2)
    entries.push_back({std::string(parts[k]), std::string(parts[k + 1])});
  return entries;
}

namespace {

// Qt reads a filter's patterns from the parentheses at the end of its text.
QString QtNameFilter(const TFilterEntry& entry) {
  QString text = DisplayText(entry.text);
  QString pattern = DisplayText(entry.pattern);
  QString patterns = pattern;
  patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
  // A text already ending in its patterns, such as "Text (*.txt)" for "*.txt", stays as it is.
  // Otherwise they are appended: "Pages" with "*.htm;*.html" becomes "Pages (*.htm *.html)".
  if (text.endsWith(QLatin1Char('(') + patterns + QLatin1Char(')')))
    return text;
  return text + QLatin1String(" (") + patterns + QLatin1Char(')');
}

}  // namespace

std::unique_ptr<QMessageBox> TQtDialogService::BuildBox(const std::string& title,
                                                        const std::string& text, bool error) {
  auto box = std::make_unique<QMessageBox>();
  box->setIcon(error ? QMessageBox::Critical : QMessageBox::NoIcon);
  box->setWindowTitle(DisplayText(title));
  box->setText(DisplayText(text));
  // Keeps Qt from guessing the format and rendering a text that contains tags as markup.
  box->setTextFormat(Qt::PlainText);
  QPushButton* ok = box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  box->setDefaultButton(ok);
  box->setEscapeButton(ok);
  return box;
}

std::unique_ptr<QMessageBox> TQtDialogService::BuildQuestion(const std::string& title,
                                                             const std::string& text) {
  auto box = std::make_unique<QMessageBox>();
  box->setIcon(QMessageBox::Question);
  box->setWindowTitle(DisplayText(title));
  box->setText(DisplayText(text));
  box->setTextFormat(Qt::PlainText);
  box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
  box->setDefaultButton(QMessageBox::No);
  // Escape and closing the window return No, so QuestionBox is true only for an explicit Yes.
  box->setEscapeButton(QMessageBox::No);
  return box;
}

std::unique_ptr<QFileDialog> TQtDialogService::BuildOpenDialog(const TOpenRequest& request) {
  auto dialog = std::make_unique<QFileDialog>(request.parent);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(request.options.Contains(ofAllowMultiSelect) ? QFileDialog::ExistingFiles
                                                                   : QFileDialog::ExistingFile);
  dialog->setSizeGripEnabled(request.options.Contains(ofEnableSizing));
  QStringList filters;
  for (const TFilterEntry& entry : request.filters)
    filters << QtNameFilter(entry);
  dialog->setNameFilters(filters);
  // The dialog keeps its own (tidied) copy of the texts; the entry is chosen from that.
  const QStringList shown = dialog->nameFilters();
  // Index 2 picks shown[1]; an index out of range leaves the dialog's own initial choice.
  if (request.filter_index >= 1 && request.filter_index <= shown.size())
    dialog->selectNameFilter(shown[request.filter_index - 1]);
  if (!request.file_name.empty())
    dialog->selectFile(QFile::decodeName(QByteArray::fromStdString(request.file_name)));
  return dialog;
}

void TQtDialogService::MessageBox(const std::string& title, const std::string& text) {
  BuildBox(title, text, false)->exec();
}

void TQtDialogService::ErrorBox(const std::string& title, const std::string& text) {
  BuildBox(title, text, true)->exec();
}

bool TQtDialogService::QuestionBox(const std::string& title, const std::string& text) {
  return BuildQuestion(title, text)->exec() == QMessageBox::Yes;
}

bool TQtDialogService::OpenFiles(const TOpenRequest& request, TOpenAnswer& answer) {
  std::unique_ptr<QFileDialog> dialog = BuildOpenDialog(request);
  if (dialog->exec() != QDialog::Accepted)
    return false;
  answer.files.clear();
  for (const QString& path : dialog->selectedFiles())
    answer.files.push_back(QFile::encodeName(path).toStdString());
  // A selected filter missing from the list gives -1 + 1 = 0, and the requested index is then
  // reported instead. Among entries shown with identical text, the first one's position is
  // returned.
  answer.filter_index =
      static_cast<int>(dialog->nameFilters().indexOf(dialog->selectedNameFilter())) + 1;
  if (answer.filter_index < 1)
    answer.filter_index = request.filter_index;
  return true;
}

// The service is held by reference, so it must outlive this object.
TOpenDialog::TOpenDialog(QObject* owner, TDialogService& dialogs, QWidget* parent_window)
    : QObject(owner), dialogs_(dialogs), parent_window_(parent_window) {}

bool TOpenDialog::Execute() {
  files_.Clear();
  TOpenRequest request;
  request.filters = ParseFilter(Filter);
  request.filter_index = FilterIndex;
  request.file_name = FileName;
  request.options = Options;
  request.parent = parent_window_;
  TOpenAnswer answer;
  // Acceptance without files counts as cancelling, which also keeps front() below from reading an
  // empty vector.
  if (!dialogs_.OpenFiles(request, answer) || answer.files.empty())
    return false;
  for (const std::string& path : answer.files)
    files_.Add(path);
  FileName = answer.files.front();
  FilterIndex = answer.filter_index;
  return true;
}

}  // namespace vcl
