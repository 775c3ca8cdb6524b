// Variant forms: the merge of a variant's changes into its family's form,
// the header that applies them, their errors, the values written at run
// time, and the sample variant page, whose shipped form text beside the
// test binary and whose live widgets must tell the same form.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDomDocument>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <functional>

#include "FormVariant.h"
#include "Gui.StdCtrls.h"
#include "GuiTestSupport.h"
#include "SamplePageM.h"
#include "Sys.Exceptions.h"
#include "TestTour.h"

namespace {

using TestTour::ErrorOf;
using TestTour::TTourTest;

// The form as lines: each widget ("name class", indented by depth), then
// its properties ("name=value", the parts of a compound value joined by
// commas), in document order.
void Outline(const QDomElement& Widget, int Depth, std::vector<std::string>& Lines) {
  const std::string indent(static_cast<std::size_t>(2 * Depth), ' ');
  Lines.push_back(indent + Widget.attribute("name").toStdString() + " " + Widget.attribute("class").toStdString());
  // Widgets are followed downwards with a greater depth, and other elements are written as
  // properties, so an unexpected element such as a layout would show up as a line and fail the
  // comparison.
  for (QDomElement e = Widget.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
    if (e.tagName() == "widget") {
      Outline(e, Depth + 1, Lines);
      continue;
    }
    // The first child of a property is its typed value. A rect of 0, 0, 100 and 50 gives
    // "0,0,100,50"; its bare text would run together as "0010050" and hide which part differs.
    const QDomElement value = e.firstChildElement();
    QStringList parts;
    for (QDomElement part = value.firstChildElement(); !part.isNull(); part = part.nextSiblingElement())
      parts << part.text();
    Lines.push_back(indent + " " + e.attribute("name").toStdString() + "=" +
                    (parts.isEmpty() ? value.text() : parts.join(u',')).toStdString());
  }
}

// Gives the class line, the tree and then the custom classes. Text that is no XML is reported, but
// the outline goes on with empty elements, since the expectation does not end the test.
std::vector<std::string> Outline(const QString& Form) {
  QDomDocument doc;
  EXPECT_TRUE(doc.setContent(Form)) << Form.toStdString();
  std::vector<std::string> lines{"class " + doc.documentElement().firstChildElement("class").text().toStdString()};
  Outline(doc.documentElement().firstChildElement("widget"), 0, lines);
  for (QDomElement c = doc.documentElement().firstChildElement("customwidgets").firstChildElement(); !c.isNull();
       c = c.nextSiblingElement())
    lines.push_back("custom " + c.firstChildElement("class").text().toStdString());
  return lines;
}

// Each widget here serves a case: btOne has a text to replace, btTwo has no property yet, lbInfo
// stands outside pnTop, and Gui::TMemo is declared without being used, so that a variant can add
// one without declaring it.
const QString Family = QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>Family</class>
 <widget class="QWidget" name="Family">
  <property name="geometry"><rect><x>0</x><y>0</y><width>100</width><height>50</height></rect></property>
  <widget class="QFrame" name="pnTop">
   <widget class="QPushButton" name="btOne">
    <property name="text"><string>One</string></property>
   </widget>
   <widget class="QPushButton" name="btTwo"/>
  </widget>
  <widget class="QLabel" name="lbInfo"/>
 </widget>
 <customwidgets>
  <customwidget><class>Gui::TMemo</class><extends>QPlainTextEdit</extends><header>Gui.StdCtrls.h</header></customwidget>
 </customwidgets>
</ui>
)");

// A variant form whose top widget holds Body.
QString Variant(const char* Body, const char* Class = "<class>Variant</class>") {
  // Both texts are put in by one call of arg, so a percent sign with a digit inside Body would not
  // be taken for a place to fill. An empty Class leaves the element out, which the case of a
  // header without class needs.
  return QStringLiteral("<ui version=\"4.0\">%1<family>Family.ui</family><widget name=\"Variant\">%2</widget></ui>")
      .arg(QString::fromUtf8(Class), QString::fromUtf8(Body));
}

// A widget without a class names one the family has; a new name with a class adds one. lbInfo
// gives its class as well, which is accepted because it is the family's own. lbNew stands between
// the two buttons on purpose: the merge still puts it after btTwo.
const char* const Changes =
    R"(<widget name="pnTop">
         <widget name="btOne"><property name="text"><string>First</string></property></widget>
         <widget class="QLabel" name="lbNew">
           <property name="text"><string>New</string></property>
           <widget class="Gui::TThing" name="thing"/>
         </widget>
         <widget name="btTwo"><property name="enabled"><bool>false</bool></property></widget>
       </widget>
       <widget class="QLabel" name="lbInfo"><property name="toolTip"><string>Info</string></property></widget>
       <widget class="Gui::TMemo" name="mmNew"/>
       <property name="geometry"><rect><x>0</x><y>0</y><width>120</width><height>60</height></rect></property>)";

// Gui::TMemo is declared a second time with another header, to show that the family's entry wins.
// The global location of Thing.h asks for an include in angle brackets.
const char* const ThingClass =
    "<customwidgets><customwidget><class>Gui::TMemo</class><header>Other.h</header></customwidget>"
    "<customwidget><class>Gui::TThing</class><header location=\"global\">Thing.h</header></customwidget>"
    "</customwidgets>";

// The custom classes go in just before the closing tag, the one place where that text occurs in
// the variant.
QString VariantWithThing() { return Variant(Changes).replace("</ui>", QString(ThingClass) + "</ui>"); }

// The outline fixes the order as well as the values: changed widgets keep the family's place,
// added ones follow their siblings, and the custom classes come last.
TEST(FormVariantTest, TheVariantsChangesAndWidgetsGoIntoTheFamilysForm) {
  EXPECT_EQ(Demo::FamilyFormName(Variant("")), QStringLiteral("Family.ui"));
  EXPECT_EQ(Outline(Demo::MergeFormVariant(Family, VariantWithThing())),
            (std::vector<std::string>{
                "class Variant",
                "Variant QWidget",  // the top widget takes the variant's name
                " geometry=0,0,120,60",
                "  pnTop QFrame",
                "    btOne QPushButton",
                "     text=First",
                "    btTwo QPushButton",
                "     enabled=false",
                "    lbNew QLabel",  // added after the family's widgets
                "     text=New",
                "      thing Gui::TThing",
                "  lbInfo QLabel",
                "   toolTip=Info",
                "  mmNew Gui::TMemo",
                "custom Gui::TMemo",  // the family's entry stays
                "custom Gui::TThing",
            }));
  // A variant without changes ships the family's form under its own class.
  std::vector<std::string> plain = Outline(Family);
  // The first two lines of the outline are the class and the top widget; they alone take the
  // variant's name, and the geometry and all below must stay as the family has them.
  plain[0] = "class Variant";
  plain[1] = "Variant QWidget";
  EXPECT_EQ(Outline(Demo::MergeFormVariant(Family, Variant(""))), plain);
}

// The order of the pieces matters. thing finds its parent by the name lbNew, so lbNew must have
// been made and named before it. Gui::TMemo gets its include from the family's entry, not from
// Other.h, and the Qt class from the QtWidgets folder.
TEST(FormVariantTest, TheHeaderMakesTheAddedWidgetsAndCarriesTheChanges) {
  const QString header = Demo::FormVariantHeader(Family, VariantWithThing());
  for (const char* part : {
           "class VariantVariant {",
           "#include \"Gui.StdCtrls.h\"\n#include <QtWidgets/QLabel>\n#include <Thing.h>\n",
           "  QLabel* lbNew = nullptr;\n  Gui::TThing* thing = nullptr;\n  Gui::TMemo* mmNew = nullptr;\n",
           "    lbNew = new QLabel(Demo::FormWidget(Form, \"pnTop\"));\n"
           "    lbNew->setObjectName(QStringLiteral(\"lbNew\"));\n"
           "    thing = new Gui::TThing(Demo::FormWidget(Form, \"lbNew\"));\n",
           "    mmNew = new Gui::TMemo(Form);\n",
           "    Demo::ApplyFormVariant(Form, Text);\n",
       }) {
    SCOPED_TRACE(part);
    EXPECT_TRUE(header.contains(QString::fromUtf8(part))) << header.toStdString();
  }
  // The variant's text is carried word for word in a raw string. Its delimiter lets the quotes and
  // brackets of the form stand unescaped, as the string ends only where a bracket, the delimiter
  // and a quote follow each other.
  EXPECT_TRUE(header.contains("R\"ferrin_form(" + VariantWithThing() + ")ferrin_form\""));
}

TEST(FormVariantTest, AVariantThatCannotBeMergedSaysWhy) {
  struct Case {
    const char* Name;
    std::function<void()> Call;
    const char* Error;
  };
  // The calls are wrapped, not made, so that the error arises inside ErrorOf. The lambda keeps the
  // pointer to Body, which is good for string literals that last as long as the program.
  const auto merge = [](const char* Body) { return [=] { Demo::MergeFormVariant(Family, Variant(Body)); }; };
  // These cases go through the header, since their errors concern what it must write: the include
  // of an added class and a name for its own class. The text is copied into the lambda, as the
  // argument is gone by the time of the call.
  const auto header = [](QString Text) { return [=] { Demo::FormVariantHeader(Family, Text); }; };
  // A widget counts as the family's as soon as it is added, which is why the second lbNew is said
  // to be there already, below Variant. btOne without a class at the top level is refused as well:
  // a widget is changed where the family has it and cannot be moved.
  const Case cases[] = {
      {"no family", [] { Demo::FamilyFormName(QStringLiteral("<ui><widget name=\"V\"/></ui>")); },
       "The variant form names no family form"},
      {"no top widget", [] { Demo::MergeFormVariant(Family, QStringLiteral("<ui><class>V</class></ui>")); },
       "The variant form has no top widget"},
      {"a family without top widget", [] { Demo::MergeFormVariant(QStringLiteral("<ui/>"), Variant("")); },
       "The family form has no top widget"},
      {"a widget without name", merge("<widget><property name=\"text\"><string>x</string></property></widget>"),
       "A widget of the variant form has no name"},
      {"a widget the family lacks", merge("<widget name=\"pnTop\"><widget name=\"btNone\"/></widget>"),
       "Widget btNone is not in the family form below pnTop"},
      {"a widget out of its place", merge("<widget name=\"btOne\"/>"),
       "Widget btOne is in the family form already, below pnTop"},
      {"a widget added twice",
       merge("<widget class=\"QLabel\" name=\"lbNew\"/><widget class=\"QLabel\" name=\"lbNew\"/>"),
       "Widget lbNew is in the family form already, below Variant"},
      {"another class", merge("<widget name=\"pnTop\"><widget class=\"QLabel\" name=\"btOne\"/></widget>"),
       "Widget btOne is a QPushButton in the family form, not a QLabel"},
      {"another top class",
       [] { Demo::MergeFormVariant(Family, QStringLiteral("<ui><widget class=\"QFrame\" name=\"V\"/></ui>")); },
       "Widget Family is a QWidget in the family form, not a QFrame"},
      {"a layout", merge("<widget name=\"pnTop\"><layout class=\"QVBoxLayout\"/></widget>"),
       "Widget pnTop: a variant changes properties and widgets, not <layout>"},
      {"a property without value", merge("<widget name=\"lbInfo\"><property name=\"text\"/></widget>"),
       "Property text of lbInfo has no value"},
      {"a value type of no use",
       merge("<widget name=\"lbInfo\"><property name=\"pixmap\"><pixmap>a.png</pixmap></property></widget>"),
       "Property pixmap of lbInfo has a value of type <pixmap>, which forms of variants do not take"},
      {"an added class without header", header(Variant("<widget class=\"Gui::TThing\" name=\"thing\"/>")),
       "Class Gui::TThing of widget thing is named in no <customwidget>"},
      {"a header without class", header(Variant("", "")), "The variant form names no class"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(ErrorOf(c.Call), c.Error);
  }
  // The middle of this message is the XML parser's own wording, so the beginning and the line
  // number are checked and the rest is left open. Searching backwards from position 0 finds the
  // text only at the very start.
  const std::string broken = ErrorOf([] { Demo::MergeFormVariant(Family, QStringLiteral("<ui><widget>")); });
  EXPECT_EQ(broken.rfind("The variant form is no form text: ", 0), 0u) << broken;
  EXPECT_NE(broken.find("(line 1)"), std::string::npos) << broken;
}

// A variant text that changes one property of one widget of the sample
// family's form.
std::string OneChange(const char* Widget, const char* Property) {
  // The outer widget stands for the page and needs no name here, nor does the text need a family
  // or a class. Property goes in as it is, so an empty one merely looks the widget up, and a
  // layout can stand in its place.
  return "<ui><widget><widget name=\"" + std::string(Widget) + "\">" + Property + "</widget></widget></ui>";
}

using TFormVariantPageTest = TTourTest;

// The changes are written to one live page in turn and read back through Qt's properties, so each
// case meets what the cases before it have left.
TEST_F(TFormVariantPageTest, EveryValueTypeIsWrittenAsTheWidgetTakesIt) {
  // The page has no owner, so the test frees it itself at the end.
  auto* page = Sys::Make<Sample::TSamplePage>(nullptr);  // the family's form alone
  struct Case {
    const char* Widget;
    const char* Name;  // "*Name": a property of ours (stdset="0")
    const char* Value;
    QVariant Expected;
  };
  // The second case renames btTake to btGo, so the later cases must ask for btGo; moving that case
  // would break them.
  const Case cases[] = {
      {"btTake", "text", "<string>Go</string>", QStringLiteral("Go")},
      {"btTake", "objectName", "<cstring>btGo</cstring>", QStringLiteral("btGo")},
      {"btGo", "enabled", "<bool>false</bool>", false},
      {"btGo", "maximumWidth", "<number>150</number>", 150},
      {"btGo", "*Ratio", "<double>0.5</double>", 0.5},
      {"pnButtons", "frameShape", "<enum>QFrame::Panel</enum>", static_cast<int>(QFrame::Panel)},
      {"mmSource", "textInteractionFlags", "<set>Qt::TextSelectableByMouse|Qt::TextSelectableByKeyboard</set>",
       static_cast<int>(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard)},
      {"btGo", "geometry", "<rect><x>6</x><y>99</y><width>100</width><height>25</height></rect>",
       QRect(6, 99, 100, 25)},
      {"btGo", "minimumSize", "<size><width>40</width><height>20</height></size>", QSize(40, 20)},
      {"btGo", "*Spot", "<point><x>3</x><y>4</y></point>", QPoint(3, 4)},
      {"btGo", "*Tint", "<color><red>1</red><green>101</green><blue>149</blue></color>", QColor(1, 101, 149)},
      {"mmSource", "font", "<font><family>Courier</family><pointsize>9</pointsize><bold>true</bold></font>", QFont()},
      {"btGo", "*Lines", "<stringlist><string>a</string><string>b</string></stringlist>",
       QStringList{QStringLiteral("a"), QStringLiteral("b")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Value);
    // The star is a mark of this table and is cut off before use: "*Ratio" gives the name Ratio
    // with stdset="0", which lets a property be set that the widget does not declare.
    const bool ours = c.Name[0] == '*';
    const char* name = ours ? c.Name + 1 : c.Name;
    const std::string property =
        std::string("<property name=\"") + name + (ours ? "\" stdset=\"0\">" : "\">") + c.Value + "</property>";
    Demo::ApplyFormVariant(page, OneChange(c.Widget, property.c_str()).c_str());
    // The button renamed by the second case is read under its new name.
    const char* widget = std::string(c.Name) == "objectName" ? "btGo" : c.Widget;
    // The value is read from the widget and not from the text, so a write that Qt refused or
    // converted differently would show here.
    const QVariant value = Demo::FormWidget(page, widget)->property(name);
    // An enumeration or a set of flags comes back in its own type, and a variant of that type does
    // not equal one that holds an int, so the numbers are compared. maximumWidth is an int on both
    // sides and takes the last branch.
    if (c.Expected.typeId() == QMetaType::Int && value.metaType().flags() & QMetaType::IsEnumeration) {
      EXPECT_EQ(value.toInt(), c.Expected.toInt());
    } else if (c.Expected.typeId() == QMetaType::QFont) {
      // The widget's font is resolved against its parent's.
      const QFont shown = value.value<QFont>();
      // The empty font in the table does no more than choose this branch; the three parts named in
      // the text are checked one by one.
      EXPECT_EQ(shown.family(), QStringLiteral("Courier"));
      EXPECT_EQ(shown.pointSize(), 9);
      EXPECT_TRUE(shown.bold());
    } else {
      EXPECT_EQ(value, c.Expected);
    }
  }
  page->Free();
}

// The same kinds of error as in the merge, but raised against live widgets, where Qt's properties
// decide what a value may be. One page serves all cases, so a refused change must leave it usable
// for the next.
TEST_F(TFormVariantPageTest, AChangeTheFormCannotTakeSaysWhy) {
  auto* page = Sys::Make<Sample::TSamplePage>(nullptr);
  struct Case {
    const char* Widget;
    const char* Property;
    const char* Error;
  };
  // The first case carries no change at all: a widget that is not on the form is an error by
  // itself. colour is refused because it lacks the stdset="0" that let Ratio through in the test
  // before.
  for (const Case& c : {
           Case{"btNone", "", "Widget btNone is not on the form"},
           Case{"btTake", "<property name=\"colour\"><string>red</string></property>", "btTake has no property colour"},
           Case{"pnButtons", "<property name=\"frameShape\"><enum>QFrame::Nothing</enum></property>",
                "Property frameShape of pnButtons does not take the value QFrame::Nothing"},
           Case{"btTake", "<property name=\"text\"><enum>Qt::AlignLeft</enum></property>",
                "Property text of btTake does not take the value Qt::AlignLeft"},
           Case{"btTake", "<property name=\"geometry\"><string>wide</string></property>",
                "Property geometry of btTake does not take the value wide"},
           Case{"btTake", "<property name=\"icon\"><iconset>a.png</iconset></property>",
                "Property icon of btTake has a value of type <iconset>, which forms of variants do not take"},
           Case{"btTake", "<property name=\"text\"/>", "Property text of btTake has no value"},
           Case{"btTake", "<layout/>", "Widget btTake: a variant changes properties and widgets, not <layout>"},
       }) {
    SCOPED_TRACE(c.Error);
    // The whole message is compared, as it has to name the widget, the property and the value that
    // did not fit.
    EXPECT_EQ(ErrorOf([&] { Demo::ApplyFormVariant(page, OneChange(c.Widget, c.Property).c_str()); }), c.Error);
  }
  page->Free();
}

// The widget elements of a form, in document order.
std::vector<QDomElement> WidgetsOf(const QDomDocument& Form) {
  // The search goes through the whole tree, so nested widgets are in the list as well and the top
  // widget comes first.
  std::vector<QDomElement> out;
  const QDomNodeList list = Form.elementsByTagName("widget");
  for (int i = 0; i < list.size(); ++i) out.push_back(list.item(i).toElement());
  return out;
}

// The form exists three times: as the file merged by the build, as a merge made here from the
// sources, and as the live page. The test holds the first against the second and then the page
// against the first.
TEST_F(TFormVariantPageTest, TheShippedFormTextAndTheLivePageAreTheSameForm) {
  // Beside the test binary: the whole variant form, merged by the build.
  const QString shipped = QString::fromStdString(TestTour::BuiltFile("Sample/SamplePageM.ui"));
  // Outlines are compared and not texts, so that spacing and the order of attributes do not
  // matter, while the order of widgets and properties does.
  EXPECT_EQ(Outline(shipped), Outline(Demo::MergeFormVariant(
                                  QString::fromStdString(TestTour::SourceFile("Sample/SamplePage.ui")),
                                  QString::fromStdString(TestTour::SourceFile("Sample/SamplePageM.variant.ui")))));
  Open(2);
  auto* page = Page<Sample::TSamplePageM>();
  ASSERT_NE(page, nullptr);
  QDomDocument form;
  ASSERT_TRUE(form.setContent(shipped));
  const std::vector<QDomElement> widgets = WidgetsOf(form);
  // The count includes the top widget. It also keeps the loop below from passing on an empty list.
  EXPECT_EQ(widgets.size(), 8u);
  for (const QDomElement& widget : widgets) {
    const QByteArray name = widget.attribute("name").toUtf8();
    SCOPED_TRACE(name.toStdString());
    // The list begins with the top widget, so the lookup has to find the page itself under its own
    // name and not just the widgets below it.
    QWidget* live = Demo::FormWidget(page, name.constData());
    const QString type = widget.attribute("class");
    // Our memo declares no Qt meta-object of its own.
    EXPECT_TRUE(type == "Gui::TMemo" ? dynamic_cast<Gui::TMemo*>(live) != nullptr
                                     : live->inherits(type.toUtf8().constData()))
        << live->metaObject()->className();
  }
  // The live page takes the variant's name as the merged form does, or the lookup of the top
  // widget above would fail.
  EXPECT_EQ(page->objectName(), QStringLiteral("SamplePageM"));

  // The variant's changes, live.
  EXPECT_EQ(page->Form.btTake->text(), QStringLiteral("Take entities"));
  // The button's new place leaves room for the added label: the label covers 25 rows from 37, up
  // to 61, and the button begins at 68.
  EXPECT_EQ(page->Form.btTakeSkip->geometry(), QRect(6, 68, 205, 25));
  EXPECT_EQ(page->Form.pnButtons->frameShape(), QFrame::Box);
  EXPECT_TRUE(page->Form.mmResult->isReadOnly());
  EXPECT_EQ(page->Form.mmResult->height(), 120);
  // The family's widgets are reached through Form, those the variant adds through Variant, whose
  // pointers are null until the widgets are made.
  QLabel* label = page->Variant.lbMapping;
  ASSERT_NE(label, nullptr);
  // The label's geometry below is relative to this parent, so the right numbers under another
  // parent would still put it in the wrong place.
  EXPECT_EQ(label->parentWidget(), page->Form.pnButtons);
  EXPECT_EQ(label->text(), QStringLiteral("Code-mapped entities"));
  EXPECT_EQ(label->alignment(), Qt::AlignRight | Qt::AlignVCenter);
  EXPECT_EQ(label->geometry(), QRect(6, 37, 205, 25));
  EXPECT_TRUE(label->isVisible());
  // The added note docks at the top, above the family's widgets.
  Gui::TMemo* note = page->Variant.mmNote;
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->toPlainText(), QStringLiteral("Only the variant has this note."));
  // The note takes the page's full width and its first 40 rows, so the panel after it begins at
  // row 40 instead of 0.
  EXPECT_EQ(note->geometry(), QRect(0, 0, page->width(), 40));
  EXPECT_EQ(page->Form.pnButtons->y(), 40);
  // The bottom of a QRect is its last row inside, top plus height minus 1, so a memo that reaches
  // the page's lower edge ends at the height less 1.
  EXPECT_EQ(page->Form.mmResult->geometry().bottom(), page->height() - 1);

  // The form-text view shows the whole variant form.
  Form->Control<QToolButton>("sbFormText")->click();
  // Here the text itself is compared: the view has to show the shipped file unchanged, not just a
  // form with the same outline.
  EXPECT_EQ(Form->SourceBrowser()->toPlainText(), shipped);

  // The form-text view has taken the page's place, so the demo is brought back and the pending
  // events are handled before the picture is taken.
  Form->Control<QToolButton>("sbDemo")->click();
  QCoreApplication::processEvents();
  const QImage image = TestTour::GrabScreenshot(page, "VariantPage");
  EXPECT_EQ(image.size(), page->size());
  // A page left blank would show hardly any colours; more than four means that widgets and text
  // were drawn.
  EXPECT_GT(GuiTest::ColourCount(image), 4);
}

}  // namespace
