// Message dialogs on QMessageBox.
#include "Gui.Dialogs.h"

#include <algorithm>
#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

#include "Gui.Forms.h"
#include "Gui.Strings.h"

namespace Gui {

namespace {

// Shows a message in a modal QMessageBox built from two tables: one pairs each dialog button with
// Qt's button and a modal result, the other gives each dialog type its icon and title. MessageDlg
// goes through the button table twice, first to add the requested buttons, then to turn the button
// Qt reports back into a result. ShowMessage takes the same path with a single OK button.
struct TDialogButton {
  TMsgDlgBtn Button;
  QMessageBox::StandardButton Qt;
  TModalResult Result;
};
constexpr TDialogButton kDialogButtons[] = {
    {TMsgDlgBtn::mbYes, QMessageBox::Yes, TModalResult::mrYes},
    {TMsgDlgBtn::mbNo, QMessageBox::No, TModalResult::mrNo},
    {TMsgDlgBtn::mbOK, QMessageBox::Ok, TModalResult::mrOk},
    {TMsgDlgBtn::mbCancel, QMessageBox::Cancel, TModalResult::mrCancel},
    {TMsgDlgBtn::mbAbort, QMessageBox::Abort, TModalResult::mrAbort},
    {TMsgDlgBtn::mbRetry, QMessageBox::Retry, TModalResult::mrRetry},
    {TMsgDlgBtn::mbIgnore, QMessageBox::Ignore, TModalResult::mrIgnore},
};

struct TDialogType {
  QMessageBox::Icon Icon;
  const char* Title;  // nil: the application's title
};
// Indexed by the value of TMsgDlgType, so the rows must keep that enum's order: mtConfirmation is
// 3 and finds the Question icon with "Confirm".
constexpr TDialogType kDialogTypes[] = {
    {QMessageBox::Warning, "Warning"},      {QMessageBox::Critical, "Error"}, {QMessageBox::Information, "Information"},
    {QMessageBox::Question, "Confirm"},     {QMessageBox::NoIcon, nullptr},
};

class TQtDialogs : public Sys::TInterfacedObject, public IDialogs {
  SYS_CLASS(TQtDialogs, Sys::TInterfacedObject)
 public:
  void ShowMessage(const Sys::String& Msg) override {
    MessageDlg(Msg, TMsgDlgType::mtCustom, {TMsgDlgBtn::mbOK});
  }

  TModalResult MessageDlg(const Sys::String& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons) override {
    const TDialogType& type = kDialogTypes[static_cast<int>(DlgType)];
    const TApplication* application = Application();
    // Application() is null when the running application object is not a TApplication; an mtCustom
    // box then has an empty title.
    const QString title = type.Title     ? QString::fromLatin1(type.Title)
                          : application ? ToQString(application->Title())
                                        : QString();
    QMessageBox box(type.Icon, title, ToQString(Msg), QMessageBox::NoButton, QApplication::activeWindow());
    for (const TDialogButton& b : kDialogButtons)
      if (Buttons.Contains(b.Button)) box.addButton(b.Qt);
    // QMessageBox fixes its own size when shown, from its layout's minimum
    // (with a caption allowance narrower than a window manager's frame
    // takes): a row of the caption's width below its contents widens it.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
      grid->addItem(new QSpacerItem(CaptionWidth(title), 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
                    grid->rowCount(), 0, 1, std::max(grid->columnCount(), 1));
    const int chosen = box.exec();
    for (const TDialogButton& b : kDialogButtons)
      if (b.Qt == chosen) return b.Result;
    // Reached only when exec returns a value that no row holds. Closing a box with a single button
    // does not come here: QMessageBox takes that button as its escape button, so an OK box gives
    // mrOk.
    return TModalResult::mrCancel;
  }
};

}  // namespace

// Measured in bold, since a regular weight would usually come out too narrow. A caption 100 pixels
// wide gives 100 + 160 = 260, an empty one 160.
int CaptionWidth(const QString& Caption) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
  font.setBold(true);
  return QFontMetrics(font).horizontalAdvance(Caption) + CaptionFrameRoom;
}

Sys::Ref<IDialogs> Dialogs() { return Sys::Ref<IDialogs>(Sys::Make<TQtDialogs>()); }

}  // namespace Gui
