// Forms and frames: docking by Align from a Designer form, the splitter,
// owner and parent freeing a widget once, the default exception display and
// the captions of message boxes and their widths, colours (a panel's and its
// controls') and fonts.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "Gui.Controls.h"
#include "Gui.DBCtrls.h"
#include "Gui.DBGrids.h"
#include "Gui.Dialogs.h"
#include "Gui.ExtCtrls.h"
#include "Gui.Forms.h"
#include "Gui.Graphics.h"
#include "Gui.Grids.h"
#include "Gui.StdCtrls.h"
#include "GuiTestSupport.h"
#include "Sys.Exceptions.h"
#include "ui_DockFrame.h"

using Gui::TAlign;

namespace {

// The children are docked only after setupUi has created them. Docking earlier would find nothing
// to arrange.
class TDockFrame : public Gui::TFrame {
  SYS_CLASS(TDockFrame, Gui::TFrame)
 public:
  explicit TDockFrame(Sys::TComponent* AOwner) : TFrame(AOwner) {
    Ui.setupUi(this);
    Gui::DockChildren(this);
  }
  Ui::DockFrame Ui;
};

// Each test gets its own frame, made without an owner, so that TearDown is what frees it. It is
// shown and laid out before the test body starts.
class FormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Frame = Sys::Make<TDockFrame>(nullptr);
    Frame->show();
    Relayout();
  }
  void TearDown() override { Frame->Free(); }
  // Invalidating drops the sizes the layout has cached, and activating lays out at once. Geometry
  // can then be read straight after a change, without waiting for the event loop to deliver a
  // layout request.
  void Relayout() {
    Frame->layout()->invalidate();
    Frame->layout()->activate();
  }

  TDockFrame* Frame = nullptr;
};

TEST_F(FormsTest, ControlsDockByAlignInCreationOrder) {
  struct Case {
    const char* Step;
    std::function<void(TDockFrame*)> Change;
    QRect Top, Band, Bottom, Left, Splitter, Right, Client;
  };
  // The steps build on one another: each changes the frame as the step before left it, so their
  // order matters. In the first, 400 by 300, the top (41), band (28) and bottom (20) leave a
  // height of 300 - 89 = 211. The left panel (216), splitter (3) and right panel (50) leave a
  // width of 131. The client panel stands 6 pixels inside that space on each side, which gives 119
  // by 199 at (225, 75).
  const Case cases[] = {
      {"as designed", [](TDockFrame*) {}, {0, 0, 400, 41}, {0, 41, 400, 28}, {0, 280, 400, 20}, {0, 69, 216, 211},
       {216, 69, 3, 211}, {350, 69, 50, 211}, {225, 75, 119, 199}},
      {"resized", [](TDockFrame* f) { f->resize(500, 400); }, {0, 0, 500, 41}, {0, 41, 500, 28}, {0, 380, 500, 20},
       {0, 69, 216, 311}, {216, 69, 3, 311}, {450, 69, 50, 311}, {225, 75, 219, 299}},
      {"band hidden", [](TDockFrame* f) { f->Ui.pnBand->hide(); }, {0, 0, 500, 41}, {}, {0, 380, 500, 20},
       {0, 41, 216, 339}, {216, 41, 3, 339}, {450, 41, 50, 339}, {225, 47, 219, 327}},
      {"splitter dragged to 150", [](TDockFrame* f) { f->Ui.splitter->MoveTo(150); }, {0, 0, 500, 41}, {},
       {0, 380, 500, 20}, {0, 41, 150, 339}, {150, 41, 3, 339}, {450, 41, 50, 339}, {159, 47, 285, 327}},
      {"splitter refused beyond 300, kept at least its minimum size",
       [](TDockFrame* f) {
         // The callback and the minimum size both stay set for the step after this one. A width of
         // 20 is within the callback's limit of 300 but below the minimum, so the left panel is
         // expected at 100.
         f->Ui.splitter->SetOnCanResize([](int& NewSize, bool& Accept) { Accept = NewSize <= 300; });
         f->Ui.splitter->SetMinSize(100);
         f->Ui.splitter->MoveTo(301);
         f->Ui.splitter->MoveTo(20);
       },
       {0, 0, 500, 41}, {}, {0, 380, 500, 20}, {0, 41, 100, 339}, {100, 41, 3, 339}, {450, 41, 50, 339},
       {109, 47, 335, 327}},
      {"client aligned at run time", [](TDockFrame* f) { Gui::SetAlign(f->Ui.pnRight, TAlign::alNone); },
       {0, 0, 500, 41}, {}, {0, 380, 500, 20}, {0, 41, 100, 339}, {100, 41, 3, 339}, {450, 41, 50, 339},
       {109, 47, 385, 327}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Step);
    c.Change(Frame);
    Relayout();
    const auto& ui = Frame->Ui;
    EXPECT_EQ(ui.pnTop->geometry(), c.Top);
    // A hidden band takes no space and its old geometry means nothing, so it is not compared. The
    // steps from "band hidden" on leave its rectangle empty for that reason.
    if (!ui.pnBand->isHidden()) {
      EXPECT_EQ(ui.pnBand->geometry(), c.Band);
    }
    EXPECT_EQ(ui.pnBottom->geometry(), c.Bottom);
    EXPECT_EQ(ui.pnLeft->geometry(), c.Left);
    EXPECT_EQ(ui.splitter->geometry(), c.Splitter);
    EXPECT_EQ(ui.pnRight->geometry(), c.Right);
    EXPECT_EQ(ui.pnClient->geometry(), c.Client);
    // This control takes no part in the docking: it must keep its designed place through every
    // step.
    EXPECT_EQ(ui.lbFree->geometry(), QRect(10, 10, 50, 20));
  }
}

TEST_F(FormsTest, AFramePlacedIntoAParentAtRunTimeFillsIt) {
  auto* page = Sys::Make<Gui::TFrame>(nullptr);
  Gui::SetAlign(page, TAlign::alClient);
  // The page is never shown explicitly, so placing it into a visible panel must be enough to make
  // it visible.
  Gui::SetParent(page, Frame->Ui.pnClient);
  // The layout is run by hand because the geometry is compared before control returns to the event
  // loop.
  Frame->Ui.pnClient->layout()->activate();
  EXPECT_TRUE(page->isVisible());
  EXPECT_EQ(page->geometry(), Frame->Ui.pnClient->contentsRect());  // inside the panel's border
  page->Free();
  EXPECT_TRUE(Frame->Ui.pnClient->findChildren<Gui::TFrame*>().isEmpty());
}

TEST(OwnerAndParentTest, AWidgetIsFreedOnceWhoeverGoesFirst) {
  auto* form = Sys::Make<Gui::TForm>(nullptr);
  // Freed by its owner: it leaves its Qt parent.
  auto* byOwner = Sys::Make<Gui::TFrame>(form);
  Gui::SetParent(byOwner, form->ClientArea());
  byOwner->Free();
  // A count of zero shows that the freed frame has also left its owner's list, so the form will
  // not free it a second time.
  EXPECT_EQ(form->ComponentCount(), 0);
  EXPECT_TRUE(form->ClientArea()->findChildren<Gui::TFrame*>().isEmpty());

  // Deleted with its Qt parent: it leaves its owner.
  auto* panel = new QWidget(form->ClientArea());
  // QPointer turns null when its object is destroyed, so the check after the delete reads no freed
  // memory.
  QPointer<Gui::TFrame> byParent(Sys::Make<Gui::TFrame>(form));
  Gui::SetParent(byParent, panel);
  delete panel;
  EXPECT_TRUE(byParent.isNull());
  EXPECT_EQ(form->ComponentCount(), 0);

  // Owned and parented by the same form: the owner frees it, the parent
  // does not again (the sanitizer checks).
  auto* both = Sys::Make<Gui::TFrame>(form);
  both->SetName(u"Page");
  Gui::SetParent(both, form->ClientArea());
  // The lookup ignores case: the component named "Page" is found as "page". The name also becomes
  // the Qt object name, with its case kept.
  EXPECT_EQ(form->FindComponent(u"page"), both);
  EXPECT_EQ(both->objectName(), QStringLiteral("Page"));
  form->Free();
}

TEST(ModalFormTest, ShowModalReturnsTheModalResult) {
  auto* about = Sys::Make<Gui::TForm>(nullptr);
  auto* ok = new QPushButton(QStringLiteral("OK"), about->ClientArea());
  // The button only sets the modal result. That is what ends ShowModal, which then returns the
  // value.
  QObject::connect(ok, &QPushButton::clicked, ok,
                   Gui::Guarded([about] { about->SetModalResult(Gui::TModalResult::mrOk); }));
  // The click is queued beforehand because ShowModal does not return until the form is done. The
  // timer fires inside its event loop.
  QTimer::singleShot(0, ok, [ok] { ok->click(); });
  EXPECT_EQ(about->ShowModal(), Gui::TModalResult::mrOk);
  EXPECT_FALSE(about->isVisible());
  // The same form is shown modally again and closed without a result being set. It must return
  // mrCancel, not the mrOk of the first run.
  QTimer::singleShot(0, about, [about] { about->close(); });
  EXPECT_EQ(about->ShowModal(), Gui::TModalResult::mrCancel);
  about->Free();
}

TEST(ExceptionDisplayTest, AnEscapingErrorIsShownAndTheWindowLivesOn) {
  auto* form = Sys::Make<Gui::TForm>(nullptr);
  auto* button = new QPushButton(QStringLiteral("Go"), form->ClientArea());
  int clicks = 0;
  // Guarded stands between the handler and Qt, because an exception must not pass out through Qt's
  // event handling. The first and third clicks throw a conversion error, the second an EAbort,
  // which is to end the action without a box.
  QObject::connect(button, &QPushButton::clicked, button, Gui::Guarded([&] {
                     if (++clicks == 2) throw Sys::EAbort(u"quiet");
                     throw Sys::EConvertError(u"'x' is not a valid integer value");
                   }));
  form->show();
  // The expected text ends in a full stop that the thrown message lacks: the display adds it. The
  // third click shows that errors are still reported after a silent one.
  for (const char* expected : {"'x' is not a valid integer value.", "", "'x' is not a valid integer value."}) {
    SCOPED_TRACE(expected);
    QString shown;
    // The dialog's closer is set up before the click, since a modal box would hold up the test
    // until someone answered it.
    GuiTest::CloseNextDialog(&shown, "OK", *expected != 0);
    QTest::mouseClick(button, Qt::LeftButton);
    // Where no text is expected, the wait gives an unwanted box 100 milliseconds to appear.
    QTest::qWait(*expected ? 0 : 100);
    EXPECT_EQ(shown, QString::fromUtf8(expected));
    EXPECT_TRUE(form->isVisible());
  }
  EXPECT_EQ(clicks, 3);
  form->Free();
}

TEST(GraphicsTest, ColoursAndFontsTheWayThePlatformNamesThem) {
  // A colour number holds blue in its high byte, then green, then red, the reverse of QColor's
  // arguments. 9790720 is 149 * 65536 + 101 * 256 + 0, so red is 0, green 101 and blue 149.
  EXPECT_EQ(Gui::ToQColor(9790720), QColor(0, 101, 149));
  EXPECT_EQ(Gui::ToQColor(8421504), QColor(128, 128, 128));
  EXPECT_EQ(Gui::ToQColor(4227327), QColor(255, 128, 64));
  // Named system colours have no fixed value: they follow the application's palette.
  EXPECT_EQ(Gui::ToQColor(Gui::clBtnFace), QApplication::palette().color(QPalette::Button));
  EXPECT_EQ(Gui::ToQColor(Gui::clHotLight), QApplication::palette().color(QPalette::Link));

  struct Case {
    const char16_t* Name;
    int Height;
    const char* Family;
  };
  // Tahoma is narrower than DejaVu Sans: the condensed face keeps its
  // captions whole.
  for (const Case& c : {Case{u"Tahoma", 11, "DejaVu Sans Condensed"}, Case{u"Verdana", 32, "DejaVu Sans"},
                        Case{u"Courier New", 13, "DejaVu Sans Mono"}}) {
    SCOPED_TRACE(Sys::String(c.Name).ToUtf8());
    const QFont font = Gui::MakeFont(c.Name, c.Height, {Gui::TFontStyle::fsBold, Gui::TFontStyle::fsItalic});
    // QFontInfo describes the font actually matched, whereas QFont would only repeat what was
    // asked for. The height counts in pixels, not points.
    const QFontInfo info(font);
    EXPECT_EQ(info.family(), QString::fromLatin1(c.Family));
    EXPECT_EQ(info.pixelSize(), c.Height);
    EXPECT_TRUE(info.bold());
    EXPECT_TRUE(info.italic());
  }
}

TEST(GraphicsTest, APanelsColourIsItsOwnBackgroundAndItsEditsAndGridsKeepTheWindowColour) {
  const QColor window = QApplication::palette().color(QPalette::Base);
  const QColor face = Gui::ToQColor(Gui::clBtnFace);
  // If the two colours were equal, the checks below could not tell a control that kept its own
  // colour from one that took the panel's.
  ASSERT_NE(window, face);
  auto* form = Sys::Make<Gui::TForm>(nullptr);
  form->SetClientSize(400, 300);
  auto* panel = new QFrame(form->ClientArea());
  panel->setGeometry(0, 0, 400, 300);
  auto* edit = new Gui::TEdit(panel);
  edit->setGeometry(10, 10, 150, 24);
  // Without a field the data-aware edit takes no typing: the panel colour.
  auto* dbEdit = new Gui::TDBEdit(panel);
  dbEdit->setGeometry(10, 40, 150, 24);
  auto* memo = new Gui::TMemo(panel);
  memo->setGeometry(10, 70, 150, 80);
  auto* grid = new Gui::TStringGrid(panel);
  grid->setGeometry(200, 10, 150, 80);
  auto* dbGrid = new Gui::TDBGrid(panel);
  dbGrid->setGeometry(200, 100, 150, 80);
  auto* note = new Gui::TMemo(panel);
  note->setGeometry(10, 160, 150, 80);
  // The panel is coloured after its controls exist, so the colour has the chance to spread to them
  // through the palette, which the edits and grids must withstand.
  Gui::SetColor(panel, Gui::clBtnFace);
  Gui::SetColor(note, Gui::clInfoBk);  // a memo's colour is its face
  form->show();
  const QImage picture = GuiTest::Grab(form, "PanelColour");
  // The point lies at (394, 294) in the panel, beyond all the controls, which end at 350 across
  // and 240 down.
  EXPECT_EQ(picture.pixelColor(panel->geometry().bottomRight() - QPoint(5, 5)), face);
  struct Case {
    const char* Name;
    QWidget* Control;
    QColor Colour;
  };
  for (const Case& c : {Case{"edit", edit, window}, Case{"data-aware edit", dbEdit, face}, Case{"memo", memo, window},
                        Case{"grid", grid, window}, Case{"data-aware grid", dbGrid, window},
                        Case{"note", note, Gui::ToQColor(Gui::clInfoBk)}}) {
    SCOPED_TRACE(c.Name);
    // The palette says what colour the control should use. The pixel compared next shows that it
    // was really painted.
    EXPECT_EQ(c.Control->palette().color(QPalette::Base), c.Colour);
    // Drawn so: a point inside the control, off its frame and text.
    const QPoint inside = c.Control->mapTo(form, c.Control->rect().bottomRight() - QPoint(8, 8));
    EXPECT_EQ(picture.pixelColor(inside), c.Colour);
  }
  form->Free();
}

TEST(ExceptionDisplayTest, BoxesAreCaptionedByTheirKindOrTheTitleAndWindowsKeepTheirOwnCaptions) {
  ASSERT_NE(Gui::Application(), nullptr);
  EXPECT_EQ(Gui::Application()->Title(), u"Ferrin tests");
  // Qt appends an application display name to every window's caption
  // ("Caption - Name"): the title is not one.
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
  struct Case {
    const char* Kind;
    std::function<void()> Show;
    const char* Caption;
  };
  const Case cases[] = {
      {"the exception display", [] { Gui::ShowException(Sys::Exception(u"Wrong")); }, "Error"},
      {"a message", [] { Gui::Dialogs()->ShowMessage(u"Database created"); }, "Ferrin tests"},
      {"a question",
       [] {
         Gui::Dialogs()->MessageDlg(u"Continue?", Gui::TMsgDlgType::mtConfirmation, {Gui::TMsgDlgBtn::mbOK});
       },
       "Confirm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Kind);
    QString caption;
    // The answer is arranged before Show, which comes back only once the box is closed. The
    // caption is read while the box still exists.
    GuiTest::AnswerNextDialog([&caption](QMessageBox* Box) {
      caption = Box->windowTitle();
      Box->button(QMessageBox::Ok)->click();
    });
    c.Show();
    EXPECT_EQ(caption, QString::fromLatin1(c.Caption));
  }
}

// A window manager draws the caption in its title font beside the frame's
// icon and buttons, and cuts what does not fit ("Fe...mo"): a box with a
// short text is as wide as its caption needs with that room, whichever
// caption it has (the application's title, the type's), up to the screen.
TEST(DialogsTest, ABoxIsAsWideAsItsCaptionNeedsBesideTheFramesButtons) {
  // The frame's icon and its three buttons, each at least 24 pixels wide
  // and apart.
  constexpr int kFrameButtons = 4 * 24 + 4;
  // The room the library reserves beside a caption is checked at compile time against 4 * 24 + 4 =
  // 100 pixels.
  static_assert(Gui::CaptionFrameRoom >= kFrameButtons);
  const QFontMetrics title(QFontDatabase::systemFont(QFontDatabase::TitleFont));
  Gui::TApplication* application = Gui::Application();
  ASSERT_NE(application, nullptr);
  // The title belongs to the whole application, so it is put back at the end. Other tests compare
  // captions with it.
  const Sys::String previous = application->Title();
  struct Case {
    const char16_t* Title;
    Gui::TMsgDlgType Type;
  };
  for (const Case& c : {Case{u"Ferrin Demo", Gui::TMsgDlgType::mtCustom},
                        Case{u"Ferrin Demo - Working with Attribute-Mapped Entities", Gui::TMsgDlgType::mtCustom},
                        Case{u"", Gui::TMsgDlgType::mtConfirmation}}) {
    application->SetTitle(c.Title);
    int width = 0;
    QString caption;
    // The width and caption are copied before the click, as the box may be gone once MessageDlg
    // returns.
    GuiTest::AnswerNextDialog([&](QMessageBox* Box) {
      width = Box->width();
      caption = Box->windowTitle();
      Box->button(QMessageBox::Ok)->click();
    });
    Gui::Dialogs()->MessageDlg(u"Done", c.Type, {Gui::TMsgDlgBtn::mbOK});
    SCOPED_TRACE(caption.toStdString());
    // With an empty caption the width checks would ask for little more than the buttons' room.
    EXPECT_FALSE(caption.isEmpty());
    // The width is checked against the test's own measure first, then against the library's. A
    // caption 80 pixels wide in the title font needs a box of at least 180.
    EXPECT_GE(width, title.horizontalAdvance(caption) + kFrameButtons);
    EXPECT_GE(width, Gui::CaptionWidth(caption));
  }
  application->SetTitle(previous);
}

}  // namespace
