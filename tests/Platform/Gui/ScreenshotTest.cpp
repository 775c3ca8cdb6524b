// A window of every visual component, drawn offscreen and saved as
// <build>/tests/screenshots/<Component>.png for a person to look at; each
// picture has the window's size and more than one colour.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <functional>
#include <string>

#include "Gui.ComCtrls.h"
#include "Gui.Controls.h"
#include "Gui.DBCtrls.h"
#include "Gui.DBGrids.h"
#include "Gui.Dialogs.h"
#include "Gui.ExtCtrls.h"
#include "Gui.Forms.h"
#include "Gui.Graphics.h"
#include "Gui.Grids.h"
#include "Gui.HtmlView.h"
#include "Gui.Menus.h"
#include "Gui.StdCtrls.h"
#include "GuiTestSupport.h"
#include "Platform/Db/TestDataSet.h"

using Gui::TAlign;

namespace {

// Builds one small form per entry of a table, lets the entry fill its client area, then shows it,
// saves its picture and checks size and colours before freeing it. Docked hands back the control
// with its own type, so making, aligning and setting up can be written in one chain. The
// data-aware entry borrows a data set that lives for the whole test and so outlasts each form. The
// message dialog comes last and apart, because it blocks until a timer set beforehand answers it.
template <class T>
T* Docked(T* Control, TAlign Align) {
  Gui::SetAlign(Control, Align);
  return Control;
}

// A data set of three employees for the data-aware components.
struct TEmployees {
  // The fields are defined before Open, and the records are added once the data set is open.
  TEmployees() {
    Rows = Sys::Make<TestDb::TTestDataSet>(u"Emp");
    Rows->FieldDefs()->Add(u"EmpNo", Data::TFieldType::ftInteger);
    Rows->FieldDefs()->Add(u"EName", Data::TFieldType::ftString, 10);
    Rows->Open();
    // The three records differ by name only; they share one EmpNo.
    for (const char16_t* name : {u"SMITH", u"ALLEN", u"WARD"})
      Rows->AppendRecord({Sys::Variant(int32_t{7369}), Sys::Variant(Sys::String(name))});
    // Appending leaves the last record current, so this goes back to SMITH for the controls to
    // show.
    Rows->First();
    Source = Sys::Make<Data::TDataSource>(nullptr);
    Source->SetDataSet(Rows);
  }
  ~TEmployees() {
    // The source refers to the data set, so it goes first.
    Source->Free();
    Rows->Free();
  }
  TestDb::TTestDataSet* Rows;
  Data::TDataSource* Source;
};

TEST(ScreenshotTest, EveryComponentDrawsItself) {
  TEmployees employees;
  // Name serves as the form's caption, the picture's file name and the trace of a failure, so it
  // must be usable as a file name and be unique. Fill runs before the form is shown.
  struct Case {
    const char* Name;
    std::function<void(QWidget* Client)> Fill;
  };
  const Case cases[] = {
      {"FormAndFrame",
       [](QWidget* Client) {
         auto* title = Docked(new QLabel(QStringLiteral("ORM Demo"), Client), TAlign::alTop);
         title->resize(10, 41);
         Gui::SetColor(title, 9790720);
         Gui::SetFontColor(title, Gui::clWhite);
         title->setFont(Gui::MakeFont(u"Verdana", 32, {Gui::TFontStyle::fsBold, Gui::TFontStyle::fsItalic}));
         auto* frame = Sys::Make<Gui::TFrame>(nullptr);
         Gui::SetColor(frame, Gui::clSilver);
         frame->setParent(Client);  // the form's widget tree frees it with the form
         Docked(frame, TAlign::alClient);
         Gui::SetMargins(frame, QMargins(6, 6, 6, 6));
       }},
      {"TreeView",
       [](QWidget* Client) {
         auto* tree = Docked(new Gui::TTreeView(Client), TAlign::alClient);
         Gui::TTreeNode* root = tree->Items()->AddChild(nullptr, u"Ferrin Demo");
         // The inner call returns the new node and the outer one adds "Get Entity" below it, which
         // makes a tree of three levels.
         for (const char16_t* c : {u"Working with Entities", u"LINQ Queries"})
           tree->Items()->AddChild(tree->Items()->AddChild(root, c), u"Get Entity");
         root->Expand(true);
         root->SetSelected(true);
       }},
      {"Memo",
       [](QWidget* Client) {
         auto* memo = Docked(new Gui::TMemo(Client), TAlign::alClient);
         memo->setFont(Gui::MakeFont(u"Courier New", 13));
         // The two line breaks make three lines: the procedure's head, begin and end.
         memo->Lines()->SetText(u"procedure TGetEntityFrameM.btGetEntityClick(Sender: TObject);\r\nbegin\r\nend;");
       }},
      {"StringGrid",
       [](QWidget* Client) {
         auto* grid = Docked(new Gui::TStringGrid(Client), TAlign::alClient);
         grid->SetColCount(2);
         grid->SetRowCount(3);
         // The column comes first: (1, 0) is the second heading, DName, and (0, 1) the 10 below
         // DeptNo. The third row stays empty.
         grid->SetCells(0, 0, u"DeptNo");
         grid->SetCells(1, 0, u"DName");
         grid->SetCells(0, 1, u"10");
         grid->SetCells(1, 1, u"ACCOUNTING");
       }},
      {"ComboBoxAndStatusBar",
       [](QWidget* Client) {
         auto* box = Docked(new Gui::TComboBox(Client), TAlign::alTop);
         box->SetStyle(Gui::TComboBoxStyle::csDropDown);
         box->Items()->Add(u"DriverName=Sqlite;Database=DB\\SQLite\\demo.db3");
         // Index 0 is the item just added, so the item has to go in first.
         box->SetItemIndex(0);
         auto* bar = Docked(new Gui::TStatusBar(Client), TAlign::alBottom);
         bar->resize(10, 22);
         // Makes panels 0 to 2; only panel 0 gets a text, and it must exist by then.
         for (int w : {120, 60, 100}) bar->AddPanel(w);
         bar->SetPanelText(0, u"Show demo");
       }},
      {"Splitter",
       [](QWidget* Client) {
         auto* left = Docked(new QLabel(QStringLiteral("tree"), Client), TAlign::alLeft);
         left->resize(100, 10);
         auto* splitter = Docked(new Gui::TSplitter(Client), TAlign::alLeft);
         Gui::SetColor(splitter, 9790720);
         auto* right = Docked(new QLabel(QStringLiteral("page"), Client), TAlign::alClient);
         Gui::SetColor(right, Gui::clWindow);
       }},
      {"DataAwareControls",
       [&employees](QWidget* Client) {
         auto* nav = Docked(new Gui::TDBNavigator(Client), TAlign::alTop);
         nav->resize(240, 25);
         nav->SetDataSource(employees.Source);
         auto* edit = Docked(new Gui::TDBEdit(Client), TAlign::alTop);
         edit->SetDataSource(employees.Source);
         edit->SetDataField(u"EName");
         Docked(new Gui::TDBGrid(Client), TAlign::alClient)->SetDataSource(employees.Source);
       }},
      {"HtmlView",
       [](QWidget* Client) {
         // The doubled backslash puts a single one into the link; undoubled, \12 would be an octal
         // escape for a line feed.
         Docked(new Gui::THtmlView(Client), TAlign::alClient)
             ->SetHtml(u"<h3 style=\"text-align:center\">Main Demo Projects</h3>"
                       u"<table border=1><tr><th>Demo</th><th>Description</th></tr>"
                       u"<tr><td><b><a href=\"x:\\12\">Get Entity</a></b></td><td>Reads one entity</td></tr></table>");
       }},
      {"Menu", [](QWidget* Client) {
         auto* menu = new Gui::TPopupMenu(Client);
         menu->Add(u"Back to Ferrin Demo", -1, nullptr);
         menu->Add(u"Back to LINQ Queries", -2, nullptr);
         // The menu is a window of its own and wouldn't appear in the form's picture, so it is
         // saved separately without being popped up. The label below gives the form's picture
         // something to show.
         GuiTest::Grab(menu, "MenuItems");
         new QLabel(QStringLiteral("menu: see MenuItems.png"), Client);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* form = Sys::Make<Gui::TForm>(nullptr);
    form->SetCaption(Sys::String::FromUtf8(c.Name));
    form->SetClientSize(320, 200);
    c.Fill(form->ClientArea());
    form->show();
    const QImage picture = GuiTest::Grab(form, c.Name);
    // A grabbed picture counts device pixels, so the sizes agree at a scale factor of 1. These
    // checks don't end the test, so the form is still freed when one fails.
    EXPECT_EQ(picture.size(), form->size());
    EXPECT_GT(GuiTest::ColourCount(picture), 1);
    form->Free();
  }

  // A message dialog, drawn while it is open.
  QImage dialog;
  // Set before MessageDlg, which returns only when the box is closed. The picture is taken before
  // the click closes it, and the click on Yes is what makes the result mrYes.
  GuiTest::AnswerNextDialog([&dialog](QMessageBox* Box) {
    dialog = GuiTest::Grab(Box, "MessageDlg");
    Box->button(QMessageBox::Yes)->click();
  });
  EXPECT_EQ(Gui::Dialogs()->MessageDlg(u"Objects required for the demo will be created in database. Continue?",
                                       Gui::TMsgDlgType::mtConfirmation, {Gui::TMsgDlgBtn::mbYes, Gui::TMsgDlgBtn::mbNo}),
            Gui::TModalResult::mrYes);
  // Had no dialog come, the image would still be empty and count 0 colours.
  EXPECT_GT(GuiTest::ColourCount(dialog), 1);
}

}  // namespace
