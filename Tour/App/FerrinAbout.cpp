// The about box: its looks, the picture (drawn here, so the program ships no
// image file), the link labels' colours and the shell calls behind them.
#include "FerrinAbout.h"

#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>

#include "Gui.Controls.h"
#include "Gui.Shell.h"
#include "Gui.Strings.h"
#include "ui_FerrinAbout.h"

namespace Demo {

namespace {

// Builds a fixed-size dialog and turns three plain labels into links by watching their mouse
// events. The constructor sets up the widgets, installs the form as event filter on the labels and
// on the client area, and publishes the form through GFerrinAboutForm. From then on eventFilter
// routes moves to the two colour handlers and a button release to LinkClick, which looks up the
// target and opens it through Shell(). The destructor undoes this in order: the pointer, the
// filters, then the Ui object that the handlers read.
TFerrinAboutForm* GFerrinAboutForm = nullptr;

// The picture: a band-coloured tile with the letter F above three table
// rows, the program's sign.
QPixmap AboutPicture(QSize Size) {
  QPixmap picture(Size);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF tile = QRectF(QPointF(0, 0), QSizeF(Size)).adjusted(2, 2, -2, -2);
  QLinearGradient fill(tile.topLeft(), tile.bottomRight());
  fill.setColorAt(0, Gui::ToQColor(9790720));
  fill.setColorAt(1, Gui::ToQColor(Gui::clNavy));
  QPainterPath rounded;
  rounded.addRoundedRect(tile, 10, 10);
  p.fillPath(rounded, fill);
  QFont letter = Gui::MakeFont(u"Verdana", Size.width() * 2 / 3, {Gui::TFontStyle::fsBold, Gui::TFontStyle::fsItalic});
  p.setFont(letter);
  p.setPen(Qt::white);
  p.drawText(QRectF(tile.left(), tile.top(), tile.width(), tile.height() * 0.55), Qt::AlignCenter, QStringLiteral("F"));
  const double rowHeight = tile.height() * 0.08;
  for (int row = 0; row < 3; ++row) {
    // Sizes scale with the tile. In a picture 100 pixels high the tile is 96 high and the letter's
    // box ends at 52.8; the bars, 7.68 high, start at 57.6, 69.89 and 82.18 below the tile's top,
    // so the last ends at 89.86, inside it.
    const QRectF line(tile.left() + 14, tile.top() + tile.height() * 0.6 + row * rowHeight * 1.6, tile.width() - 28,
                      rowHeight);
    p.fillRect(line, QColor(255, 255, 255, row == 0 ? 230 : 140));
  }
  return picture;
}

}  // namespace

TFerrinAboutForm* FerrinAboutForm() noexcept { return GFerrinAboutForm; }

TFerrinAboutForm::TFerrinAboutForm(Sys::TComponent* AOwner) : Gui::TForm(AOwner), Ui(new Ui::FerrinAboutForm) {
  Ui->setupUi(this);
  setFixedSize(386, 276);
  setFont(Gui::MakeFont(u"Tahoma", 11));
  const QFont productFont = Gui::MakeFont(u"Verdana", 17, {Gui::TFontStyle::fsBold, Gui::TFontStyle::fsItalic});
  for (QLabel* name : {Ui->lbProductName1, Ui->lbProductName2}) {
    name->setFont(productFont);
    Gui::SetFontColor(name, Gui::clNavy);
  }
  Ui->imgLogo->setPixmap(AboutPicture(Ui->imgLogo->size()));
  for (QLabel* link : {Ui->lbWeb, Ui->lbMail, Ui->lbForum}) {
    link->setFont(Gui::MakeFont(u"Tahoma", 11, {Gui::TFontStyle::fsUnderline}));
    Gui::SetFontColor(link, Gui::clBlue);
    link->setCursor(Qt::PointingHandCursor);
    // Without tracking, Qt reports moves only while a button is held, and the hover colour would
    // not follow the mouse.
    link->setMouseTracking(true);
    link->installEventFilter(this);
  }
  ClientArea()->setMouseTracking(true);
  ClientArea()->installEventFilter(this);
  // The OK button is the default and the cancel button: Enter and Escape
  // press it.
  connect(Ui->btOK, &QPushButton::clicked, this,
          Gui::Guarded([this] { SetModalResult(Gui::TModalResult::mrOk); close(); }));
  // Return and Enter are the main and the keypad key. All three shortcuts click the button, so
  // they share its handler for setting the result and closing.
  for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter})
    connect(new QShortcut(QKeySequence(key), this), &QShortcut::activated, Ui->btOK, &QPushButton::click);
  GFerrinAboutForm = this;
}

TFerrinAboutForm::~TFerrinAboutForm() {
  // A form made later may have taken the pointer over, so only the form it still names clears it.
  if (GFerrinAboutForm == this) GFerrinAboutForm = nullptr;
  // The handlers reach the labels through Ui, so the filters go before Ui is deleted. That delete
  // frees the struct of pointers; the widgets belong to their Qt parents.
  for (QLabel* link : {Ui->lbWeb, Ui->lbMail, Ui->lbForum}) link->removeEventFilter(this);
  ClientArea()->removeEventFilter(this);
  delete Ui;
}

Sys::Ref<Gui::IShell> TFerrinAboutForm::Shell() { return Gui::Shell(); }

Sys::String TFerrinAboutForm::TargetOf(QLabel* Link) const {
  if (Link == Ui->lbWeb) return WebTarget;
  if (Link == Ui->lbMail) return MailTarget;
  if (Link == Ui->lbForum) return ForumTarget;
  return {};
}

void TFerrinAboutForm::LinkMouseMove(QLabel* Link) {
  // Setting all three each time lets the mouse pass straight from one link to another without the
  // first keeping the hot colour.
  for (QLabel* link : {Ui->lbWeb, Ui->lbMail, Ui->lbForum})
    Gui::SetFontColor(link, link == Link ? HotLinkColor : Gui::clBlue);
}

void TFerrinAboutForm::FormMouseMove() {
  for (QLabel* link : {Ui->lbWeb, Ui->lbMail, Ui->lbForum}) Gui::SetFontColor(link, Gui::clBlue);
}

void TFerrinAboutForm::LinkClick(QLabel* Link) {
  const Sys::String target = TargetOf(Link);
  if (target.IsEmpty()) return;
  const bool opened = Shell()->Open(target);
  Gui::SetFontColor(Link, Gui::clBlue);
  if (!opened) Gui::ShowNotOpened(FerrinAboutMsg::LinkNotOpened, target);
}

bool TFerrinAboutForm::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == ClientArea()) {
    if (Event->type() == QEvent::MouseMove) Gui::RunGuarded([this] { FormMouseMove(); }, this);
  } else if (auto* link = qobject_cast<QLabel*>(Watched)) {
    if (Event->type() == QEvent::MouseMove) {
      Gui::RunGuarded([&] { LinkMouseMove(link); }, this);
      // A label leaves a move to its parent, the client area, whose
      // handler would turn the link blue again at once.
      return true;
    }
    if (Event->type() == QEvent::MouseButtonRelease) Gui::RunGuarded([&] { LinkClick(link); }, this);
  }
  return inherited::eventFilter(Watched, Event);
}

// The available geometry leaves out task bars and docks. For an area of 1920 by 1040 at the
// origin, the centre is (959, 519); a 386 by 276 dialog has its own centre at (192, 137) and so
// moves to (767, 382).
void TFerrinAboutForm::showEvent(QShowEvent* Event) {
  // Centred on the screen, as the dialog is each time it opens.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  inherited::showEvent(Event);
}

}  // namespace Demo
