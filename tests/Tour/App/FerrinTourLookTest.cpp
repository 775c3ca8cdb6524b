// FerrinTour as a user sees it, on every node of the tree: each button,
// label and check box caption fits its control (the window's own bands and
// the page shown), edits are white exactly while they take typing (the
// panel's grey otherwise, as on "Expressions in EntityDataSet"), memos and
// grids without a colour of their own keep the window colour, and the
// window's caption is the product title and the node's name; the tree shows
// every label whole, with a category's or a demonstration's image.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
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
#include <QTest>
#include <QTextEdit>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "DemoBase.h"
#include "Gui.ComCtrls.h"
#include "Gui.DBCtrls.h"
#include "Gui.Graphics.h"
#include "Gui.StdCtrls.h"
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

// "<name> ..." for each field below Top that breaks the rule a user reads
// the colours by, white marks the fields that take typing: an edit
// (Gui::TEdit) in the window colour exactly while a key can change it, else
// in the panel colour; a line edit that is no TEdit (outside a combo box),
// which would not follow the rule; a memo or grid without a palette of its
// own that is not in the window colour.
std::vector<std::string> WrongFaces(QWidget* Top) {
  const QColor window = QApplication::palette().color(QPalette::Base);
  const QColor panel = Gui::ToQColor(Gui::clBtnFace);
  std::vector<std::string> wrong;
  for (QWidget* control : Top->findChildren<QWidget*>()) {
    if (!control->isVisibleTo(Top->window())) continue;
    const std::string name = control->objectName().toStdString();
    if (auto* line = qobject_cast<QLineEdit*>(control)) {
      if (qobject_cast<QComboBox*>(line->parentWidget())) continue;
      const auto* edit = dynamic_cast<const Gui::TEdit*>(line);
      if (!edit)
        wrong.push_back(name + " is no TEdit");
      else if (edit->palette().color(QPalette::Base) != (edit->TakesTyping() ? window : panel))
        wrong.push_back(name + (edit->TakesTyping() ? " takes typing" : " takes none"));
      continue;
    }
    const bool field = qobject_cast<QAbstractItemView*>(control) || qobject_cast<QTextEdit*>(control) ||
                       qobject_cast<QPlainTextEdit*>(control);
    if (!field || control->testAttribute(Qt::WA_SetPalette)) continue;
    if (control->palette().color(QPalette::Base) != window) wrong.push_back(name);
  }
  return wrong;
}

class FerrinTourLookTest : public TTourAppTest {
 protected:
  void SetUp() override {
    TTourAppTest::SetUp();
    StartConnected();
  }
  Gui::TTreeView* Tree() const { return Control<Gui::TTreeView>("TreeView"); }
};

TEST_F(FerrinTourLookTest, EveryPageShowsItsCaptionsWholeAndOnlyTheFieldsThatTakeTypingWhite) {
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
    EXPECT_EQ(WrongFaces(Form), std::vector<std::string>{});
  }
  // Qt appends an application display name to every window's caption.
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
  EXPECT_GT(GuiTest::ColourCount(GuiTest::Grab(Form, "Look")), 4);
}

// The colour most of Control's face is drawn in, in Picture (a grab of
// Top): its rectangle inside the frame, where the text is the lesser part.
QColor FaceIn(const QImage& Picture, QWidget* Top, QWidget* Control) {
  const QRect face(Control->mapTo(Top, QPoint(3, 3)), Control->size() - QSize(6, 6));
  std::map<QRgb, int> counts;
  for (int y = face.top(); y <= face.bottom(); ++y)
    for (int x = face.left(); x <= face.right(); ++x) ++counts[Picture.pixel(x, y)];
  QRgb most = 0;
  int mostCount = -1;
  for (const auto& [colour, count] : counts)
    if (count > mostCount) std::tie(most, mostCount) = std::tie(colour, count);
  return QColor(most);
}

// "Expressions in EntityDataSet" with its three expressions added: the
// expressions' texts and the expression fields beside them ignore typing and
// are drawn in the panel's grey, the employee's number and name take typing
// and are white; a key typed into a grey one changes nothing.
TEST_F(FerrinTourLookTest, TheExpressionPagesFieldsThatIgnoreTypingAreGrey) {
  Gui::TTreeNode* node = TreeNode(u"Expressions in EntityDataSet");
  ASSERT_NE(node, nullptr);
  Tree()->SetSelected(node);
  Form->OpenSelectedNode();
  for (const char* add : {"btAddMathExpression", "btAddStrExpression", "btAddRefExpression"})
    QTest::mouseClick(Control<QPushButton>(add), Qt::LeftButton);
  Form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form));
  QCoreApplication::processEvents();
  EXPECT_EQ(Errors, std::vector<std::string>{});
  const QColor window = QApplication::palette().color(QPalette::Base);
  const QColor panel = Gui::ToQColor(Gui::clBtnFace);
  ASSERT_NE(window, panel);
  const QImage picture = GuiTest::Grab(Form, "ExpressionFaces");
  struct Case {
    const char* Name;
    bool Typing;
  };
  for (const Case& c : {Case{"edMathExpression", false}, Case{"edStrExpression", false},
                        Case{"edRefExpression", false}, Case{"edExpr1", false}, Case{"edExpr2", false},
                        Case{"edDName", false}, Case{"edEmpNo", true}, Case{"edEName", true}}) {
    SCOPED_TRACE(c.Name);
    auto* edit = Control<Gui::TEdit>(c.Name);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->TakesTyping(), c.Typing);
    EXPECT_EQ(edit->palette().color(QPalette::Base), c.Typing ? window : panel);
    EXPECT_EQ(FaceIn(picture, Form, edit), c.Typing ? window : panel);
    if (c.Typing) continue;
    const QString before = edit->text();
    EXPECT_FALSE(before.isEmpty());
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClicks(edit, QStringLiteral("x"));
    EXPECT_EQ(edit->text(), before);
  }
  EXPECT_EQ(WrongFaces(Form), std::vector<std::string>{});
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
