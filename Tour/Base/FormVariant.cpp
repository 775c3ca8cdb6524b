// The build-time half of the variant forms: reading a form text, merging a
// variant's changes into its family's form, and writing the header that
// applies them at run time. MakeVariantForm compiles this file alone (Qt
// Core and Xml, no widgets).
#include "FormVariant.h"

#include <QDomDocument>
#include <QStringList>
#include <algorithm>
#include <vector>

#include "Gui.Strings.h"
#include "Sys.Exceptions.h"

namespace Demo {

namespace FormVariantText {

QDomDocument Parse(const QString& Text, const char16_t* What) {
  QDomDocument form;
  QString error;
  int line = 0;
  // setContent returns false for text that is not well-formed XML and fills error and line, which
  // the message passes on. Callers therefore get back a document that parsed.
  if (!form.setContent(Text, &error, &line))
    throw Sys::Exception::CreateFmt(FormVariantMsg::NotAForm, Sys::String(What), Gui::ToString(error), line);
  return form;
}

QDomElement TopWidget(const QDomDocument& Form, const char16_t* What) {
  // Looks only at direct children of the document element and takes the first widget there. A
  // document element without one gives a null element, which the next line turns into the
  // exception.
  QDomElement top = Form.documentElement().firstChildElement(QStringLiteral("widget"));
  if (top.isNull()) throw Sys::Exception::CreateFmt(FormVariantMsg::NoTopWidget, Sys::String(What));
  return top;
}

}  // namespace FormVariantText

namespace {

using FormVariantText::FamilyWhat;
using FormVariantText::VariantWhat;

Sys::String S(const QString& Text) { return Gui::ToString(Text); }

QString NameOf(const QDomElement& Widget) { return Widget.attribute(QStringLiteral("name")); }

// A widget the variant adds: its class, its name and its parent's name
// (empty for the top widget).
struct TAddedWidget {
  QString Class;
  QString Name;
  QString Parent;
};

// The nearest widget element above Node.
QDomElement ParentWidget(const QDomNode& Node) {
  // Goes up step by step because the direct parent need not be a widget: in a Designer form a
  // button in a layout sits in widget, layout, item, widget. For the top widget the climb runs out
  // of parents and the result is null.
  for (QDomNode up = Node.parentNode(); !up.isNull(); up = up.parentNode())
    if (up.isElement() && up.toElement().tagName() == QLatin1String("widget")) return up.toElement();
  return {};
}

// The widget element Name of the form whose top widget is Top; null for
// none.
QDomElement FindWidget(const QDomElement& Top, const QString& Name) {
  // Tested on its own because elementsByTagName lists only the descendants of Top, not Top itself.
  // The list is read from the live tree, so widgets added earlier in the same merge are found too.
  if (NameOf(Top) == Name) return Top;
  const QDomNodeList widgets = Top.elementsByTagName(QStringLiteral("widget"));
  for (int i = 0; i < widgets.size(); ++i)
    if (NameOf(widgets.item(i).toElement()) == Name) return widgets.item(i).toElement();
  return {};
}

void CheckValue(const QDomElement& Property, const QString& Widget) {
  // The tag of the first child element is the value's type: a property holding a string element
  // passes, one holding iconset raises ValueType. Checking here stops the build before an
  // unsupported value reaches the generated header.
  const QDomElement value = Property.firstChildElement();
  const QString name = Property.attribute(QStringLiteral("name"));
  if (value.isNull()) throw Sys::Exception::CreateFmt(FormVariantMsg::NoValue, S(name), S(Widget));
  const QByteArray type = value.tagName().toLatin1();
  const auto& types = FormVariantText::ValueTypes;
  // The comparison is between a QByteArray and a C string, so it compares the characters, not the
  // pointers.
  if (std::find_if(types.begin(), types.end(), [&](const char* T) { return type == T; }) == types.end())
    throw Sys::Exception::CreateFmt(FormVariantMsg::ValueType, S(name), S(Widget), S(value.tagName()));
}

// Puts Property (of the variant form) on Target in place of its property of
// that name, else after its last property.
void SetProperty(QDomDocument& Form, QDomElement& Target, const QDomElement& Property) {
  // A node belongs to its document, so the property must be imported before it can go into Form.
  // The deep copy brings the value element along, and the original stays in the variant, where
  // MergeWidget still steps on from it to the next sibling.
  const QDomNode copy = Form.importNode(Property, true);
  const QString name = Property.attribute(QStringLiteral("name"));
  QDomElement last;
  for (QDomElement p = Target.firstChildElement(QStringLiteral("property")); !p.isNull();
       p = p.nextSiblingElement(QStringLiteral("property"))) {
    if (p.attribute(QStringLiteral("name")) == name) {
      // If the variant gives the same property twice, the second replaces the first here, so the
      // last one wins.
      Target.replaceChild(copy, p);
      return;
    }
    last = p;
  }
  // Keeps the properties together, ahead of layouts and child widgets that follow them. Without
  // any property the copy becomes the first child; for a widget element just created firstChild is
  // null, and insertBefore then still inserts at the front.
  if (!last.isNull())
    Target.insertAfter(copy, last);
  else
    Target.insertBefore(copy, Target.firstChild());
}

// Merges the changes of the variant's widget element Changes into the
// family's widget element Target, recording the widgets added.
void MergeWidget(QDomDocument& Form, const QDomElement& Top, QDomElement Target, const QDomElement& Changes,
                 std::vector<TAddedWidget>& Added) {
  // Target comes by value, but a QDomElement is a handle to a shared node, so changes made through
  // it show in Form.
  const QString targetName = NameOf(Target);
  for (QDomElement change = Changes.firstChildElement(); !change.isNull(); change = change.nextSiblingElement()) {
    if (change.tagName() == QLatin1String("property")) {
      CheckValue(change, targetName);
      SetProperty(Form, Target, change);
      continue;
    }
    // Any element other than property and widget, such as a layout, ends the merge with an
    // exception. Text and comments between the elements are not elements and are passed over by
    // the loop.
    if (change.tagName() != QLatin1String("widget"))
      throw Sys::Exception::CreateFmt(FormVariantMsg::NotAChange, S(targetName), S(change.tagName()));
    const QString name = NameOf(change);
    if (name.isEmpty()) throw Sys::Exception(FormVariantMsg::NoWidgetName);
    const QString className = change.attribute(QStringLiteral("class"));
    // Searches the whole form, not just Target, because a name may occur only once: the generated
    // code finds widgets by name.
    QDomElement widget = FindWidget(Top, name);
    // FindWidget does not tell a family widget from one this merge has added, so the list of added
    // widgets is asked as well.
    const bool addedBefore =
        std::any_of(Added.begin(), Added.end(), [&](const TAddedWidget& W) { return W.Name == name; });
    if (!widget.isNull()) {
      // An existing widget must be nested as in the form. For a widget added earlier, naming a
      // class again counts as adding it twice: a second QLabel lbNote below pnButtons raises
      // NameTaken, while lbNote without a class just brings further changes.
      if (ParentWidget(widget) != Target || (addedBefore && !className.isEmpty()))
        throw Sys::Exception::CreateFmt(FormVariantMsg::NameTaken, S(name), S(NameOf(ParentWidget(widget))));
      const QString familyClass = widget.attribute(QStringLiteral("class"));
      // The class may be left out for a family widget. If it is given it must agree, since a
      // variant cannot change the class of a widget the family creates.
      if (!className.isEmpty() && className != familyClass)
        throw Sys::Exception::CreateFmt(FormVariantMsg::OtherClass, S(name), S(familyClass), S(className));
    } else {
      // Without a class the entry can only mean a family widget, so a misspelled name ends here
      // instead of adding a widget.
      if (className.isEmpty()) throw Sys::Exception::CreateFmt(FormVariantMsg::NotInFamily, S(name), S(targetName));
      widget = Form.createElement(QStringLiteral("widget"));
      widget.setAttribute(QStringLiteral("class"), className);
      widget.setAttribute(QStringLiteral("name"), name);
      // Attached before the recursion, so that widgets nested in this change are found below it.
      Target.appendChild(widget);
      // A parent is recorded before its children, the order in which the header creates them. A
      // QLabel lbNote below pnButtons gives {QLabel, lbNote, pnButtons}; directly below the top
      // widget the parent stays empty, so the generated code does not depend on the form's name.
      Added.push_back({className, name, Target == Top ? QString() : targetName});
    }
    MergeWidget(Form, Top, widget, change, Added);
  }
}

// The family's form with the variant's changes.
QDomDocument Merge(const QString& FamilyText, const QString& VariantText, std::vector<TAddedWidget>& Added) {
  QDomDocument form = FormVariantText::Parse(FamilyText, FamilyWhat);
  const QDomDocument variant = FormVariantText::Parse(VariantText, VariantWhat);
  QDomElement top = FormVariantText::TopWidget(form, FamilyWhat);
  const QDomElement changes = FormVariantText::TopWidget(variant, VariantWhat);
  const QString className = changes.attribute(QStringLiteral("class"));
  // The top widget's class is optional in the variant, but must match the family's when given.
  if (!className.isEmpty() && className != top.attribute(QStringLiteral("class")))
    throw Sys::Exception::CreateFmt(FormVariantMsg::OtherClass, S(NameOf(top)),
                                    S(top.attribute(QStringLiteral("class"))), S(className));

  QDomElement root = form.documentElement();
  const QString variantClass = variant.documentElement().firstChildElement(QStringLiteral("class")).text();
  if (!variantClass.isEmpty()) {
    QDomElement formClass = root.firstChildElement(QStringLiteral("class"));
    if (formClass.isNull()) formClass = root.insertBefore(form.createElement(QStringLiteral("class")), top).toElement();
    while (formClass.hasChildNodes()) formClass.removeChild(formClass.firstChild());
    formClass.appendChild(form.createTextNode(variantClass));
  }
  // Done before MergeWidget, so that lookups and messages use the new name. A child named like the
  // form then finds the top widget, which has no parent widget, and is refused as taken.
  if (!NameOf(changes).isEmpty()) top.setAttribute(QStringLiteral("name"), NameOf(changes));
  MergeWidget(form, top, top, changes, Added);

  // The classes the added widgets use, unless the family names them.
  const QDomElement classes = variant.documentElement().firstChildElement(QStringLiteral("customwidgets"));
  QDomElement formClasses = root.firstChildElement(QStringLiteral("customwidgets"));
  for (QDomElement custom = classes.firstChildElement(QStringLiteral("customwidget")); !custom.isNull();
       custom = custom.nextSiblingElement(QStringLiteral("customwidget"))) {
    const QString name = custom.firstChildElement(QStringLiteral("class")).text();
    bool known = false;
    for (QDomElement c = formClasses.firstChildElement(QStringLiteral("customwidget")); !c.isNull() && !known;
         c = c.nextSiblingElement(QStringLiteral("customwidget")))
      known = c.firstChildElement(QStringLiteral("class")).text() == name;
    if (known) continue;
    // The section is made only when a class has to go in. As each new class is appended to the
    // section searched above, a class the variant lists twice is added once.
    if (formClasses.isNull())
      formClasses = root.insertAfter(form.createElement(QStringLiteral("customwidgets")), top).toElement();
    formClasses.appendChild(form.importNode(custom, true));
  }
  return form;
}

// The include line of the class of an added widget.
QString IncludeOf(const QDomDocument& Form, const TAddedWidget& Widget) {
  // Reads the merged form, so an added widget may use a class that either the family or the
  // variant declares.
  const QDomElement classes = Form.documentElement().firstChildElement(QStringLiteral("customwidgets"));
  for (QDomElement c = classes.firstChildElement(QStringLiteral("customwidget")); !c.isNull();
       c = c.nextSiblingElement(QStringLiteral("customwidget"))) {
    if (c.firstChildElement(QStringLiteral("class")).text() != Widget.Class) continue;
    const QDomElement header = c.firstChildElement(QStringLiteral("header"));
    if (header.attribute(QStringLiteral("location")) == QLatin1String("global"))
      return QStringLiteral("#include <%1>").arg(header.text());
    return QStringLiteral("#include \"%1\"").arg(header.text());
  }
  // Reached only when no customwidget entry matches, so a custom class starting with Q keeps its
  // own header. QLabel gives #include <QtWidgets/QLabel>.
  if (Widget.Class.startsWith(u'Q') && !Widget.Class.contains(u':'))
    return QStringLiteral("#include <QtWidgets/%1>").arg(Widget.Class);
  throw Sys::Exception::CreateFmt(FormVariantMsg::NoHeader, S(Widget.Class), S(Widget.Name));
}

}  // namespace

QString FamilyFormName(const QString& VariantText) {
  const QDomDocument variant = FormVariantText::Parse(VariantText, VariantWhat);
  const QString family = variant.documentElement().firstChildElement(QStringLiteral("family")).text().trimmed();
  if (family.isEmpty()) throw Sys::Exception(FormVariantMsg::NoFamily);
  return family;
}

QString MergeFormVariant(const QString& FamilyText, const QString& VariantText) {
  std::vector<TAddedWidget> added;
  // The list of added widgets matters only to the header and is dropped here. The argument 1
  // indents by one space per level.
  return Merge(FamilyText, VariantText, added).toString(1);
}

QString FormVariantHeader(const QString& FamilyText, const QString& VariantText) {
  std::vector<TAddedWidget> added;
  const QDomDocument form = Merge(FamilyText, VariantText, added);
  const QDomDocument variant = FormVariantText::Parse(VariantText, VariantWhat);
  const QString className = variant.documentElement().firstChildElement(QStringLiteral("class")).text().trimmed();
  if (className.isEmpty()) throw Sys::Exception(FormVariantMsg::NoClass);

  QStringList includes;
  for (const TAddedWidget& widget : added) includes << IncludeOf(form, widget);
  // Two added labels need one include line. Sorting makes the order independent of where the
  // widgets stand in the form.
  includes.removeDuplicates();
  includes.sort();
  QStringList members, setup;
  for (const TAddedWidget& widget : added) {
    members << QStringLiteral("  %1* %2 = nullptr;\n").arg(widget.Class, widget.Name);
    const QString parent = widget.Parent.isEmpty()
                               ? QStringLiteral("Form")
                               : QStringLiteral("Demo::FormWidget(Form, \"%1\")").arg(widget.Parent);
    // The object name is set right after creation because a later widget may look up this one as
    // its parent through FormWidget.
    setup << QStringLiteral("    %1 = new %2(%3);\n    %1->setObjectName(QStringLiteral(\"%1\"));\n")
                 .arg(widget.Name, widget.Class, parent);
  }
  // This arg overload fills all places in one pass, so a %1 inside VariantText stays as it is;
  // chained calls would replace it. The raw string's delimiter lets the text contain quotes and
  // brackets. Text holds the variant's changes, not the merged form, and is applied after the
  // added widgets exist.
  return QStringLiteral(
             "// The form of the variant %1: the widgets it adds to its family's form\n"
             "// and the changes it makes, from %1.variant.ui (see FormVariant.h).\n"
             "// Written by MakeVariantForm at build time.\n"
             "#pragma once\n\n"
             "#include <QString>\n"
             "%2"
             "\n#include \"FormVariant.h\"\n\n"
             "namespace Ui {\n\n"
             "class %1Variant {\n"
             " public:\n"
             "%3"
             "%4"
             "  void setupVariant(QWidget* Form) {\n"
             "%5"
             "    Demo::ApplyFormVariant(Form, Text);\n"
             "  }\n\n"
             "  static constexpr const char* Text = R\"ferrin_form(%6)ferrin_form\";\n"
             "};\n\n"
             "}  // namespace Ui\n")
      .arg(className, includes.isEmpty() ? QString() : includes.join(u'\n') + u'\n', members.join(QString()),
           members.isEmpty() ? QString() : QStringLiteral("\n"), setup.join(QString()), VariantText);
}

}  // namespace Demo
