// FerrinTour as a user sees it, on every node of the tree: each button,
// label and check box caption fits its control (the window's own bands and
// the page shown), edits, memos and grids without a colour of their own keep
// the window colour, and the window's caption is the product title and the
// node's name; the tree shows every label whole, with a category's or a
// demonstration's image.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextEdit>
#include <QToolButton>
#include <string>
#include <vector>

#include "DemoBase.h"
#include "Gui.ComCtrls.h"
#include "GuiTestSupport.h"
#include "TourAppTest.h"

namespace {

using TourApp::TTourAppTest;

// The caption as drawn: a button's "&" marks its mnemonic ("&&" is one).
QString Shown(QString Text, bool Mnemonic) {
  if (!Mnemonic) return Text;
  Text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  Text.remove(u'&');
  return Text.replace(u'\x01', u'&');
}

// The width a control has for its caption: a button's, check box's or radio
// button's contents rectangle as its style lays it out, a label's or tool
// button's contents rectangle.
int Room(QWidget* Control) {
  QStyleOptionButton option;
  option.initFrom(Control);
  option.rect = Control->rect();
  QStyle::SubElement element = QStyle::SE_CustomBase;
  if (qobject_cast<QPushButton*>(Control)) element = QStyle::SE_PushButtonContents;
  if (qobject_cast<QCheckBox*>(Control)) element = QStyle::SE_CheckBoxContents;
  if (qobject_cast<QRadioButton*>(Control)) element = QStyle::SE_RadioButtonContents;
  if (element != QStyle::SE_CustomBase) return Control->style()->subElementRect(element, &option, Control).width();
  int room = Control->contentsRect().width();
  if (auto* label = qobject_cast<QLabel*>(Control)) room -= 2 * label->margin();
  return room;
}

// "<name> \"<caption>\" needs N of M pixels" for each visible button, label
// or check box below Top whose caption is wider than its control.
std::vector<std::string> CutCaptions(QWidget* Top) {
  std::vector<std::string> cut;
  for (QWidget* control : Top->findChildren<QWidget*>()) {
    if (!control->isVisibleTo(Top->window())) continue;
    QString text;
    bool wraps = false;
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
      text = Shown(button->text(), true);
    } else if (auto* label = qobject_cast<QLabel*>(control)) {
      if (label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())))
        continue;
      text = Shown(label->text(), label->buddy() != nullptr);
      wraps = label->wordWrap();
    } else {
      continue;
    }
    const QFontMetrics metrics = control->fontMetrics();
    const int room = Room(control);
    // A wrapping label needs room for its longest word and height for its
    // lines; any other caption room for its longest line.
    int needed = 0;
    for (const QString& part : text.split(wraps ? QRegularExpression(QStringLiteral("\\s+")) : QRegularExpression(QStringLiteral("\n"))))
      needed = std::max(needed, metrics.horizontalAdvance(part));
    const bool tooHigh =
        wraps && metrics.boundingRect(QRect(0, 0, room, 100000), Qt::TextWordWrap, text).height() > control->contentsRect().height();
    if (needed > room || tooHigh)
      cut.push_back(control->objectName().toStdString() + " \"" + text.toStdString() + "\" needs " +
                    std::to_string(needed) + " of " + std::to_string(room) + " pixels" + (tooHigh ? ", more lines" : ""));
  }
  return cut;
}

// "<name>" for each edit, memo or grid below Top that has no palette of its
// own and is not drawn in the window colour.
std::vector<std::string> GreyFields(QWidget* Top) {
  const QColor window = QApplication::palette().color(QPalette::Base);
  std::vector<std::string> grey;
  for (QWidget* control : Top->findChildren<QWidget*>()) {
    const bool field = qobject_cast<QLineEdit*>(control) || qobject_cast<QAbstractItemView*>(control) ||
                       qobject_cast<QTextEdit*>(control) || qobject_cast<QPlainTextEdit*>(control);
    if (!field || !control->isVisibleTo(Top->window()) || control->testAttribute(Qt::WA_SetPalette)) continue;
    if (control->palette().color(QPalette::Base) != window) grey.push_back(control->objectName().toStdString());
  }
  return grey;
}

class FerrinTourLookTest : public TTourAppTest {
 protected:
  void SetUp() override {
    TTourAppTest::SetUp();
    RecordErrors();
    LayOutRunFolder();
    Start();
    Control<QToolButton>("sbConnect")->click();
  }
  Gui::TTreeView* Tree() const { return Control<Gui::TTreeView>("TreeView"); }
};

TEST_F(FerrinTourLookTest, EveryPageShowsItsCaptionsWholeAndItsFieldsInTheWindowColour) {
  EXPECT_EQ(Form->size(), QSize(1280, 800));
  Gui::TTreeNodes* nodes = Tree()->Items();
  for (int position = 0; position < nodes->Count(); ++position) {
    Gui::TTreeNode* node = nodes->Item(position);
    SCOPED_TRACE(std::to_string(position) + " " + node->Text().ToUtf8());
    Tree()->SetSelected(node);
    Form->OpenSelectedNode();
    QCoreApplication::processEvents();
    EXPECT_EQ(Form->Caption(), u"Ferrin Demo - " + node->Text());
    EXPECT_EQ(CutCaptions(Form), std::vector<std::string>{});
    EXPECT_EQ(GreyFields(Form), std::vector<std::string>{});
  }
  // Qt appends an application display name to every window's caption.
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
  EXPECT_GT(GuiTest::ColourCount(GuiTest::Grab(Form, "Look")), 4);
}

TEST_F(FerrinTourLookTest, TheTreeShowsEveryLabelWholeWithItsImageAndScrollsSideways) {
  Gui::TTreeView* tree = Tree();
  EXPECT_EQ(tree->width(), 216);  // the tree as the window lays it out
  EXPECT_EQ(tree->textElideMode(), Qt::ElideNone);
  Gui::TTreeNodes* nodes = tree->Items();
  Gui::TTreeNode* firstDemonstration = nodes->Item(0);
  while (firstDemonstration->HasChildren()) firstDemonstration = firstDemonstration->getFirstChild();
  const QImage category = nodes->Item(0)->icon(0).pixmap(16).toImage();
  const QImage demonstration = firstDemonstration->icon(0).pixmap(16).toImage();
  EXPECT_FALSE(category.isNull());
  EXPECT_FALSE(demonstration.isNull());
  EXPECT_NE(category, demonstration);
  for (int position = 0; position < nodes->Count(); ++position) {
    Gui::TTreeNode* node = nodes->Item(position);
    SCOPED_TRACE(std::to_string(position) + " " + node->Text().ToUtf8());
    const bool isCategory = Demo::DemoOf(node)->DemoType() == Demo::TDemoType::dtCategory;
    EXPECT_EQ(node->icon(0).pixmap(16).toImage(), isCategory ? category : demonstration);
    tree->scrollToItem(node);
    const QRect item = tree->visualItemRect(node);
    EXPECT_GE(item.width(), 16 + tree->fontMetrics().horizontalAdvance(node->text(0)));
  }
  // The widest labels are wider than the tree.
  EXPECT_GT(tree->horizontalScrollBar()->maximum(), 0);
  GuiTest::Grab(tree, "TourTree");
}

}  // namespace
