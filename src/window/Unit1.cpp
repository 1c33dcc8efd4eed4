#include "window/Unit1.h"

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <string>

#include "platform/CasePaths.h"
#include "platform/Files.h"
#include "platform/FolderWalk.h"
#include "platform/PagePlaces.h"
#include "platform/PathText.h"
#include "platform/Process.h"
#include "platform/ReadFile.h"
#include "rename/FileNames.h"
#include "rewrite/ReplaceRun.h"
#include "runs/Check.h"
#include "text/Ascii.h"
#include "text/Printable.h"
#include "text/TextForm.h"
#include "window/Percent.h"
#include "window/ProgramIcon.h"
#include "window/Questions.h"

TForm1* Form1 = nullptr;

namespace {

constexpr std::string_view kForgotMarkerMessage = "Вы забыли изменить текст для поиска!!!";
constexpr std::string_view kListClearedMessage = "Список файлов будет очищен.";
constexpr std::string_view kHasOurTail = "already holds a tail of ours";
// Threads that read the pages ahead when the pages with a tail of ours are counted.
constexpr int kMaxCountingJobs = 8;
// The buttons' captions in the window's font ("MS Sans Serif", or a wider stand-in for it) would
// not fit the buttons; DejaVu Sans at 9 pixels has about the same x-height and fits them all.
const vcl::TFont kButtonFont{.Name = "DejaVu Sans", .Height = -9};

// Follows the replace run on the window's controls. The bars and the caption change only
// when what they show changes. The page view is redrawn from its lines now and then (the run
// can pass through thousands of lines a second) and after the last page; the file list, whose
// lines the run only lowercases, when the run ends or stops for a box.
class WindowRun : public rewrite::RunObserver {
 public:
  explicit WindowRun(TForm1& form) : form_(form), last_shown_(Clock::now()) {}

  // Pages that a run has given a tail before are passed over, as the batch command refuses
  // them.
  void PassOverCredited() { pass_over_credited_ = true; }

  void PageStarting(int, int, const std::string& path) override {
    caption_ = RunCaption(path);
    page_stale_ = true;
  }
  void PageLoaded(int index) override {
    form_.Gauge2->SetProgress(window::Percent(index, form_.Memo2->Lines().Count()));
  }
  bool WantsLines() const override { return true; }
  void LineStarting(int j, const text::Lines& page) override {
    form_.Gauge1->SetProgress(window::Percent(j, page.Count()));
    form_.SetCaption(caption_);
  }
  void PageFinished(const rewrite::PageReport& report) override {
    if (report.index == report.count - 1 || Clock::now() - last_shown_ >= redraw_period_)
      ShowPage();
  }
  std::string Refuses(const rewrite::PageReport& report, const text::Lines& page) override {
    if (pass_over_credited_ && rewrite::KeptPartHasCredit(page, report.cut))
      return std::string(kHasOurTail);
    return {};
  }

  // Shows what the page view and the file list hold now.
  void ShowAll() {
    ShowPage();
    form_.Memo2->UpdateView();
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kRedrawPeriod = std::chrono::milliseconds(50);

  void ShowPage() {
    if (!page_stale_)
      return;
    const Clock::time_point start = Clock::now();
    form_.Memo1->UpdateView();
    page_stale_ = false;
    last_shown_ = Clock::now();
    // A page so long that showing it takes a while is shown less often, so that the run keeps
    // most of the time for itself.
    redraw_period_ = std::max<Clock::duration>(kRedrawPeriod, 3 * (last_shown_ - start));
  }

  TForm1& form_;
  std::string caption_;
  Clock::time_point last_shown_;
  Clock::duration redraw_period_ = kRedrawPeriod;
  bool page_stale_ = false;
  bool pass_over_credited_ = false;
};

// Counts the listed pages that a run has given a tail before (the part kept above the cut holds
// our credit comment), with a run that rewrites them in memory only. A page that cannot be read,
// or is not text, is not counted: the run proper reports it.
class CreditedPages : public rewrite::RunObserver {
 public:
  std::string Refuses(const rewrite::PageReport& report, const text::Lines& page) override {
    if (rewrite::KeptPartHasCredit(page, report.cut))
      ++count_;
    return std::string(kHasOurTail);
  }
  bool SkipsNonText(const rewrite::PageReport&) override { return true; }
  bool PageFailed(const rewrite::PageReport&, const platform::Error&) override { return true; }

  long count() const { return count_; }

 private:
  long count_ = 0;
};

long CountCreditedPages(const TForm1& form) {
  vcl::TStrings list = form.Memo2->Lines();
  vcl::TStrings page;
  CreditedPages credited;
  rewrite::RunOptions in_memory;
  in_memory.save = false;
  in_memory.jobs = std::clamp(platform::ProcessorsToRunOn().value_or(1), 1, kMaxCountingJobs);
  const platform::Status done = rewrite::ReplaceRun(
      {form.Edit1->Text(), list, page, form.Memo3->Lines()}, credited, in_memory);
  if (!done)
    vcl::RaiseFileError(done.error());
  return credited.count();
}

// Why a file a folder walk found is not a page to list ("" when it is one, or cannot be read:
// the run names that failure).
std::string NotTextPage(platform::PagePlaces& places, const platform::ListedFile& f,
                        std::string& bytes) {
  platform::Result<platform::Place> place = places.Below(f.root_folder, f.path);
  if (!place || !platform::ReadPlaced(place.value(), bytes, nullptr, platform::Reading::kTextOnly))
    return {};
  return std::string(text::NotTextReason(bytes));
}

// The files the list's lines lead to now, found as a case-insensitive file system finds them.
std::vector<std::string> ListedFiles(const vcl::TStrings& list) {
  std::vector<std::string> files;
  platform::FolderListings listings;
  for (int i = 0; i < list.Count(); ++i) {
    const std::string line(list.Get(i));
    if (line.empty())
      continue;
    platform::Result<std::string> found =
        platform::ResolveCaseInsensitive(line, text::LowerCase(line), &listings);
    if (found && !platform::LeadsToFolder(found.value()))
      files.push_back(found.value());
  }
  return files;
}

// Keeps the commands from starting again while one runs. A run holds the window's thread, so
// clicks made meanwhile wait in the event queue and would be replayed once it ends (a second
// "Replace String" would put a second tail on every page). They are handled before the
// controls come back, and fall on disabled controls.
class CommandsLocked {
 public:
  explicit CommandsLocked(TForm1& form) : form_(form) { SetEnabled(false); }
  ~CommandsLocked() {
    form_.Application().ProcessMessages();
    SetEnabled(true);
  }
  CommandsLocked(const CommandsLocked&) = delete;
  CommandsLocked& operator=(const CommandsLocked&) = delete;

 private:
  void SetEnabled(bool enabled) {
    for (vcl::TControl* c :
         std::initializer_list<vcl::TControl*>{form_.Button1, form_.Button2, form_.Button3,
                                               form_.Button4, form_.Button5, form_.Edit1})
      c->SetEnabled(enabled);
  }

  TForm1& form_;
};

}  // namespace

TForm1::TForm1(vcl::TApplication& application) : vcl::TForm(application) {
  SetCaption("Quillbrook");
  SetClientSize(760, 540);
  SetScrollRanges(321, 500);
  Position = vcl::TPosition::poDesktopCenter;
  SetColor(vcl::clBtnFace);
  SetFont(vcl::TFont{});
  SetHint("Основное поле приложения");
  SetShowHint(true);
  setWindowIcon(ProgramIcon());

  Memo1 = Make<vcl::TMemo>();
  Memo1->SetBounds(0, 0, 760, 193);
  Memo1->Align = vcl::alTop;
  Memo1->SetScrollBars(vcl::ssVertical);
  Memo1->TabOrder = 0;
  Memo1->SetHint("Вид текуще заменяемой страницы");

  Button1 = Make<vcl::TButton>();
  Button1->SetBounds(0, 200, 89, 25);
  Button1->TabOrder = 1;
  Button1->SetCaption("Replace String");
  Button1->SetFont(kButtonFont);
  Button1->SetHint("Начать замену");
  Button1->OnClick = Guarded([this] { Button1Click(); });

  Button2 = Make<vcl::TButton>();
  Button2->SetBounds(384, 200, 89, 25);
  Button2->TabOrder = 2;
  Button2->SetCaption("Exit");
  Button2->SetFont(kButtonFont);
  Button2->SetHint("Закрыть программу");
  Button2->OnClick = Guarded([this] { Button2Click(); });

  Button3 = Make<vcl::TButton>();
  Button3->SetBounds(96, 200, 89, 25);
  Button3->TabOrder = 3;
  Button3->SetCaption("Load File List");
  Button3->SetFont(kButtonFont);
  Button3->SetHint("Загрузить список файлов для изменения");
  Button3->OnClick = Guarded([this] { Button3Click(); });

  OpenDialog1 = new vcl::TOpenDialog(this, application.Dialogs(), this);
  OpenDialog1->Filter =
      "All supported formats    (*.*htm*)|*.*htm*|Text Files    (*.txt)|*.txt|All files    "
      "(*.*)|*.*";
  OpenDialog1->Options = {vcl::ofHideReadOnly, vcl::ofAllowMultiSelect, vcl::ofEnableSizing};

  Memo2 = Make<vcl::TMemo>();
  Memo2->SetBounds(0, 391, 760, 149);
  Memo2->Align = vcl::alBottom;
  Memo2->SetScrollBars(vcl::ssVertical);
  Memo2->TabOrder = 4;
  Memo2->SetHint("Список страниц для изменения");
  Memo2->OnDropFiles = [this](const std::vector<std::string>& files) {
    Guarded([&] { Memo2DropFiles(files); })();
  };

  Memo3 = Make<vcl::TMemo>();
  Memo3->SetBounds(0, 283, 760, 108);
  Memo3->Align = vcl::alBottom;
  Memo3->SetScrollBars(vcl::ssBoth);
  Memo3->TabOrder = 5;
  Memo3->SetHint("Текст на который будет производиться замена");

  Button4 = Make<vcl::TButton>();
  Button4->SetBounds(288, 200, 89, 25);
  Button4->TabOrder = 6;
  Button4->SetCaption("Load New String");
  Button4->SetFont(kButtonFont);
  Button4->SetHint("Загрузить текст для замены");
  Button4->OnClick = Guarded([this] { Button4Click(); });

  Button5 = Make<vcl::TButton>();
  Button5->SetBounds(192, 200, 89, 25);
  Button5->TabOrder = 7;
  Button5->SetCaption("File to Low.Case");
  Button5->SetFont(kButtonFont);
  Button5->SetHint("Перевести имена фаилов в нижний регистр для пущей уверенности соответствия");
  Button5->OnClick = Guarded([this] { Button5Click(); });

  Gauge1 = Make<vcl::TGauge>();
  Gauge1->SetBounds(0, 233, 760, 25);
  Gauge1->Align = vcl::alBottom;
  Gauge1->BackColor = vcl::clBlue;
  Gauge1->ForeColor = vcl::clNavy;
  Gauge1->SetFont(vcl::TFont{});
  Gauge1->SetProgress(0);
  Gauge1->SetHint("Прогресс замены текущей страницы");

  Timer1 = new vcl::TTimer(this);
  Timer1->SetInterval(1000);
  Timer1->OnTimer = Guarded([this] { Timer1Timer(); });
  Timer1->SetEnabled(true);

  Gauge2 = Make<vcl::TGauge>();
  Gauge2->SetBounds(0, 258, 760, 25);
  Gauge2->Align = vcl::alBottom;
  Gauge2->BackColor = vcl::clYellow;
  Gauge2->ForeColor = 54741;
  Gauge2->SetProgress(0);
  Gauge2->SetHint("Прогресс замены всех файлов");

  Edit1 = Make<vcl::TEdit>();
  Edit1->SetBounds(480, 200, 177, 21);
  Edit1->TabOrder = 8;
  Edit1->SetText(rewrite::kPlaceholderMarker);
  Edit1->SetHint(
      "Текст с которого будет начинаться замена (ВЕСЬ текст после данного и до </body> - тега "
      "будет УДАЛЕН и заменен на Ваш)");

  ApplyTabOrder();
  Realign();
}

std::string RunCaption(const std::string& path) {
  return "Quillbrook   - \"" + path + "\"  последняя удачно загруженная страница";
}

// "Replace String": the replace run over the file list. A marker left at the placeholder
// empties the list after two messages, and the run then finds no page.
void TForm1::Button1Click() {
  WindowRun run(*this);
  if (Edit1->Text() == rewrite::kPlaceholderMarker) {
    run.ShowAll();
    Application().ShowMessage(kForgotMarkerMessage);
    Application().ShowMessage(kListClearedMessage);
    Memo2->Lines().Clear();
  }
  Timer1->SetEnabled(false);
  CommandsLocked locked(*this);
  // Asked once, before any page is written.
  if (const long credited = CountCreditedPages(*this);
      credited > 0 &&
      !Application().AskYesNo(RewriteAgainQuestion(credited, Memo2->Lines().Count())))
    run.PassOverCredited();
  // The bars start from nothing, so that a run that stops shows how far it got, not what a run
  // before it reached.
  Gauge1->SetProgress(0);
  Gauge2->SetProgress(0);
  const std::unique_ptr<platform::ChangeRecorder> journal =
      Journal ? Journal("replace", Memo2->Lines()) : nullptr;
  rewrite::RunOptions options;
  options.recorder = journal.get();
  platform::PagePlaces places;
  AddWalkedPages(places);
  options.places = &places;
  try {
    // The failure that stops the run is shown in a box, as the file's error.
    const platform::Status done = rewrite::ReplaceRun(
        {Edit1->Text(), Memo2->Lines(), Memo1->Lines(), Memo3->Lines()}, run, options);
    if (!done)
      vcl::RaiseFileError(done.error());
  } catch (...) {
    run.ShowAll();
    throw;
  }
  Gauge1->SetProgress(100);
  Gauge2->SetProgress(100);
  Timer1->SetEnabled(true);
  run.ShowAll();
}

// "Exit".
void TForm1::Button2Click() {
  close();
}

// "Load File List": the chosen paths go after the last line of the list.
void TForm1::Button3Click() {
  if (!OpenDialog1->Execute())
    return;
  Memo2->Lines().AddStrings(OpenDialog1->Files());
  Memo2->UpdateView();
}

// "Load New String": the first chosen file becomes the replacement text.
void TForm1::Button4Click() {
  if (!OpenDialog1->Execute())
    return;
  Memo3->Lines().LoadFromFile(OpenDialog1->FileName);
  Memo3->UpdateView();
}

// "File to Low.Case".
void TForm1::Button5Click() {
  CommandsLocked locked(*this);
  // A file that cannot be renamed keeps its name, silently.
  {
    const std::unique_ptr<platform::ChangeRecorder> journal =
        Journal ? Journal("lowercase", Memo2->Lines()) : nullptr;
    (void)renames::LowercaseFileNames(vcl::LinesOf(Memo2->Lines()), journal.get(), WalkedRoots());
  }
  if (LowercaseFolder)
    OfferToLowercaseTheFolder();
}

// The pages' references to files that were not listed keep the files' old letter case. When
// some no longer match their file, the files and folders below the one that holds every listed
// page may be lowercased too, and the references mended.
void TForm1::OfferToLowercaseTheFolder() {
  const std::vector<std::string> pages = ListedFiles(Memo2->Lines());
  if (pages.empty())
    return;
  const std::string folder = platform::CommonFolder(pages);
  const long mismatches = runs::CaseMismatches(folder, pages);
  if (mismatches == 0 || !Application().AskYesNo(LowercaseFolderQuestion(mismatches, folder)))
    return;
  const FolderLowercasing done = LowercaseFolder(folder);
  if (done.errors.empty())
    Application().ShowMessage(LowercasedFolderReport(done));
  else
    Application().Dialogs().ErrorBox(Application().Title(), LowercasedFolderReport(done));
}

// Files dropped on the file list.
void TForm1::Memo2DropFiles(const std::vector<std::string>& files) {
  AddToFileList(files);
}

// The pages found go in first; then the files under a folder that are not text, left out, are
// named in one message, and a folder that could not be read in the error box. Links, temporary
// files and other names a folder walk passes over are left out silently.
void TForm1::AddToFileList(const std::vector<std::string>& paths) {
  const platform::Expansion found = platform::ExpandPaths(paths, platform::IsPageName);
  platform::PagePlaces places;
  std::string bytes;
  std::vector<std::string> not_text;
  for (const platform::ListedFile& f : found.files) {
    // A file named as it is goes in: the run says if it is not text.
    if (const std::string why = f.root.empty() ? "" : NotTextPage(places, f, bytes); !why.empty()) {
      not_text.push_back(f.path + ": " + why);
      continue;
    }
    Memo2->Lines().Add(f.path);
    if (f.root_folder)
      walked_from_[f.path] = f.root_folder;
    else
      walked_from_.erase(f.path);  // named as it is now
  }
  Memo2->UpdateView();
  if (!not_text.empty())
    Application().ShowMessage("Эти файлы не текстовые, в список они не добавлены:" +
                              Listed(not_text));
  for (const platform::Passed& p : found.passed) {
    if (p.failure)
      vcl::RaiseFileError({platform::Op::kOpen, p.path, 0, p.why, {}});
  }
}

void TForm1::AddWalkedPages(platform::PagePlaces& places) const {
  const vcl::TStrings& lines = Memo2->Lines();
  for (int i = 0; i < lines.Count(); ++i) {
    const auto walked = walked_from_.find(std::string(lines.Get(i)));
    if (walked != walked_from_.end())
      places.AddWalked(i, walked->second);
  }
}

std::vector<std::string> TForm1::WalkedRoots() const {
  const vcl::TStrings& lines = Memo2->Lines();
  std::vector<std::string> roots(static_cast<size_t>(lines.Count()));
  for (int i = 0; i < lines.Count(); ++i) {
    const auto walked = walked_from_.find(std::string(lines.Get(i)));
    if (walked != walked_from_.end())
      roots[static_cast<size_t>(i)] = walked->second->path();
  }
  return roots;
}

void TForm1::Timer1Timer() {
  SetCaption("Quillbrook  - \"" + std::to_string(Memo2->Lines().Count()) + "\" файлов загружено");
}
