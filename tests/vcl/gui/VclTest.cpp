// The Qt stand-ins on their own: the display of bytes, the text box's edits, the gauge, the
// filter, the boxes and the dialog as the Qt service builds them, and the timer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "DragAndDrop.h"
#include "EventCounter.h"
#include "TypeText.h"
#include "vcl/gui/Dialogs.h"
#include "vcl/gui/DisplayText.h"
#include "vcl/gui/ExtCtrls.h"
#include "vcl/gui/Gauges.h"
#include "vcl/gui/StdCtrls.h"

namespace {

TEST(DisplayTextTest, DecodesEachLineAsUtf8OrWindows1251) {
  struct Case {
    const char* name;
    std::string bytes;
    QString shown;
  };
  // A line that is not valid UTF-8 is read as Windows-1251 as a whole. In "truncated", 0xD0 begins
  // a two-byte character that never ends, so it shows as the letter Р; the overlong, surrogate and
  // above-U+10FFFF rows are sequences that UTF-8 forbids, and they fall back the same way. A CR LF
  // shows as a single newline.
  for (const Case& c : std::vector<Case>{
           {"ascii", "abc\r\ndef", QStringLiteral("abc\ndef")},
           {"utf-8", "Привет\r\n", QStringLiteral("Привет\n")},
           {"windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2", QStringLiteral("Привет")},
           {"both, line by line", "Жук\r\n\xC6\xF3\xEA\r\n", QStringLiteral("Жук\nЖук\n")},
           {"punctuation row", "\x80\x85\x88\x96\x97\x99\xA0\xA8\xB8\xB9",
            QStringLiteral("Ђ…€–—™\u00A0Ёё№")},
           {"unassigned 0x98", "a\x98", QStringLiteral("a\uFFFD")},
           {"overlong slash", "\xC0\xAF", QStringLiteral("АЇ")},
           {"surrogate", "\xED\xA0\x80", QStringLiteral("н\u00A0Ђ")},
           {"truncated", "x\xD0", QStringLiteral("xР")},
           {"above U+10FFFF", "\xF4\x90\x80\x80", QStringLiteral("фђЂЂ")},
           {"four bytes", "\xF0\x9F\x98\x80", QString::fromUtf8("\xF0\x9F\x98\x80")},
           {"empty lines", "\r\n\r\n", QStringLiteral("\n\n")},
       }) {
    EXPECT_EQ(vcl::DisplayText(c.bytes), c.shown) << c.name;
  }
}

TEST(DisplayTextTest, Windows1251CoversEveryByte) {
  std::string all;
  for (int b = 0; b < 256; ++b)
    all += static_cast<char>(b);
  // The bytes go in as one run, CR and LF among them, and must give exactly one character each;
  // the loops below rely on that to use the byte as the index.
  QString shown = vcl::DecodeCp1251(all);
  ASSERT_EQ(shown.size(), 256);
  for (int b = 0; b < 128; ++b)
    EXPECT_EQ(shown[b].unicode(), b);
  // The Russian letters А to я lie in the same order in both sets: 0xC0 gives U+0410 and 0xFF
  // gives U+044F.
  for (int b = 0xC0; b <= 0xFF; ++b)
    EXPECT_EQ(shown[b].unicode(), 0x0410 + b - 0xC0);
  std::set<char16_t> distinct;
  // These 64 bytes follow no formula, so only their being distinct is checked. The unassigned 0x98
  // is counted too: what stands for it must not be the character of another byte in this range.
  for (int b = 0x80; b < 0xC0; ++b)
    distinct.insert(shown[b].unicode());
  EXPECT_EQ(distinct.size(), 64u) << "every assigned byte has a character of its own";
}

// Edits made in the editor go into the lines as UTF-8; lines not touched keep their bytes.
class MemoEditTest : public testing::Test {
 protected:
  // Sets the lines and then the view, since a change to Lines() does not reach the editor until
  // UpdateView is called. It also wipes what an earlier case left in the memo.
  void Load(const std::string& bytes) {
    memo.Lines().SetText(bytes);
    memo.UpdateView();
  }
  // Puts the cursor `column` characters into a line, both counted from 0. The column must not pass
  // the line's end: moving right from there goes on into the next line.
  void Cursor(int block, int column) {
    QTextCursor c(memo.document()->findBlockByNumber(block));
    c.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, column);
    memo.setTextCursor(c);
  }
  vcl::TMemo memo{nullptr};
};

TEST_F(MemoEditTest, UntouchedLinesKeepTheirBytes) {
  // The first and last lines are "При" and "жук" in Windows-1251, the middle one is ASCII, and the
  // last has no line break. Bytes that turn into UTF-8 in a result thus show which line the memo
  // rewrote.
  const std::string cp1251 = "\xCF\xF0\xE8\r\nab\r\n\xE6\xF3\xEA";
  struct Case {
    const char* name;
    int block, column;
    std::function<void(vcl::TMemo&)> edit;
    std::string expected;
  };
  // Both helpers return a closure that holds its argument by value, because it runs in the loop
  // below, long after the helper has returned.
  auto type = [](QString s) { return [s](vcl::TMemo& m) { testing_support::TypeText(&m, s); }; };
  auto key = [](Qt::Key k) { return [k](vcl::TMemo& m) { QTest::keyClick(&m, k); }; };
  for (const Case& c : std::vector<Case>{
           {"typing in a middle line", 1, 2, type(QStringLiteral("Я")),
            "\xCF\xF0\xE8\r\nabЯ\r\n\xE6\xF3\xEA"},
           {"typing in a Windows-1251 line", 0, 1, type(QStringLiteral("x")),
            "Пxри\r\nab\r\n\xE6\xF3\xEA"},
           {"a new line in the middle", 1, 1, key(Qt::Key_Return),
            "\xCF\xF0\xE8\r\na\r\nb\r\n\xE6\xF3\xEA"},
           {"a new line at the end", 2, 3, key(Qt::Key_Return),
            "\xCF\xF0\xE8\r\nab\r\n\xE6\xF3\xEA\r\n"},
           {"a new line at the start", 0, 0, key(Qt::Key_Return),
            "\r\n\xCF\xF0\xE8\r\nab\r\n\xE6\xF3\xEA"},
           {"joining two lines", 2, 0, key(Qt::Key_Backspace), "\xCF\xF0\xE8\r\nabжук"},
           {"deleting a character", 1, 0, key(Qt::Key_Delete), "\xCF\xF0\xE8\r\nb\r\n\xE6\xF3\xEA"},
       }) {
    // The text comes first, as the cursor needs the new lines to exist. One memo serves all the
    // cases, so each starts again from the same bytes.
    Load(cp1251);
    Cursor(c.block, c.column);
    c.edit(memo);
    EXPECT_EQ(memo.Lines().Text(), c.expected) << c.name;
  }
}

TEST_F(MemoEditTest, DeletingASelectionAcrossLines) {
  Load("one\r\n\xE4\xE2\xE0\r\nthree\r\nfour\r\n");
  QTextCursor c(memo.document());
  // The first setPosition also moves the anchor there; the second, with KeepAnchor, stretches the
  // selection from it. The Windows-1251 line lies wholly inside and goes, and "on" and "ree"
  // become one line.
  c.setPosition(2);                                                    // "on|e"
  c.setPosition(memo.document()->findBlockByNumber(2).position() + 2,  // "th|ree"
                QTextCursor::KeepAnchor);
  memo.setTextCursor(c);
  QTest::keyClick(&memo, Qt::Key_Delete);
  EXPECT_EQ(memo.Lines().Text(), "onree\r\nfour\r\n");
  EXPECT_EQ(memo.Lines().Count(), 2);
}

TEST_F(MemoEditTest, PastingSeveralLinesIntoAnEmptyBox) {
  Load("");
  // The editor's newlines are stored as CR LF, and the last one must survive as the end of the
  // second line.
  memo.insertPlainText(QStringLiteral("a\nб\n"));
  EXPECT_EQ(memo.Lines().Text(), "a\r\nб\r\n");
  memo.selectAll();
  QTest::keyClick(&memo, Qt::Key_Delete);
  EXPECT_EQ(memo.Lines().Text(), "");
  // An emptied editor document still has one empty block, which must not be counted as a line.
  EXPECT_EQ(memo.Lines().Count(), 0);
}

TEST_F(MemoEditTest, ProgramChangesShowOnlyWhenAsked) {
  Load("a\r\n");
  // Adding to Lines() changes the stored text at once but not what the editor shows, so the two
  // differ here until UpdateView.
  memo.Lines().Add("b");
  EXPECT_EQ(memo.toPlainText(), QStringLiteral("a\n"));
  EXPECT_EQ(memo.Lines().Text(), "a\r\nb\r\n");
  memo.UpdateView();
  EXPECT_EQ(memo.toPlainText(), QStringLiteral("a\nb\n"));
}

// With OnDropFiles set, a memo takes the local files of a drag and hands their paths over as
// bytes; it copies or links, never moves (the source would delete the files). What is not a
// drag of local files is left to the editor, which inserts text.
TEST(MemoDropTest, HandsOverLocalFilesAndLeavesOtherDragsToTheEditor) {
  using testing_support::FileUrl;
  constexpr Qt::DropActions kAny = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
  enum Outcome {
    kFiles,    // taken as files, as `action`, and handed over as `files`
    kRefused,  // refused: the source keeps its files and the memo its text
    kEditor,   // left to the editor, which leaves `text` in the memo
  };
  // `action` and `files` are compared only for kFiles, while `text` is compared for each outcome:
  // a drop taken as files, or refused, must leave the memo empty.
  struct Case {
    const char* name;
    QList<QUrl> urls;
    QString drag_text;  // the drag's text/plain, if any
    Qt::DropActions offered;
    bool handler;  // OnDropFiles is set
    Outcome outcome;
    Qt::DropAction action;
    std::vector<std::string> files;
    std::string text;
  };
  const QUrl web("https://example.org/a.htm");
  // clang-format off
  const Case cases[] = {
      {"two files, one named in Windows-1251",
       {FileUrl("/site/a.htm"), FileUrl("/site/\xEC\xE8\xF0.htm")}, "", kAny, true,
       kFiles, Qt::CopyAction, {"/site/a.htm", "/site/\xEC\xE8\xF0.htm"}, ""},
      {"a file with a space and a percent sign",
       {QUrl::fromLocalFile("/my site/100%.html")}, "", kAny, true,
       kFiles, Qt::CopyAction, {"/my site/100%.html"}, ""},
      {"only a link offered", {FileUrl("/a.htm")}, "", Qt::LinkAction, true,
       kFiles, Qt::LinkAction, {"/a.htm"}, ""},
      {"a web address among files", {web, FileUrl("/b.htm")}, "", kAny, true,
       kFiles, Qt::CopyAction, {"/b.htm"}, ""},
      {"only a move offered", {FileUrl("/a.htm")}, "file:///a.htm", Qt::MoveAction, true,
       kRefused, Qt::IgnoreAction, {}, ""},
      {"only web addresses", {web}, "", kAny, true,
       kEditor, Qt::IgnoreAction, {}, "https://example.org/a.htm"},
      {"text", {}, "dropped text", kAny, true,
       kEditor, Qt::IgnoreAction, {}, "dropped text"},
      {"files on a memo without OnDropFiles", {FileUrl("/a.htm")}, "file:///a.htm", kAny, false,
       kEditor, Qt::IgnoreAction, {}, "file:///a.htm"},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Each case gets a memo of its own, so neither a handler nor inserted text carries over to the
    // next.
    vcl::TMemo memo(nullptr);
    memo.resize(200, 100);
    // Holds one entry per call of the handler, so the comparison below also fails when one drop is
    // handed over twice.
    std::vector<std::vector<std::string>> calls;
    if (c.handler)
      memo.OnDropFiles = [&](const std::vector<std::string>& files) { calls.push_back(files); };
    QMimeData data;
    // Only the formats a case names are set. A drag with addresses and no text still offers the
    // addresses as text, since QMimeData falls back on them; that is how the web address reaches
    // the editor.
    if (!c.urls.isEmpty())
      data.setUrls(c.urls);
    if (!c.drag_text.isEmpty())
      data.setText(c.drag_text);

    // The drag goes to the viewport, the child widget that receives a Qt scroll area's drag
    // events.
    const testing_support::DragAnswer answer =
        testing_support::DragAndDrop(memo.viewport(), data, c.offered);

    if (c.outcome == kFiles) {
      EXPECT_TRUE(answer.dropped) << c.name;
      EXPECT_EQ(answer.action, c.action) << c.name;
      EXPECT_EQ(calls, std::vector<std::vector<std::string>>{c.files}) << c.name;
    } else {
      EXPECT_TRUE(calls.empty()) << c.name;
    }
    // The drag must be turned down at each stage, not just at the drop. This case carries text as
    // well, which the editor could otherwise have inserted.
    if (c.outcome == kRefused) {
      EXPECT_FALSE(answer.entered || answer.moved || answer.dropped) << c.name;
    }
    EXPECT_EQ(memo.Lines().Text(), c.text) << c.name;
  }
}

TEST(EditTest, KeepsGivenBytesUntilTheUserTypes) {
  vcl::TEdit edit(nullptr);
  edit.SetText("\xD1\xF7\xE5\xF2");
  EXPECT_EQ(edit.Text(), "\xD1\xF7\xE5\xF2");
  EXPECT_EQ(edit.text(), QStringLiteral("Счет"));
  // Moves the cursor to the end without selecting, so that the typed letter is added to the text
  // and does not replace it. From then on the whole text is UTF-8, the four old letters included.
  edit.end(false);
  testing_support::TypeText(&edit, QStringLiteral("ы"));
  EXPECT_EQ(edit.Text(), "Счеты");
}

// The progress is kept within 0..MaxValue, and the whole percentage shown is rounded down.
TEST(GaugeTest, KeepsProgressWithinTheRangeAndShowsItsPercentage) {
  struct Case {
    int max, set, kept, percent;
  };
  for (const Case& c : std::vector<Case>{{100, 50, 50, 50},
                                         {100, 150, 100, 100},
                                         {100, -5, 0, 0},
                                         {100, 100, 100, 100},
                                         {100, 0, 0, 0},
                                         {200, 50, 50, 25},
                                         {200, 199, 199, 99},
                                         {200, 250, 200, 100},
                                         {0, 10, 0, 0}}) {
    vcl::TGauge gauge(nullptr);
    // The maximum is set before the progress, which is held against it: 150 of 100 is kept as 100.
    // For 199 of 200 the exact share is 99.5, shown as 99, so 100 appears only at the end. A
    // maximum of 0 must give 0 percent and not a division by zero.
    gauge.SetMaxValue(c.max);
    gauge.SetProgress(c.set);
    EXPECT_EQ(gauge.Progress(), c.kept) << c.set << " of " << c.max;
    EXPECT_EQ(gauge.PercentDone(), c.percent) << c.set << " of " << c.max;
  }
}

TEST(GaugeTest, RepaintsAtOnceOnlyWhenTheShownValueChanges) {
  QWidget window;
  vcl::TGauge gauge(&window);
  gauge.resize(100, 20);
  window.show();
  QApplication::processEvents();
  // Counting starts only after the window is shown and its events are handled, so the first paint
  // is not among the counts below.
  testing_support::EventCounter paints(&gauge, QEvent::Paint);
  gauge.SetRepaintInterval(std::chrono::nanoseconds(0));

  gauge.SetProgress(40);
  EXPECT_EQ(paints.count, 1) << "painted without the event loop";
  gauge.SetProgress(40);
  gauge.SetProgress(-3);
  EXPECT_EQ(paints.count, 2) << "40 again paints nothing; -3 shows 0";
  // Both are kept as 0, which is already on show, so neither paints.
  gauge.SetProgress(-1);
  gauge.SetProgress(0);
  EXPECT_EQ(paints.count, 2);

  // Right after a paint, a change waits for the next call after the interval, or for the
  // event loop, whichever comes first.
  gauge.SetRepaintInterval(std::chrono::hours(1));
  // With an interval of an hour neither change may paint at once. The event loop then paints the
  // two together, which makes one paint and not two.
  gauge.SetProgress(70);
  gauge.SetProgress(80);
  EXPECT_EQ(paints.count, 2);
  QApplication::processEvents();
  EXPECT_EQ(paints.count, 3);
  gauge.SetProgress(90);
  // Shortening the interval paints nothing by itself. The next SetProgress(90) does, although the
  // value is unchanged, because the gauge still shows 80.
  gauge.SetRepaintInterval(std::chrono::nanoseconds(0));
  EXPECT_EQ(paints.count, 3);
  gauge.SetProgress(90);
  EXPECT_EQ(paints.count, 4) << "the waiting change is painted at the next call";
  // grab() renders the gauge again, so it comes after the last count. Of the 100 columns 98 lie
  // inside the frame, and 98 * 90 / 100 rounds down to 88: columns 1 to 88 are filled, and 92 is
  // clear of the edge. Row 3 is near the top, away from the centred percentage.
  QImage shown = gauge.grab().toImage();
  EXPECT_EQ(shown.pixelColor(88, 3), shown.pixelColor(5, 3)) << "the bar shows 90";
  EXPECT_NE(shown.pixelColor(92, 3), shown.pixelColor(5, 3)) << "the bar shows 90";
}

// The bar in a black frame, its filled part in ForeColor and the rest in BackColor, and the
// percentage over it in the inverse of whichever of the two lies beneath each of its pixels.
struct PaintedGauge {
  int progress;
  bool text_over_filled, text_over_rest;  // where the centred percentage falls
};

// GoogleTest finds this by the argument's type, so it must stay in the same namespace as
// PaintedGauge. Without it a failure would show the parameter as raw bytes.
void PrintTo(const PaintedGauge& c, std::ostream* os) {
  *os << c.progress << "%";
}

class GaugePaintTest : public testing::TestWithParam<PaintedGauge> {};

TEST_P(GaugePaintTest, FrameBarsAndInvertedPercentage) {
  const PaintedGauge& c = GetParam();
  const QColor navy(0, 0, 128), yellow(255, 255, 0);
  auto inverse = [](const QColor& q) {
    return QColor(255 - q.red(), 255 - q.green(), 255 - q.blue());
  };
  // The sum of the differences in red, green and blue. It is 0 only for equal colours, as alpha is
  // left out.
  auto distance = [](QRgb a, const QColor& b) {
    return std::abs(qRed(a) - b.red()) + std::abs(qGreen(a) - b.green()) +
           std::abs(qBlue(a) - b.blue());
  };
  vcl::TGauge gauge(nullptr);
  gauge.resize(200, 25);
  gauge.BackColor = vcl::clYellow;
  gauge.ForeColor = vcl::clNavy;
  gauge.SetProgress(c.progress);
  const QImage image = gauge.grab().toImage();

  // The outermost row or column on each of the four sides must be black. An ASSERT stops at the
  // first wrong pixel, where an EXPECT would report hundreds.
  for (int x = 0; x < 200; ++x)
    ASSERT_TRUE(image.pixelColor(x, 0) == Qt::black && image.pixelColor(x, 24) == Qt::black) << x;
  for (int y = 0; y < 25; ++y)
    ASSERT_TRUE(image.pixelColor(0, y) == Qt::black && image.pixelColor(199, y) == Qt::black) << y;

  // Inside the frame every pixel is the colour beneath, the text's colour, or (at the smoothed
  // edges of the letters) between the two. Most are the colour beneath; some are the text's.
  const int filled_end = 1 + 198 * c.progress / 100;
  // Index 0 is the filled part and index 1 the rest. At 50 percent filled_end is 1 + 99 = 100, so
  // columns 1 to 99 are filled and 100 to 198 are not.
  int text[2] = {0, 0}, plain[2] = {0, 0}, area[2] = {0, 0};
  for (int y = 1; y < 24; ++y) {
    for (int x = 1; x < 199; ++x) {
      const int part = x < filled_end ? 0 : 1;
      const QColor beneath = part == 0 ? navy : yellow;
      const QRgb p = image.pixel(x, y);
      // A colour between two others has distances to them that add up to the distance between the
      // two, which is 511 for navy and its inverse; a colour outside that range adds up to more.
      // Each level outside counts twice, so the 6 allows three levels in total for rounding.
      ASSERT_LE(distance(p, beneath) + distance(p, inverse(beneath)),
                distance(beneath.rgb(), inverse(beneath)) + 6)
          << "at " << x << "," << y;
      ++area[part];
      plain[part] += distance(p, beneath) == 0;
      // A smoothed pixel counts as text when it is nearer to the text's colour than to the one
      // beneath.
      text[part] += distance(p, inverse(beneath)) < distance(p, beneath);
    }
  }
  for (int part : {0, 1}) {
    SCOPED_TRACE(part == 0 ? "filled part" : "the rest");
    // At 0 and at 100 percent one part has no pixels, and the check then holds as 0 >= 0.
    EXPECT_GE(plain[part] * 2, area[part]);
    if (part == 0 ? c.text_over_filled : c.text_over_rest) {
      EXPECT_GT(text[part], 5);
    } else {
      EXPECT_EQ(text[part], 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Progress, GaugePaintTest,
                         testing::Values(PaintedGauge{0, false, true}, PaintedGauge{50, true, true},
                                         PaintedGauge{100, true, false}),
                         [](const auto& instance) {
                           // GoogleTest takes only letters, digits and underscores in a test's
                           // name, and the names must differ, so this is the bare number without
                           // the percent sign that PrintTo adds.
                           return std::to_string(instance.param.progress);
                         });

TEST(FilterTest, SplitsIntoTextAndPattern) {
  // Texts and patterns alternate between the bars. A semicolon separates masks within one pattern
  // and does not split the entry.
  EXPECT_EQ(vcl::ParseFilter("A (*.a)|*.a|B|*.b;*.c"),
            (std::vector<vcl::TFilterEntry>{{"A (*.a)", "*.a"}, {"B", "*.b;*.c"}}));
  EXPECT_EQ(vcl::ParseFilter(""), std::vector<vcl::TFilterEntry>{});
  // A text at the end with no pattern after it is dropped, and the pairs before it are kept.
  EXPECT_EQ(vcl::ParseFilter("odd|*.x|left over"),
            (std::vector<vcl::TFilterEntry>{{"odd", "*.x"}}));
}

TEST(QtDialogServiceTest, BoxesHaveTheTitleOneOkButtonAndTheRightIcon) {
  for (bool error : {false, true}) {
    auto box = vcl::TQtDialogService::BuildBox("Quillbrook", "Stream write error.", error);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Quillbrook"));
    EXPECT_EQ(box->text(), QStringLiteral("Stream write error."));
    EXPECT_EQ(box->icon(), error ? QMessageBox::Critical : QMessageBox::NoIcon);
    // An ASSERT, because the next line reads the first button and must not run on an empty list.
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons()[0]->text(), QStringLiteral("OK"));
    EXPECT_EQ(box->parentWidget(), nullptr) << "centred on the screen, not on the window";
  }
}

TEST(QtDialogServiceTest, QuestionHasYesAndNoWithNoAsTheDefault) {
  auto box = vcl::TQtDialogService::BuildQuestion("Quillbrook", "Переписать?");
  EXPECT_EQ(box->windowTitle(), QStringLiteral("Quillbrook"));
  EXPECT_EQ(box->text(), QStringLiteral("Переписать?"));
  EXPECT_EQ(box->icon(), QMessageBox::Question);
  EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
  // With "No" as the default button, a plain Enter does not agree to the question.
  EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
  EXPECT_EQ(box->escapeButton(), box->button(QMessageBox::No)) << "closing the box is \"No\"";
  EXPECT_EQ(box->parentWidget(), nullptr);
}

TEST(QtDialogServiceTest, OpenDialogOffersTheFilterAndRemembersTheChoice) {
  vcl::TOpenRequest request;
  request.filters = vcl::ParseFilter(
      "All supported formats    (*.*htm*)|*.*htm*|Text Files    (*.txt)|*.txt|All files    "
      "(*.*)|*.*");
  // The index counts from 1, as in Delphi, so 2 picks the text files and not "All files".
  request.filter_index = 2;
  request.file_name = "/tmp/last.txt";
  request.options = {vcl::ofHideReadOnly, vcl::ofAllowMultiSelect, vcl::ofEnableSizing};
  auto dialog = vcl::TQtDialogService::BuildOpenDialog(request);
  // Qt's dialog shows each text with its runs of spaces made single.
  EXPECT_EQ(dialog->nameFilters(),
            (QStringList{QStringLiteral("All supported formats (*.*htm*)"),
                         QStringLiteral("Text Files (*.txt)"), QStringLiteral("All files (*.*)")}));
  EXPECT_EQ(dialog->selectedNameFilter(), QStringLiteral("Text Files (*.txt)"));
  EXPECT_EQ(dialog->selectedFiles(), QStringList{QStringLiteral("/tmp/last.txt")});
  EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
  EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
  EXPECT_TRUE(dialog->isSizeGripEnabled());

  // Without ofAllowMultiSelect the dialog takes a single file, which must still exist.
  request.options = {};
  EXPECT_EQ(vcl::TQtDialogService::BuildOpenDialog(request)->fileMode(), QFileDialog::ExistingFile);
}

TEST(TimerTest, TicksWhileEnabled) {
  vcl::TTimer timer(nullptr);
  timer.SetInterval(20);
  int ticks = 0;
  timer.OnTimer = [&] { ++ticks; };
  // qWaitFor runs the event loop, without which the timer could not fire, and gives up after two
  // seconds. Two ticks show that it repeats, and that it is enabled from the start.
  ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= 2; }, 2000));
  timer.SetEnabled(false);
  const int stopped_at = ticks;
  // Five intervals long, so a timer that was still running would have ticked by then.
  QTest::qWait(100);
  EXPECT_EQ(ticks, stopped_at);
}

}  // namespace
