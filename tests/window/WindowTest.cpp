// The main window on the offscreen platform: its layout, texts, timer, commands and dialogs.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>
#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolTip>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "CliRun.h"
#include "DragAndDrop.h"
#include "EventCounter.h"
#include "ScriptedDialogs.h"
#include "TempDir.h"
#include "TestHelpers.h"
#include "TypeText.h"
#include "journal/Journal.h"
#include "platform/TestPause.h"
#include "text/Ascii.h"
#include "vcl/core/Classes.h"
#include "vcl/gui/DisplayText.h"
#include "window/Percent.h"
#include "window/Unit1.h"

namespace {

using testing_support::EventCounter;
using testing_support::kExpectedTail;
using testing_support::ReadFile;
using testing_support::ScriptedDialogs;
using testing_support::TempDir;

// The exact caption the timer sets for an empty list. The two spaces before the dash and the
// quotes round the number are part of the text compared.
const std::string kCountCaption0 = "Quillbrook  - \"0\" файлов загружено";

// Each test gets a fresh window, shown and laid out, whose dialogs are answered by `dialogs_`. A
// test scripts its answers before it clicks, because the boxes are answered synchronously inside
// the click.
class WindowTest : public testing::Test {
 protected:
  // The title is set before the form is built. The events are then handled once, so that showing
  // and layout are done before a test measures anything. This takes far less than the timer's
  // second, so a test normally starts with the caption still untouched.
  void SetUp() override {
    app_.SetTitle("Quillbrook");
    form_ = std::make_unique<TForm1>(app_);
    form_->show();
    QApplication::processEvents();
  }

  TForm1& form() { return *form_; }
  // What the widget displays, in UTF-8 with "\n" between lines. `Lines().Text()` holds the stored
  // bytes with "\r\n", so many tests compare both to catch a view that was not brought up to date.
  std::string Shown(vcl::TMemo* memo) { return memo->toPlainText().toStdString(); }
  // Appends to the list and does not clear it first: a test that lists pages a second time must
  // empty `Memo2` itself. The view is updated once, after the last path.
  void SetList(const std::vector<std::string>& paths) {
    for (const std::string& p : paths)
      form().Memo2->Lines().Add(p);
    form().Memo2->UpdateView();
  }

  // The order of these members matters. `app_` is constructed from `dialogs_` and the form from
  // `app_`, so each must be declared after the one it needs. Destruction runs backwards, which
  // takes the form away first.
  ScriptedDialogs dialogs_;
  vcl::TApplication app_{dialogs_};
  std::unique_ptr<TForm1> form_;
};

// The window's controls as it is designed: bounds in the client area of 760 x 540, docking,
// place in the Tab order, what each shows at the start and its hint.
struct ControlSpec {
  const char* name;
  // A function instead of a pointer to member, because the controls have different types and one
  // table has to hold them all.
  vcl::TControl* (*of)(TForm1&);
  QRect bounds;
  vcl::TAlign align;
  int tab_order;     // -1: the Tab key passes it by
  // An empty string and nullptr differ here: "" is checked as an empty text, while nullptr skips
  // the check, since `ShownText` reports a failure for a control such as a gauge.
  const char* text;  // a button's caption, the field's or the box's text; nullptr: none
  const char* hint;
};

// Instantiated once per member pointer, it gives functions of one common signature, and the return
// converts the concrete control to `vcl::TControl*`.
template <auto Member>
vcl::TControl* Of(TForm1& form) {
  return form.*Member;
}

// clang-format off
const ControlSpec kControls[] = {
    {"Memo1",   Of<&TForm1::Memo1>,   {0, 0, 760, 193},    vcl::alTop,    0, "",
     "Вид текуще заменяемой страницы"},
    {"Button1", Of<&TForm1::Button1>, {0, 200, 89, 25},    vcl::alNone,   1, "Replace String",
     "Начать замену"},
    {"Button2", Of<&TForm1::Button2>, {384, 200, 89, 25},  vcl::alNone,   2, "Exit",
     "Закрыть программу"},
    {"Button3", Of<&TForm1::Button3>, {96, 200, 89, 25},   vcl::alNone,   3, "Load File List",
     "Загрузить список файлов для изменения"},
    {"Memo2",   Of<&TForm1::Memo2>,   {0, 391, 760, 149},  vcl::alBottom, 4, "",
     "Список страниц для изменения"},
    {"Memo3",   Of<&TForm1::Memo3>,   {0, 283, 760, 108},  vcl::alBottom, 5, "",
     "Текст на который будет производиться замена"},
    {"Button4", Of<&TForm1::Button4>, {288, 200, 89, 25},  vcl::alNone,   6, "Load New String",
     "Загрузить текст для замены"},
    {"Button5", Of<&TForm1::Button5>, {192, 200, 89, 25},  vcl::alNone,   7, "File to Low.Case",
     "Перевести имена фаилов в нижний регистр для пущей уверенности соответствия"},
    {"Gauge1",  Of<&TForm1::Gauge1>,  {0, 233, 760, 25},   vcl::alBottom, -1, nullptr,
     "Прогресс замены текущей страницы"},
    {"Gauge2",  Of<&TForm1::Gauge2>,  {0, 258, 760, 25},   vcl::alBottom, -1, nullptr,
     "Прогресс замены всех файлов"},
    {"Edit1",   Of<&TForm1::Edit1>,   {480, 200, 177, 21}, vcl::alNone,   8,
     "<!--begin of counter-->",
     "Текст с которого будет начинаться замена (ВЕСЬ текст после данного и до </body> - тега "
     "будет УДАЛЕН и заменен на Ваш)"},
};
// clang-format on

const ControlSpec& Spec(std::string_view name) {
  // A linear search by name. A misspelt name throws and so fails the test at once, instead of
  // comparing against some other control's values.
  for (const ControlSpec& c : kControls) {
    if (name == c.name)
      return c;
  }
  throw std::logic_error("no control " + std::string(name));
}

// Where a control belongs in a client area of another size: the docked ones keep their height
// and their distance from their edge and take the whole width; the others stay put.
QRect BoundsIn(const ControlSpec& c, int width, int height) {
  if (c.align == vcl::alTop)
    return {0, c.bounds.top(), width, c.bounds.height()};
  // The distance from the bottom edge is taken from the designed height of 540. `Memo2` starts at
  // 391, which is 149 above the bottom, so in a client area 700 high it starts at 700 - 149 = 551.
  // `Gauge1`, at 233, moves to 700 - 307 = 393.
  if (c.align == vcl::alBottom)
    return {0, height - (540 - c.bounds.top()), width, c.bounds.height()};
  return c.bounds;
}

// Uses EXPECT, so one call reports every misplaced control with its name and the size of the
// client area, and does not stop at the first.
void ExpectLayout(TForm1& f, int width, int height) {
  for (const ControlSpec& spec : kControls) {
    vcl::TControl* c = spec.of(f);
    EXPECT_EQ(QRect(c->Left(), c->Top(), c->Width(), c->Height()), BoundsIn(spec, width, height))
        << spec.name << " in a client area of " << width << " x " << height;
  }
}

// The text a control shows and holds: both the widget's and our bytes.
std::string ShownText(vcl::TControl* c) {
  // The casts find out the kind of control. For a button the widget's caption is the one text
  // compared; for the field and the boxes the stored text is returned, after a check that the
  // widget shows the same.
  if (auto* button = dynamic_cast<vcl::TButton*>(c))
    return button->text().toStdString();
  if (auto* edit = dynamic_cast<vcl::TEdit*>(c)) {
    EXPECT_EQ(edit->text().toStdString(), edit->Text());
    return edit->Text();
  }
  if (auto* memo = dynamic_cast<vcl::TMemo*>(c)) {
    // The stored bytes have "\r\n" line ends and may not be UTF-8, so they go through
    // `vcl::DisplayText` before they are compared with the widget's text.
    EXPECT_EQ(memo->toPlainText(), vcl::DisplayText(memo->Lines().Text()));
    return memo->Lines().Text();
  }
  ADD_FAILURE() << "a control without a text";
  return {};
}

TEST_F(WindowTest, ControlsSitWhereTheLayoutPutsThem) {
  EXPECT_EQ(form().ClientWidth(), 760);
  EXPECT_EQ(form().ClientHeight(), 540);
  ExpectLayout(form(), 760, 540);
}

TEST_F(WindowTest, DockedControlsFollowTheirEdgesOnResize) {
  // The docked controls should take the new width and keep to their edges, while the buttons and
  // the field stay at their designed places.
  form().resize(900, 700);
  QApplication::processEvents();
  EXPECT_FALSE(form().horizontalScrollBar()->isVisible());
  ExpectLayout(form(), 900, 700);

  // Below the scroll ranges the client area keeps 321 x 500 and scrolls.
  form().resize(300, 400);
  QApplication::processEvents();
  EXPECT_TRUE(form().horizontalScrollBar()->isVisible());
  EXPECT_TRUE(form().verticalScrollBar()->isVisible());
  // The window is now smaller than its content, so the layout is checked against the client
  // widget's own size of 321 x 500 and not against the 300 x 400 of the window. At that height
  // `Gauge1` starts at 500 - 307 = 193, exactly where `Memo1` ends.
  EXPECT_EQ(form().Client()->size(), QSize(321, 500));
  ExpectLayout(form(), 321, 500);

  // Going back to the designed size shows that neither the growth nor the scrolling left a lasting
  // shift in the docked controls.
  form().resize(760, 540);
  QApplication::processEvents();
  EXPECT_FALSE(form().verticalScrollBar()->isVisible());
  ExpectLayout(form(), 760, 540);
}

TEST_F(WindowTest, CaptionsHintsAndTexts) {
  EXPECT_EQ(form().Caption(), "Quillbrook");
  EXPECT_EQ(form().windowTitle(), QStringLiteral("Quillbrook"));
  EXPECT_EQ(form().Client()->toolTip(), QStringLiteral("Основное поле приложения"));
  for (const ControlSpec& spec : kControls) {
    vcl::TControl* c = spec.of(form());
    EXPECT_EQ(c->Widget().toolTip().toStdString(), spec.hint) << spec.name;
    if (spec.text) {
      EXPECT_EQ(ShownText(c), spec.text) << spec.name;
    }
  }
}

TEST_F(WindowTest, HoveringAButtonShowsItsHint) {
  QPoint at(10, 10);
  // The tooltip event is sent by hand, so the test need not wait for the hover delay or move a
  // real pointer. The global position is where Qt is asked to place the tip.
  QHelpEvent event(QEvent::ToolTip, at, form().Button2->mapToGlobal(at));
  QApplication::sendEvent(form().Button2, &event);
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text().toStdString(), Spec("Button2").hint);
  // The tooltip belongs to the whole process and not to this window, so it is dismissed before the
  // next test builds another form.
  QToolTip::hideText();
}

TEST_F(WindowTest, ColoursFontsScrollBarsAndIcon) {
  EXPECT_EQ(form().Gauge1->BackColor, vcl::clBlue);
  EXPECT_EQ(form().Gauge1->ForeColor, vcl::clNavy);
  EXPECT_EQ(form().Gauge2->BackColor, vcl::clYellow);
  EXPECT_EQ(vcl::ToQColor(form().Gauge2->ForeColor), QColor(213, 213, 0));
  EXPECT_EQ(form().Gauge1->Progress(), 0);
  EXPECT_EQ(form().Gauge2->Progress(), 0);
  for (QWidget* w :
       std::vector<QWidget*>{form().Memo1, form().Edit1, form().Gauge1, form().Gauge2}) {
    // `QFont::family` gives the family that was asked for, not the one font matching found, so
    // this holds on a machine without that font too.
    EXPECT_EQ(w->font().family(), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(w->font().pixelSize(), 11);
  }
  // The buttons' captions have a font of their own, that fits them.
  EXPECT_EQ(form().Button1->font().family(), QStringLiteral("DejaVu Sans"));
  EXPECT_EQ(form().Button1->font().pixelSize(), 9);
  EXPECT_EQ(form().Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(form().Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(form().Memo2->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(form().Memo3->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(form().Memo3->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(form().Memo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);

  // Both sizes must be in the icon itself. Had it just one of them, Qt would have to scale that
  // one for the other use.
  QList<QSize> sizes = form().windowIcon().availableSizes();
  EXPECT_TRUE(sizes.contains(QSize(32, 32)));
  EXPECT_TRUE(sizes.contains(QSize(16, 16)));
}

// The size a button needs for its caption in its font, as the style lays a button out: the
// caption's width and height with the button's frame and margins around them.
QSize NeededFor(vcl::TButton* button) {
  QStyleOptionButton option;
  // `initFrom` takes over the button's state, palette and font metrics, so the style computes with
  // the same values it uses to draw this button.
  option.initFrom(button);
  option.text = button->text();
  const QFontMetrics metrics(button->font());
  const QSize caption(metrics.horizontalAdvance(button->text()), metrics.height());
  return button->style()->sizeFromContents(QStyle::CT_PushButton, &option, caption, button);
}

TEST_F(WindowTest, ButtonCaptionsFitTheirButtons) {
  for (vcl::TButton* b :
       {form().Button1, form().Button2, form().Button3, form().Button4, form().Button5}) {
    // A caption that fits exactly passes. The failure text names the font and its size, because
    // the result depends on the fonts installed where the test runs.
    const QSize needed = NeededFor(b);
    EXPECT_LE(needed.width(), b->width())
        << b->text().toStdString() << " in " << b->font().family().toStdString() << " "
        << b->font().pixelSize() << "px";
    EXPECT_LE(needed.height(), b->height()) << b->text().toStdString();
  }
}

TEST_F(WindowTest, TabKeyVisitsTheControlsInTabOrder) {
  std::vector<const ControlSpec*> order;
  for (const ControlSpec& spec : kControls) {
    // The gauges have -1 and stay out, which leaves nine controls to visit, from `Memo1` at 0 to
    // `Edit1` at 8.
    if (spec.tab_order >= 0)
      order.push_back(&spec);
  }
  // Sorted by the Tab position, so the walk does not depend on the order of the rows in the table.
  std::sort(order.begin(), order.end(),
            [](const ControlSpec* a, const ControlSpec* b) { return a->tab_order < b->tab_order; });
  // Qt reports a focus widget just for the active window, so the window is activated before the
  // first control gets the focus.
  form().activateWindow();
  order.front()->of(form())->Widget().setFocus();
  // Round the window once, back to where it started.
  for (size_t k = 1; k <= order.size(); ++k) {
    // The modulo closes the circle: with nine controls, k = 9 gives index 0, so the Tab pressed in
    // `Edit1` must lead back to `Memo1`.
    const ControlSpec& next = *order[k % order.size()];
    // The key goes to whichever control has the focus now, not to the one expected. It also shows
    // that a memo passes Tab on to the next control and does not insert it as text.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), &next.of(form())->Widget())
        << "expected " << next.name << " after " << order[k - 1]->name;
  }
}

TEST_F(WindowTest, WindowIsCentredOnTheDesktop) {
  // Measured against the whole screen, not the part left free by panels. One pixel of difference
  // is allowed, since centring an odd remainder has to round.
  QRect desktop = form().screen()->geometry();
  EXPECT_LE(std::abs(form().geometry().center().x() - desktop.center().x()), 1);
  EXPECT_LE(std::abs(form().geometry().center().y() - desktop.center().y()), 1);
}

TEST_F(WindowTest, TimerShowsTheListedFileCount) {
  EXPECT_TRUE(form().Timer1->Enabled());
  EXPECT_EQ(form().Timer1->Interval(), 1000);
  // The first tick comes about a second after the start.
  ASSERT_TRUE(QTest::qWaitFor([&] { return form().Caption() != "Quillbrook"; }, 3000));
  EXPECT_EQ(form().Caption(), kCountCaption0);
  EXPECT_EQ(form().windowTitle().toStdString(), kCountCaption0);

  // The lines are set without updating the view, and the timer's handler is called directly to
  // save another second's wait. The count comes from the stored lines: three paths, with the last
  // line end not counted as a fourth line.
  form().Memo2->Lines().SetText("/a.htm\r\n/b.htm\r\n/c.htm\r\n");
  form().Timer1Timer();
  EXPECT_EQ(form().Caption(), "Quillbrook  - \"3\" файлов загружено");
}

// `Edit1` is left with its starting text, and that is what leads the click into this path. A test
// that wants a real run has to set another marker first.
TEST_F(WindowTest, PlaceholderMarkerEmptiesTheListAfterTwoMessages) {
  TempDir dir;
  std::string page = dir.Write("a.htm", "<html><body>x</body></html>");
  SetList({page, page});
  // At each message the list is still whole and the timer not yet stopped.
  std::vector<int> listed_at_box;
  std::vector<bool> timer_at_box;
  // Called while the click is still being handled, so it sees the window between the two messages,
  // which no check after the click could do.
  dialogs_.on_box = [&](const ScriptedDialogs::Box&) {
    listed_at_box.push_back(form().Memo2->Lines().Count());
    timer_at_box.push_back(form().Timer1->Enabled());
  };

  QTest::mouseClick(form().Button1, Qt::LeftButton);

  ASSERT_EQ(dialogs_.boxes.size(), 2u);
  EXPECT_FALSE(dialogs_.boxes[0].error);
  EXPECT_EQ(dialogs_.boxes[0].title, "Quillbrook");
  EXPECT_EQ(dialogs_.boxes[0].text, "Вы забыли изменить текст для поиска!!!");
  EXPECT_EQ(dialogs_.boxes[1].text, "Список файлов будет очищен.");
  EXPECT_EQ(listed_at_box, (std::vector<int>{2, 2}));
  EXPECT_EQ(timer_at_box, (std::vector<bool>{true, true}));
  EXPECT_EQ(form().Memo2->Lines().Count(), 0);
  EXPECT_EQ(Shown(form().Memo2), "");
  // Both bars end full although no page was processed. The last check confirms that the page on
  // disk was not written.
  EXPECT_EQ(form().Gauge1->Progress(), 100);
  EXPECT_EQ(form().Gauge2->Progress(), 100);
  EXPECT_TRUE(form().Timer1->Enabled());
  EXPECT_EQ(ReadFile(page), "<html><body>x</body></html>");
}

TEST_F(WindowTest, ReplaceRunRewritesTheListedPages) {
  TempDir dir;
  // Four lines each, so the page bar steps 0, 25, 50, 75 on each page.
  const std::string body =
      "<html>\r\n<a href=\"Pics/X.GIF\">\r\n<p>Keep</p>\r\n<p>x</p></body>\r\n";
  dir.Write("Site/Index.HTM", body);
  dir.Write("Site/About.htm", body);
  SetList({dir / "Site/Index.HTM", dir / "Site/About.htm"});
  // Neither page contains this marker, so the new text goes in just before `</body>` and nothing
  // of the page's own content is cut out.
  form().Edit1->SetText("<!--counter-->");
  form().Memo3->Lines().SetText("<p>new</p>");
  form().Memo3->UpdateView();
  QApplication::processEvents();

  // The counters are set up after the pending events have been handled, so the paints and title
  // changes from opening the window are not counted.
  EventCounter gauge_paints(form().Gauge1, QEvent::Paint);
  EventCounter title_changes(&form(), QEvent::WindowTitleChange);
  QTest::mouseClick(form().Button1, Qt::LeftButton);

  // The reference in the link is lowercased while the word "Keep" in the text stays as it is. The
  // text from `Memo3` follows the page's last line, and the tail takes the place of `</body>`.
  const std::string expected =
      "<html>\r\n<a href=\"pics/x.gif\">\r\n<p>Keep</p>\r\n<p>x</p>\r\n<p>new</p>\r\n" +
      kExpectedTail;
  // The pages are read back under their original names: a replace run lowercases the paths in the
  // list and in the caption, but does not rename the files.
  EXPECT_EQ(ReadFile(dir / "Site/Index.HTM"), expected);
  EXPECT_EQ(ReadFile(dir / "Site/About.htm"), expected);
  EXPECT_TRUE(dialogs_.boxes.empty());
  EXPECT_EQ(form().Gauge1->Progress(), 100);
  EXPECT_EQ(form().Gauge2->Progress(), 100);
  const std::string last = text::LowerCase(dir / "Site/About.htm");
  EXPECT_EQ(form().Caption(), RunCaption(last));
  EXPECT_EQ(form().Memo2->Lines().Text(),
            text::LowerCase(dir / "Site/Index.HTM") + "\r\n" + last + "\r\n");
  EXPECT_EQ(Shown(form().Memo2), text::LowerCase(dir / "Site/Index.HTM") + "\n" + last + "\n");
  EXPECT_EQ(form().Memo1->Lines().Text(), expected);
  EXPECT_EQ(form().Memo1->toPlainText(), vcl::DisplayText(expected));
  EXPECT_TRUE(form().Timer1->Enabled());

  // Painted in the middle of the run, and never more often than the value changed: 25 50 75,
  // 0 25 50 75, 100.
  EXPECT_GE(gauge_paints.count, 1);
  // The bound is the sum of those steps: 3 on the first page, where the bar already stands at 0,
  // then 4 on the second, then 1 for the final 100, which makes 8.
  EXPECT_LE(gauge_paints.count, 8);
  QApplication::processEvents();
  // The point lies near the right end, just inside the border, so it has the navy of the filled
  // part when the bar is full and the background colour otherwise.
  EXPECT_EQ(form().Gauge1->grab().toImage().pixelColor(form().Gauge1->width() - 3, 3),
            QColor(0, 0, 128))
      << "the bar is shown full once the window handles events again";
  // One caption per page, however many lines it has.
  EXPECT_EQ(title_changes.count, 2);
}

TEST_F(WindowTest, PageViewIsRedrawnNowAndThenNotPerPage) {
  TempDir dir;
  std::vector<std::string> pages;
  for (int k = 0; k < 300; ++k)
    pages.push_back(dir.Write(std::string("p").append(std::to_string(k)) + ".htm",
                              "<html>\r\n<p>" + std::to_string(k) + "</p>\r\n</body></html>\r\n"));
  SetList(pages);
  form().Edit1->SetText("<!--counter-->");
  QApplication::processEvents();

  EventCounter view_paints(form().Memo1->viewport(), QEvent::Paint);
  auto start = std::chrono::steady_clock::now();
  form().Button1Click();
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - start)
                     .count();

  EXPECT_GE(view_paints.count, 1);
  EXPECT_LE(view_paints.count, elapsed / 50 + 2) << "after " << elapsed << " ms";
  EXPECT_EQ(form().Memo1->Lines().Text(), ReadFile(pages.back()));
  EXPECT_EQ(form().Memo1->toPlainText(), vcl::DisplayText(ReadFile(pages.back())));
}

// A run holds the window's thread, so a click made meanwhile waits in the event queue. It must
// not start a second run once the first ends (every page would get a second tail).
TEST_F(WindowTest, AClickQueuedDuringARunDoesNotStartASecondRun) {
  TempDir dir;
  const std::string page = dir.Write("Page.htm", "<p>x</p></body>");
  SetList({page});
  form().Edit1->SetText("<!--counter-->");
  QApplication::processEvents();
  // The clicks are queued before the run starts, to stand for clicks made while it holds the
  // thread. `Button5` is included because a replayed click there would rename the page instead of
  // giving it another tail.
  for (vcl::TButton* button : {form().Button1, form().Button5}) {
    const QPoint at = button->rect().center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      // The event queue takes ownership of a posted event, so it is made with `new` and not
      // deleted here. As with a real mouse, the press reports the left button as held and the
      // release reports none.
      QCoreApplication::postEvent(
          button, new QMouseEvent(type, at, button->mapToGlobal(at), Qt::LeftButton,
                                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                  Qt::NoModifier));
    }
  }

  QTest::mouseClick(form().Button1, Qt::LeftButton);
  QApplication::processEvents();

  // Exactly one tail. A second run would have asked its question first, and with no scripted reply
  // that also fails the test.
  EXPECT_EQ(ReadFile(page), "<p>x</p>\r\n" + kExpectedTail);
  EXPECT_EQ(dir.List(), std::vector<std::string>{"Page.htm"}) << "renamed by a replayed click";
  for (vcl::TControl* c :
       std::initializer_list<vcl::TControl*>{form().Button1, form().Button2, form().Button3,
                                             form().Button4, form().Button5, form().Edit1})
    EXPECT_TRUE(c->Enabled()) << "a control stays disabled after the run";
}

TEST_F(WindowTest, FailureMidRunShowsTheErrorAndLeavesTheTimerStopped) {
  TempDir dir;
  std::string first = dir.Write("a.htm", "<p>a</p></body>\r\n");
  std::string third = dir.Write("c.htm", "<p>c</p></body>\r\n");
  std::string missing = dir / "b.htm";
  // The missing page stands between two good ones, so the test sees both sides of the failure: the
  // page before it stays rewritten and the page after it is not touched.
  SetList({first, missing, third});
  form().Edit1->SetText("<!--counter-->");

  QTest::mouseClick(form().Button1, Qt::LeftButton);

  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_TRUE(dialogs_.boxes[0].error);
  EXPECT_EQ(dialogs_.boxes[0].title, "Quillbrook");
  EXPECT_EQ(dialogs_.boxes[0].text, "Cannot open file " + text::LowerCase(missing) + ".");
  // The timer's tick writes the file count into the caption. As it stays stopped, the caption
  // checked below goes on naming the last page that was finished.
  EXPECT_FALSE(form().Timer1->Enabled());
  EXPECT_TRUE(form().Button1->Enabled()) << "the commands come back after a failure";
  EXPECT_EQ(ReadFile(first), "<p>a</p>\r\n" + kExpectedTail);
  EXPECT_EQ(ReadFile(third), "<p>c</p></body>\r\n");
  EXPECT_EQ(form().Caption(), RunCaption(text::LowerCase(first)));
  EXPECT_EQ(Shown(form().Memo1), vcl::DisplayText(ReadFile(first)).toStdString());
}

// When a run stops at a page, the bars keep what they showed for the pages before it: the
// overall bar the share of the pages loaded, the page bar the last line of the last page. A
// run that came before (which leaves both full) does not show through.
struct StoppedRun {
  // Becomes the last part of the test's name, so it must be unique and made of characters
  // GoogleTest allows there.
  const char* name;
  int pages;
  int stop_at;    // the page that stops the run, from 0
  bool not_text;  // it is a PNG named .htm; else it is missing
};

class StoppedRunTest : public WindowTest, public testing::WithParamInterface<StoppedRun> {};

TEST_P(StoppedRunTest, BarsKeepTheirValues) {
  const StoppedRun& c = GetParam();
  TempDir dir;
  // Four lines each, so the page bar is at 75 on each page's last line.
  std::vector<std::string> pages;
  for (int k = 0; k < c.pages; ++k) {
    const std::string name = "p" + std::to_string(k) + ".htm";
    // One page is the odd one out; the others are ordinary pages of four lines. The PNG bytes are
    // given with their length of 16, because they contain NUL bytes at which a plain literal would
    // be cut. The missing page is listed but not created.
    if (k != c.stop_at)
      pages.push_back(dir.Write(name, "<html>\r\n<p>x</p>\r\n<p>y</p>\r\n</body></html>\r\n"));
    else if (c.not_text)
      pages.push_back(dir.Write(name, std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)));
    else
      pages.push_back(dir / name);
  }
  // Without another marker the click would take the path that shows two messages and empties the
  // list.
  form().Edit1->SetText("<!--counter-->");
  // An earlier run that ended well left both bars full.
  form().Button1Click();
  // That run had an empty list, which is enough to fill both bars. This is asserted because the
  // checks below prove little unless the bars start from 100.
  ASSERT_EQ(form().Gauge2->Progress(), 100);
  SetList(pages);

  QTest::mouseClick(form().Button1, Qt::LeftButton);

  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_TRUE(dialogs_.boxes[0].error);
  const int loaded = c.stop_at;  // the pages before the one that stopped the run
  // The overall bar is set from the index of the last page loaded, not from the number loaded.
  // Stopped at page 10 of 40, that is `Percent(9, 40)`. When the first page fails there is no such
  // index, so the bar has to be back at 0.
  EXPECT_EQ(form().Gauge2->Progress(), loaded == 0 ? 0 : window::Percent(loaded - 1, c.pages));
  EXPECT_EQ(form().Gauge1->Progress(), loaded == 0 ? 0 : 75);
  // And that is what the bar shows: its interior's right end is in the colour of the rest.
  QApplication::processEvents();
  const QImage shown = form().Gauge2->grab().toImage();
  // The stopped run leaves the overall bar short of its right end, so a point there must have the
  // background colour. Were the earlier run's full bar still drawn, it would have the fore colour.
  EXPECT_EQ(shown.pixelColor(shown.width() - 3, 3), vcl::ToQColor(form().Gauge2->BackColor));
}

INSTANTIATE_TEST_SUITE_P(Stops, StoppedRunTest,
                         testing::Values(StoppedRun{"NotTextAtPage10Of3175", 3175, 10, true},
                                         StoppedRun{"NotTextAtPage10Of40", 40, 10, true},
                                         StoppedRun{"MissingAtPage10Of40", 40, 10, false},
                                         StoppedRun{"MissingFirstPage", 3, 0, false},
                                         StoppedRun{"NotTextLastPage", 3, 2, true}),
                         [](const auto& instance) { return std::string(instance.param.name); });

// A second "Replace String" over pages that a run has given a tail: asked once, before any page
// is written; "No" passes those pages over, "Yes" rewrites them again.
struct SecondRun {
  const char* name;
  int done_before;  // of the listed pages, how many the first run rewrote
  int listed;
  bool yes;
  const char* question;
};

class SecondRunTest : public WindowTest, public testing::WithParamInterface<SecondRun> {};

// Counts the tails of a page by a phrase expected once in each. The search goes on one character
// after each hit, so it moves forward and ends when nothing more is found.
int Credits(const std::string& page) {
  int n = 0;
  for (size_t at = page.find("changed by Quillbrook"); at != std::string::npos;
       at = page.find("changed by Quillbrook", at + 1))
    ++n;
  return n;
}

TEST_P(SecondRunTest, AsksOnceBeforeWriting) {
  const SecondRun& c = GetParam();
  TempDir dir;
  std::vector<std::string> pages;
  for (int k = 0; k < c.listed; ++k)
    pages.push_back(
        dir.Write(std::string("p").append(std::to_string(k)) + ".htm", "<p>x</p></body>\r\n"));
  form().Edit1->SetText("<!--counter-->");
  SetList({pages.begin(), pages.begin() + c.done_before});
  form().Button1Click();
  ASSERT_TRUE(dialogs_.boxes.empty());
  std::vector<std::string> before;
  for (const std::string& p : pages)
    before.push_back(ReadFile(p));
  form().Memo2->Lines().Clear();
  SetList(pages);
  dialogs_.replies.push_back(c.yes);
  // Nothing is written until the question is answered.
  std::vector<std::string> at_question;
  dialogs_.on_box = [&](const ScriptedDialogs::Box&) {
    for (const std::string& p : pages)
      at_question.push_back(ReadFile(p));
  };

  QTest::mouseClick(form().Button1, Qt::LeftButton);

  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_TRUE(dialogs_.boxes[0].question);
  EXPECT_EQ(dialogs_.boxes[0].title, "Quillbrook");
  EXPECT_EQ(dialogs_.boxes[0].text, c.question);
  EXPECT_EQ(at_question, before);
  for (int k = 0; k < c.listed; ++k) {
    const bool again = k < c.done_before;
    if (again && !c.yes) {
      EXPECT_EQ(ReadFile(pages[k]), before[k]) << "passed over: " << k;
    } else {
      EXPECT_EQ(Credits(ReadFile(pages[k])), again ? 2 : 1) << k;
    }
  }
  EXPECT_EQ(form().Gauge2->Progress(), 100);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SecondRunTest,
    testing::Values(SecondRun{"NoPassesThemOver", 2, 3, false,
                              "2 из 3 страниц уже содержат наш хвост: переписать их ещё раз?"},
                    SecondRun{"YesRewritesThemAgain", 2, 3, true,
                              "2 из 3 страниц уже содержат наш хвост: переписать их ещё раз?"},
                    SecondRun{"OneOfOne", 1, 1, false,
                              "1 из 1 страницы уже содержит наш хвост: переписать её ещё раз?"},
                    SecondRun{"TwentyOneOfTwentyOne", 21, 21, false,
                              "21 из 21 страницы уже содержит наш хвост: переписать их ещё раз?"}),
    [](const auto& instance) { return std::string(instance.param.name); });

// A dropped folder's files that are not text are left out of the list and named in one message,
// so that they cannot stop a run; a file dropped by name goes in, as the batch command takes it.
TEST_F(WindowTest, NonTextFilesOfADroppedFolderAreLeftOutAndNamedOnce) {
  TempDir dir;
  // Both samples are built with an explicit length, since each contains NUL bytes that would end a
  // plain literal early.
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  const std::string utf16("\xFF\xFE<\0p\0>\0", 8);
  const std::string a = dir.Write("site/a.htm", "<p>a</p></body>");
  const std::string logo = dir.Write("site/Logo.htm", png);
  const std::string wide = dir.Write("site/sub/wide.html", utf16);
  // A name with a line break is named with it escaped, on one line of the message.
  dir.Write("site/new\nline.htm", png);
  const std::string z = dir.Write("site/z.htm", "<p>z</p></body>");
  const std::string named = dir.Write("named.htm", png);

  form().Memo2DropFiles({named, dir / "site"});

  // The file dropped by name comes first although it is a PNG too. The folder then adds its two
  // text pages, and the files left out leave no gap between them.
  EXPECT_EQ(form().Memo2->Lines().Text(), named + "\r\n" + a + "\r\n" + z + "\r\n");
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_FALSE(dialogs_.boxes[0].error);
  // The files are named in byte order of path: "Logo.htm", "new...", then "sub/...". The UTF-16
  // file contains NUL bytes as well but is reported by its byte-order mark, so that check has to
  // come before the one for NUL.
  EXPECT_EQ(dialogs_.boxes[0].text, "Эти файлы не текстовые, в список они не добавлены:\n" + logo +
                                        ": it holds a NUL byte, so it is not text\n" + dir.path() +
                                        "/site/new\\x0aline.htm: it holds a NUL byte, so it is "
                                        "not text\n" +
                                        wide +
                                        ": it is UTF-16 text (it starts with a byte-order mark)");
  EXPECT_EQ(ReadFile(logo), png) << "only read";
}

// A sparse file of gigabytes in a dropped folder is told from a page by its first block alone:
// left out and named, without the process ever holding it.
TEST_F(WindowTest, AHugeNonTextFileOfADroppedFolderIsToldByItsFirstBlock) {
  TempDir dir;
  const std::string a = dir.Write("site/a.htm", "<p>a</p></body>");
  const std::string huge = dir.Write("site/huge.htm", "");
  ASSERT_EQ(::truncate(huge.c_str(), off_t{3} << 30), 0);
  struct rusage before;
  ASSERT_EQ(::getrusage(RUSAGE_SELF, &before), 0);

  form().AddToFileList({dir / "site"});

  struct rusage after;
  ASSERT_EQ(::getrusage(RUSAGE_SELF, &after), 0);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 << 10) << "KiB more at the peak";
  EXPECT_EQ(form().Memo2->Lines().Text(), a + "\r\n");
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].text, "Эти файлы не текстовые, в список они не добавлены:\n" + huge +
                                        ": it holds a NUL byte, so it is not text");
}

TEST_F(WindowTest, ManyNonTextFilesAreNamedUpToTwentyAndCounted) {
  TempDir dir;
  std::vector<std::string> expected;
  // 25 files, each holding a single NUL byte. Numbering from 10 gives every name two digits, so
  // the byte order of the names is also their numeric order.
  for (int k = 10; k < 35; ++k)
    expected.push_back(dir.Write("site/p" + std::to_string(k) + ".htm", std::string("\0", 1)));

  form().AddToFileList({dir / "site"});

  EXPECT_EQ(form().Memo2->Lines().Count(), 0);
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  std::string text = "Эти файлы не текстовые, в список они не добавлены:";
  for (int k = 0; k < 20; ++k)
    text += "\n" + expected[k] + ": it holds a NUL byte, so it is not text";
  // 20 of the 25 are named one to a line, and the remaining 5 appear as a number.
  EXPECT_EQ(dialogs_.boxes[0].text, text + "\n... и ещё 5");
}

TEST_F(WindowTest, LoadFileListAppendsTheChosenPathsInOrder) {
  form().Memo2->Lines().Add("/typed/by/hand.htm");
  // The first answer also changes the filter to the third one and the second goes back to the
  // first, so the requests show whether the choice is carried over.
  dialogs_.Choose({"/site/b.htm", "/site/a.htm", "/site/Новая.htm"}, 3);
  dialogs_.Choose({"/site/b.htm", "/site/a.htm", "/site/Новая.htm"});
  dialogs_.Cancel();

  form().Button3->click();
  form().Button3->click();
  form().Button3->click();

  const std::string three = "/site/b.htm\r\n/site/a.htm\r\n/site/Новая.htm\r\n";
  // Choosing the same files again adds them again: the list keeps duplicates, and it keeps the
  // order the dialog gave. The cancelled third showing adds nothing.
  EXPECT_EQ(form().Memo2->Lines().Text(), "/typed/by/hand.htm\r\n" + three + three);
  EXPECT_EQ(Shown(form().Memo2),
            "/typed/by/hand.htm\n/site/b.htm\n/site/a.htm\n/site/Новая.htm\n/site/b.htm\n/site/"
            "a.htm\n/site/Новая.htm\n");

  // Every showing offers the same filter and options, and starts where the last one ended.
  ASSERT_EQ(dialogs_.requests.size(), 3u);
  const vcl::TOpenRequest& r = dialogs_.requests[0];
  EXPECT_EQ(r.filters,
            (std::vector<vcl::TFilterEntry>{{"All supported formats    (*.*htm*)", "*.*htm*"},
                                            {"Text Files    (*.txt)", "*.txt"},
                                            {"All files    (*.*)", "*.*"}}));
  EXPECT_EQ(r.options,
            (vcl::TOpenOptions{vcl::ofHideReadOnly, vcl::ofAllowMultiSelect, vcl::ofEnableSizing}));
  EXPECT_EQ(r.filter_index, 1);
  EXPECT_EQ(r.file_name, "");
  // Each request carries what the answer before it left: the filter index, and the first of the
  // chosen files as the file name.
  EXPECT_EQ(dialogs_.requests[1].filter_index, 3);
  EXPECT_EQ(dialogs_.requests[1].file_name, "/site/b.htm");
  EXPECT_EQ(dialogs_.requests[2].filter_index, 1);
  EXPECT_EQ(dialogs_.requests[2].file_name, "/site/b.htm");
  // The cancelled showing keeps the file name of the last accepted answer but leaves the list of
  // chosen files empty.
  EXPECT_EQ(form().OpenDialog1->FileName, "/site/b.htm");
  EXPECT_EQ(form().OpenDialog1->Files().Count(), 0);
}

// Files dropped on the file list go after its last line as "Load File List" adds them, one path
// a line, with the bytes of their names; a folder adds the pages under it in byte order of path,
// as the batch command finds them (no links, no leftovers, nothing compressed).
TEST_F(WindowTest, DroppedFilesAndAFolderGoAfterTheLastLineOfTheList) {
  namespace fs = std::filesystem;
  TempDir dir;
  const std::string first = dir.Write("Dropped/First.HTM", "a");
  // The name contains a byte that is not valid UTF-8. It has to reach the list unchanged, or the
  // path would no longer lead to the file.
  const std::string second = dir.Write("notes-\xE9.txt", "b");
  const std::string index = dir.Write("site/index.html", "c");
  const std::string item = dir.Write("site/News/Item.SHTML", "d");
  dir.Write("site/logo.gif", "e");
  dir.Write("site/old.html.gz", "f");
  dir.Write("site/.index.html.quillbrook-0123456789abcdef01234567", "g");
  // One link to a file and one to a folder. Were they followed, `First.HTM` would be listed again
  // under other paths.
  fs::create_symlink(first, dir / "site/link.htm");
  fs::create_directory_symlink(dir / "Dropped", dir / "site/linked");
  SetList({"/typed/by/hand.htm"});
  QMimeData data;
  data.setUrls({testing_support::FileUrl(first), testing_support::FileUrl(second),
                testing_support::FileUrl(dir / "site")});

  // The drop goes to the viewport, the child widget of a Qt scroll area that receives its mouse
  // and drag events.
  const testing_support::DragAnswer answer =
      testing_support::DragAndDrop(form().Memo2->viewport(), data);

  EXPECT_TRUE(answer.dropped);
  // The answer has to be a copy: with a move, the program the files were dragged from could take
  // it as leave to remove them.
  EXPECT_EQ(answer.action, Qt::CopyAction);
  // "News/Item.SHTML" precedes "index.html" because an upper-case N sorts before a lower-case i in
  // byte order. It also shows that extensions are matched without letter case.
  EXPECT_EQ(form().Memo2->Lines().Text(), "/typed/by/hand.htm\r\n" + first + "\r\n" + second +
                                              "\r\n" + item + "\r\n" + index + "\r\n");
  EXPECT_EQ(form().Memo2->toPlainText(), vcl::DisplayText(form().Memo2->Lines().Text()));
  form().Timer1Timer();
  // Five lines: the typed one, two dropped files and the two pages of the folder.
  EXPECT_EQ(form().Caption(), "Quillbrook  - \"5\" файлов загружено");
  EXPECT_TRUE(dialogs_.boxes.empty());
  EXPECT_EQ(form().Memo1->Lines().Text(), "");
  EXPECT_EQ(form().Memo3->Lines().Text(), "");
  EXPECT_EQ(ReadFile(first), "a") << "a dropped file is listed, never changed";
}

TEST_F(WindowTest, LoadNewStringTakesTheFirstChosenFile) {
  TempDir dir;
  std::string lf = dir.Write("lf.txt", "one\ntwo\nthree");
  std::string other = dir.Write("other.txt", "other\r\n");
  dialogs_.Choose({lf, other});

  form().Button4->click();

  EXPECT_EQ(form().Memo3->Lines().Count(), 3);
  // The "\n" line ends of the file become "\r\n" in the stored text, but the last line gets no
  // line end, as it had none in the file.
  EXPECT_EQ(form().Memo3->Lines().Text(), "one\r\ntwo\r\nthree");
  EXPECT_EQ(form().Memo3->document()->blockCount(), 3);
  EXPECT_EQ(Shown(form().Memo3), "one\ntwo\nthree");
  EXPECT_TRUE(dialogs_.boxes.empty());
}

TEST_F(WindowTest, CancelledDialogChangesNothing) {
  form().Memo2->Lines().SetText("/x.htm\r\n");
  form().Memo3->Lines().SetText("keep");
  // Set beforehand so that the check below can tell a name left alone from one that was merely
  // empty.
  form().OpenDialog1->FileName = "/before.txt";
  dialogs_.Cancel();
  dialogs_.Cancel();

  form().Button3->click();
  form().Button4->click();

  EXPECT_EQ(form().Memo2->Lines().Text(), "/x.htm\r\n");
  EXPECT_EQ(form().Memo3->Lines().Text(), "keep");
  EXPECT_EQ(form().OpenDialog1->FileName, "/before.txt");
  EXPECT_TRUE(dialogs_.boxes.empty());
}

TEST_F(WindowTest, UnreadableReplacementFileLeavesTheBoxAsItWas) {
  TempDir dir;
  form().Memo3->Lines().SetText("old text\r\n");
  form().Memo3->UpdateView();
  const std::string missing = dir / "gone.txt";
  dialogs_.Choose({missing});

  form().Button4->click();

  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_TRUE(dialogs_.boxes[0].error);
  EXPECT_EQ(dialogs_.boxes[0].title, "Quillbrook");
  // The path is reported exactly as it was chosen, unlike the error of a replace run, which names
  // the lowercased path.
  EXPECT_EQ(dialogs_.boxes[0].text, "Cannot open file " + missing + ".");
  EXPECT_EQ(form().Memo3->Lines().Text(), "old text\r\n");
  EXPECT_EQ(Shown(form().Memo3), "old text\n");
}

TEST_F(WindowTest, Windows1251ReplacementIsWrittenByteForByte) {
  TempDir dir;
  // "Счётчик" and a line of "©" in Windows-1251: neither is valid UTF-8.
  const std::string cp1251 = "<p>\xD1\xF7\xB8\xF2\xF7\xE8\xEA</p>\n\xA9 2024";
  std::string with = dir.Write("with.txt", cp1251);
  // Here the page does contain the marker, so the text from the marker up to `</body>`, including
  // "rest", is replaced by the new one.
  std::string page = dir.Write("page.htm", "<p>old</p><!--counter-->rest\r\n</body>\r\n");
  dialogs_.Choose({with});
  form().Button4->click();
  EXPECT_EQ(Shown(form().Memo3), "<p>Счётчик</p>\n© 2024");

  SetList({page});
  form().Edit1->SetText("<!--counter-->");
  form().Button1->click();

  // The view decoded the text for display, but what is written are the bytes read from the file.
  // Just the line ends change: the "\n" inside the replacement becomes "\r\n", and one is added
  // after it.
  EXPECT_EQ(ReadFile(page),
            "<p>old</p>\r\n<p>\xD1\xF7\xB8\xF2\xF7\xE8\xEA</p>\r\n\xA9 2024\r\n" + kExpectedTail);
}

TEST_F(WindowTest, TypedTextIsStoredAsUtf8) {
  // The field starts with a text of its own, which would otherwise remain in front of or behind
  // the typed one.
  form().Edit1->clear();
  testing_support::TypeText(form().Edit1, QStringLiteral("<!--счётчик-->"));
  EXPECT_EQ(form().Edit1->Text(), "<!--счётчик-->");

  form().Memo2->setFocus();
  testing_support::TypeText(form().Memo2, QStringLiteral("/сайт/a.htm"));
  QTest::keyClick(form().Memo2, Qt::Key_Return);
  testing_support::TypeText(form().Memo2, QStringLiteral("/b.htm"));
  // The Return key is stored as "\r\n", and the last line, not ended by a key, has no line end.
  EXPECT_EQ(form().Memo2->Lines().Text(), "/сайт/a.htm\r\n/b.htm");
  EXPECT_EQ(form().Memo2->Lines().Count(), 2);
}

TEST_F(WindowTest, ExitClosesTheWindowAtOnce) {
  ASSERT_TRUE(form().isVisible());
  QTest::mouseClick(form().Button2, Qt::LeftButton);
  EXPECT_FALSE(form().isVisible());
  EXPECT_TRUE(dialogs_.boxes.empty());
}

TEST_F(WindowTest, FileToLowCaseRenamesButKeepsTheList) {
  TempDir dir;
  dir.Write("Site/About.HTML", "a");
  const std::string listed = dir / "Site/About.HTML";
  // The missing file and the empty line must be passed over without a message and without stopping
  // the renaming.
  SetList({listed, dir / "Site/Missing.HTM", ""});
  form().Timer1->SetEnabled(true);

  form().Button5->click();

  EXPECT_EQ(ReadFile(dir / "Site/about.html"), "a");
  // Just the file's own name is lowercased and the folder "Site" keeps its capital. The list goes
  // on holding the path as it was entered.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"Site", "Site/about.html"}));
  EXPECT_EQ(form().Memo2->Lines().Get(0), listed);
  EXPECT_TRUE(dialogs_.boxes.empty());
  EXPECT_TRUE(form().Timer1->Enabled());
}

// After the listed files are renamed, references to files that were not listed no longer match
// them: the window offers to lowercase the folder that holds the listed pages.
struct UnlistedFiles {
  const char* name;
  bool yes;
  std::vector<std::string> errors;  // what the service reports as failed
};

class UnlistedFilesTest : public WindowTest, public testing::WithParamInterface<UnlistedFiles> {
 protected:
  // Lowercases every name below the folder, deepest first, and mends no reference (the pages'
  // references are lowercase already).
  FolderLowercasing LowercaseBelow(const std::string& folder) {
    namespace fs = std::filesystem;
    asked_for.push_back(folder);
    // The paths are collected before any rename, because changing a directory while iterating over
    // it gives unspecified results.
    std::vector<fs::path> names;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder))
      names.push_back(e.path());
    // In reverse order a folder comes after everything inside it. "Pics/Logo.GIF" is renamed
    // before "Pics", so the parent path used for each rename still exists.
    std::sort(names.rbegin(), names.rend());
    FolderLowercasing done;
    for (const fs::path& p : names) {
      const std::string lower = text::LowerCase(p.filename().string());
      if (lower != p.filename().string()) {
        fs::rename(p, p.parent_path() / lower);
        ++done.renamed;
      }
    }
    done.errors = GetParam().errors;
    return done;
  }

  std::vector<std::string> asked_for;
};

TEST_P(UnlistedFilesTest, AsksOnceAndLowercasesTheFolderOnYes) {
  const UnlistedFiles& c = GetParam();
  TempDir dir;
  dir.Write("site/Index.HTM",
            "<a href=\"about.html\"><img src=\"pics/logo.gif\"><img src=\"gone.png\">");
  dir.Write("site/About.HTML", "<link rel=\"stylesheet\" href=\"pics/style.css\">");
  dir.Write("site/Pics/Logo.GIF", "g");
  dir.Write("site/Pics/Style.CSS", "p{}");
  dir.Write("other/Keep.TXT", "k");
  SetList({dir / "site/Index.HTM", dir / "site/About.HTML"});
  // The window calls this with the folder to be lowercased. The paths it was called with are kept
  // in `asked_for`, which shows both whether and for what it was called.
  form().LowercaseFolder = [this](const std::string& folder) { return LowercaseBelow(folder); };
  dialogs_.replies.push_back(c.yes);

  form().Button5->click();

  ASSERT_GE(dialogs_.boxes.size(), 1u);
  EXPECT_TRUE(dialogs_.boxes[0].question);
  // "pics/logo.gif" and "pics/style.css" match only without letter case; "about.html" matches
  // (its page was listed and renamed), "gone.png" matches nothing.
  EXPECT_EQ(dialogs_.boxes[0].text,
            "Ссылок на страницах, которые совпадают с именем файла только без учёта регистра "
            "букв: 2.\nПеревести в нижний регистр имена всех файлов и папок в \"" +
                dir / "site" + "\" и исправить оставшиеся ссылки?");
  if (!c.yes) {
    EXPECT_EQ(dialogs_.boxes.size(), 1u);
    EXPECT_TRUE(asked_for.empty());
    // "No" declines the folder only: the listed pages were renamed before the question, while
    // "Pics" and its files keep their capitals.
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"other", "other/Keep.TXT", "site", "site/Pics",
                                                    "site/Pics/Logo.GIF", "site/Pics/Style.CSS",
                                                    "site/about.html", "site/index.htm"}));
    return;
  }
  EXPECT_EQ(asked_for, std::vector<std::string>{dir / "site"});
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"other", "other/Keep.TXT", "site",
                                                  "site/about.html", "site/index.htm", "site/pics",
                                                  "site/pics/logo.gif", "site/pics/style.css"}));
  ASSERT_EQ(dialogs_.boxes.size(), 2u);
  // The three are "Logo.GIF", "Style.CSS" and the folder "Pics". The two pages do not count, as
  // they already had lowercase names when the service ran.
  std::string report = "Переименовано файлов и папок: 3, исправлено ссылок: 0.";
  if (!c.errors.empty())
    report += "\nНе удалось:\n" + c.errors[0];
  EXPECT_EQ(dialogs_.boxes[1].text, report);
  // The same report is shown either way, but as an error box when something failed.
  EXPECT_EQ(dialogs_.boxes[1].error, !c.errors.empty());

  // Once every reference matches again, nothing is asked.
  form().Button5->click();
  EXPECT_EQ(dialogs_.boxes.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, UnlistedFilesTest,
    testing::Values(UnlistedFiles{"No", false, {}}, UnlistedFiles{"Yes", true, {}},
                    UnlistedFiles{"YesWithAFailure", true, {"/site/x: Permission denied"}}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST_F(WindowTest, NothingIsAskedWhenEveryReferenceMatches) {
  TempDir dir;
  // "missing.gif" has no file even when letter case is ignored. Lowercasing names could not mend
  // it, so it is no reason to ask.
  dir.Write("site/Index.HTM", "<img src=\"logo.gif\"><img src=\"missing.gif\">");
  dir.Write("site/logo.gif", "g");
  SetList({dir / "site/Index.HTM"});
  bool called = false;
  form().LowercaseFolder = [&](const std::string&) {
    called = true;
    return FolderLowercasing{};
  };

  form().Button5->click();

  EXPECT_TRUE(dialogs_.boxes.empty());
  // No reply is scripted either, so a question would have failed the test by itself; this makes
  // sure that the folder was not lowercased without asking.
  EXPECT_FALSE(called);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"site", "site/index.htm", "site/logo.gif"}));
}

}  // namespace

namespace {

// The window's runs keep a journal that the batch command's undo takes back: "Replace String",
// then "File to Low.Case", then two undos leave the page's bytes and name as they were.
TEST_F(WindowTest, TheWindowsRunsAreUndoneByTheBatchCommand) {
  TempDir dir, journals;
  const std::string body = "<html>\r\n<a href=\"Pics/X.GIF\">\r\n<p>x</p></body>\r\n";
  dir.Write("Site/Index.HTM", body);
  dir.Write("Site/Pics/X.GIF", "g");
  const std::vector<std::string> before = dir.List();
  std::vector<std::string> commands;
  form().Journal = [&](const std::string& command,
                       const vcl::TStrings&) -> std::unique_ptr<platform::ChangeRecorder> {
    commands.push_back(command);
    journal::Settings settings;
    settings.store = journals / "store";
    settings.command = command;
    auto begun = journal::Journal::Begin(settings, dir / "Site");
    if (!begun)
      throw std::runtime_error(vcl::Describe(begun.error()));
    return std::move(begun).value();
  };
  SetList({dir / "Site/Index.HTM"});
  form().Edit1->SetText("<!--counter-->");

  QTest::mouseClick(form().Button1, Qt::LeftButton);
  form().Button5->click();

  EXPECT_EQ(commands, (std::vector<std::string>{"replace", "lowercase"}));
  EXPECT_EQ(ReadFile(dir / "Site/index.htm"),
            "<html>\r\n<a href=\"pics/x.gif\">\r\n<p>x</p>\r\n" + kExpectedTail);
  for (const char* step : {"lowercase", "replace"}) {
    SCOPED_TRACE(step);
    const testing_support::CliResult undo =
        testing_support::RunCli({"undo", "-q", "--journal", journals / "store", dir / "Site"});
    EXPECT_EQ(undo.code, 0) << undo.err;
  }
  EXPECT_EQ(dir.List(), before);
  EXPECT_EQ(ReadFile(dir / "Site/Index.HTM"), body);
}

}  // namespace

// A folder dropped on the list stands for the pages under it, and each is reached from that
// folder as the walk found it: a page, or a folder on a page's way, swapped for a symbolic link
// between filling the list and the click (or during the run) is refused, even a link of the
// user's own, and what it leads to is neither rewritten nor shown.
struct WalkedSwap {
  const char* name;
  bool during_run;  // after the first page was read; else before the click
  bool folder;      // the page's folder swapped; else the page itself
};

class WalkedPagesTest : public WindowTest, public testing::WithParamInterface<WalkedSwap> {};

TEST_P(WalkedPagesTest, APageSwappedForALinkIsRefusedAndTheListStays) {
  namespace fs = std::filesystem;
  const WalkedSwap& c = GetParam();
  TempDir dir;
  const std::string first = dir.Write("site/a.htm", "<p>a</p></body>\r\n");
  const std::string page = dir.Write("site/docs/page.htm", "<p>page</p></body>\r\n");
  const std::string victim = dir.Write("victim/page.htm", "<p>root's page</p></body>\r\n");
  form().AddToFileList({dir / "site"});
  const std::string list = form().Memo2->Lines().Text();
  ASSERT_EQ(list, first + "\r\n" + page + "\r\n");
  auto swap = [&] {
    if (c.folder) {
      fs::rename(dir / "site/docs", dir / "site/docs.real");
      fs::create_directory_symlink(dir / "victim", dir / "site/docs");
    } else {
      fs::rename(page, page + ".real");
      fs::create_symlink(victim, page);
    }
  };
  bool swapped = false;
  platform::SetPauseHookForTests([&](platform::PausePoint point, const std::string& path) {
    if (c.during_run && point == platform::PausePoint::kRead && path == first && !swapped) {
      swapped = true;
      swap();
    }
  });
  if (!c.during_run)
    swap();
  form().Edit1->SetText("<!--counter-->");

  QTest::mouseClick(form().Button1, Qt::LeftButton);
  platform::SetPauseHookForTests({});

  EXPECT_EQ(ReadFile(victim), "<p>root's page</p></body>\r\n");
  EXPECT_EQ(testing_support::Entries(dir / "victim"), std::vector<std::string>{"page.htm"});
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_TRUE(dialogs_.boxes[0].error);
  // The window's message names the file, as for any file it cannot open.
  EXPECT_EQ(dialogs_.boxes[0].text, "Cannot open file " + page + ".");
  EXPECT_EQ(Shown(form().Memo1).find("root's page"), std::string::npos);
  EXPECT_EQ(form().Memo2->Lines().Text(), list) << "the list shows what it showed";
  EXPECT_EQ(ReadFile(first), "<p>a</p>\r\n" + kExpectedTail);
}

INSTANTIATE_TEST_SUITE_P(Swaps, WalkedPagesTest,
                         testing::Values(WalkedSwap{"FolderBeforeTheClick", false, true},
                                         WalkedSwap{"PageBeforeTheClick", false, false},
                                         WalkedSwap{"FolderDuringTheRun", true, true}),
                         [](const testing::TestParamInfo<WalkedSwap>& instance) {
                           return std::string(instance.param.name);
                         });

// "File to Low.Case" reaches the pages of a dropped folder from it in the same way: the folder
// swapped for a link, even the user's own, leads no rename out of the tree.
TEST_F(WindowTest, FileToLowCaseRenamesNothingBehindAFolderSwappedForALink) {
  namespace fs = std::filesystem;
  TempDir dir;
  const std::string first = dir.Write("site/About.htm", "a");
  const std::string page = dir.Write("site/docs/Page.htm", "page");
  dir.Write("victim/Page.htm", "root's page");
  form().AddToFileList({dir / "site"});
  ASSERT_EQ(form().Memo2->Lines().Text(), first + "\r\n" + page + "\r\n");
  fs::rename(dir / "site/docs", dir / "site/docs.real");
  fs::create_directory_symlink(dir / "victim", dir / "site/docs");

  form().Button5->click();

  EXPECT_EQ(testing_support::Entries(dir / "victim"), std::vector<std::string>{"Page.htm"});
  EXPECT_EQ(testing_support::Entries(dir / "site/docs.real"), std::vector<std::string>{"Page.htm"});
  EXPECT_EQ(ReadFile(dir / "site/about.htm"), "a") << "the other page is renamed";
}
