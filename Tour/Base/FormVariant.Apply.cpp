// The run-time half of the variant forms: the changes of a variant form
// written to the widgets of a page set up as its family's form.
#include "FormVariant.h"

#include <QColor>
#include <QDomDocument>
#include <QFont>
#include <QLayout>
#include <QMetaProperty>
#include <QRect>
#include <QStringList>
#include <QWidget>

#include "Gui.Controls.h"
#include "Gui.Strings.h"
#include "Sys.Exceptions.h"

namespace Demo {

namespace {

int NumberIn(const QDomElement& Value, const char* Part) {
  // A missing part gives a null element with empty text, which toInt turns into 0; so does text
  // that is not a number. A rect without x therefore starts at 0.
  return Value.firstChildElement(QLatin1String(Part)).text().toInt();
}

[[noreturn]] void RaiseBadValue(const QString& Property, const QWidget* Widget, const QDomElement& Value) {
  throw Sys::Exception::CreateFmt(FormVariantMsg::BadValue, Gui::ToString(Property),
                                  Gui::ToString(Widget->objectName()), Gui::ToString(Value.text()));
}

// A Designer value as a property takes it; enumeration keys stay text.
QVariant ValueOf(const QString& Property, const QWidget* Widget, const QDomElement& Value) {
  // The tag of the value element names its type, and its text or child elements carry the content.
  const QString type = Value.tagName();
  const QString text = Value.text();
  if (type == QLatin1String("string") || type == QLatin1String("cstring") || type == QLatin1String("enum") ||
      type == QLatin1String("set"))
    return text;
  // Only the exact lower-case text "true" counts as true; other text, "True" or "1" included,
  // gives false.
  if (type == QLatin1String("bool")) return text == QLatin1String("true");
  if (type == QLatin1String("number")) return text.toInt();
  if (type == QLatin1String("double")) return text.toDouble();
  if (type == QLatin1String("rect"))
    return QRect(NumberIn(Value, "x"), NumberIn(Value, "y"), NumberIn(Value, "width"), NumberIn(Value, "height"));
  if (type == QLatin1String("size")) return QSize(NumberIn(Value, "width"), NumberIn(Value, "height"));
  if (type == QLatin1String("point")) return QPoint(NumberIn(Value, "x"), NumberIn(Value, "y"));
  if (type == QLatin1String("color")) {
    const QDomElement alpha = Value.firstChildElement(QStringLiteral("alpha"));
    // A color without an alpha part is opaque.
    return QColor(NumberIn(Value, "red"), NumberIn(Value, "green"), NumberIn(Value, "blue"),
                  alpha.isNull() ? 255 : alpha.text().toInt());
  }
  if (type == QLatin1String("font")) {
    // As Designer does: the parts given on a default font.
    QFont font;
    const auto part = [&](const char* Name) { return Value.firstChildElement(QLatin1String(Name)); };
    const auto flag = [&](const char* Name) { return part(Name).text() == QLatin1String("true"); };
    // A part that is absent leaves the default font's own setting, while one that is present is
    // written even when it says false.
    if (!part("family").isNull()) font.setFamilies({part("family").text()});
    if (!part("pointsize").isNull()) font.setPointSize(part("pointsize").text().toInt());
    if (!part("bold").isNull()) font.setBold(flag("bold"));
    if (!part("italic").isNull()) font.setItalic(flag("italic"));
    if (!part("underline").isNull()) font.setUnderline(flag("underline"));
    if (!part("strikeout").isNull()) font.setStrikeOut(flag("strikeout"));
    return font;
  }
  if (type == QLatin1String("stringlist")) {
    QStringList list;
    for (QDomElement s = Value.firstChildElement(QStringLiteral("string")); !s.isNull();
         s = s.nextSiblingElement(QStringLiteral("string")))
      list << s.text();
    return list;
  }
  // An unknown type raises instead of being skipped, so a value can't be lost unnoticed.
  throw Sys::Exception::CreateFmt(FormVariantMsg::ValueType, Gui::ToString(Property),
                                  Gui::ToString(Widget->objectName()), Gui::ToString(type));
}

// Keys as Designer writes them ("Qt::AlignLeft|Qt::AlignTop") without their
// scopes.
QByteArray KeysOf(const QString& Text) {
  QStringList keys = Text.split(u'|');
  // The last section after "::" is kept, so "Qt::AlignmentFlag::AlignLeft" becomes "AlignLeft" and
  // a key without a scope stays whole. Trimming allows spaces around the bars.
  for (QString& key : keys) key = key.trimmed().section(QStringLiteral("::"), -1);
  return keys.join(u'|').toLatin1();
}

void WriteProperty(QWidget* Widget, const QDomElement& Property) {
  const QString name = Property.attribute(QStringLiteral("name"));
  // The first child element is the value; further ones are not read.
  const QDomElement value = Property.firstChildElement();
  if (value.isNull())
    throw Sys::Exception::CreateFmt(FormVariantMsg::NoValue, Gui::ToString(name), Gui::ToString(Widget->objectName()));
  const QByteArray key = name.toLatin1();
  // Designer's own properties are the class's; stdset="0" marks ours.
  if (Property.attribute(QStringLiteral("stdset")) == QLatin1String("0")) {
    // The result is not tested because setProperty answers false for a dynamic property even when
    // it was stored. An enumeration value stays text on this path, as no meta property is
    // consulted.
    Widget->setProperty(key.constData(), ValueOf(name, Widget, value));
    return;
  }
  // The lookup covers the properties declared by the widget's class and its base classes, but not
  // dynamic ones, so a misspelled name raises here instead of quietly creating a new property.
  const int index = Widget->metaObject()->indexOfProperty(key.constData());
  if (index < 0)
    throw Sys::Exception::CreateFmt(FormVariantMsg::NoProperty, Gui::ToString(Widget->objectName()),
                                    Gui::ToString(name));
  const QMetaProperty meta = Widget->metaObject()->property(index);
  QVariant written = ValueOf(name, Widget, value);
  if (value.tagName() == QLatin1String("enum") || value.tagName() == QLatin1String("set")) {
    if (!meta.isEnumType()) RaiseBadValue(name, Widget, value);
    bool ok = false;
    const QMetaEnum enumeration = meta.enumerator();
    const QByteArray keys = KeysOf(value.text());
    // A flag type takes several keys joined by bars and combines their bits: "AlignLeft|AlignTop"
    // gives 1 | 32 = 33. A plain enumeration takes a single key. An unknown key clears ok, and the
    // value is refused below.
    const int number = enumeration.isFlag() ? enumeration.keysToValue(keys.constData(), &ok)
                                            : enumeration.keyToValue(keys.constData(), &ok);
    if (!ok) RaiseBadValue(name, Widget, value);
    written = number;
  }
  // write answers false when the property is read-only or the value can't be converted to its
  // type; both raise with the property, the widget and the text.
  if (!meta.write(Widget, written)) RaiseBadValue(name, Widget, value);
}

// Applies the changes in document order and calls itself for nested widget elements. Form is
// passed down unchanged because names are looked up in the whole form: a nested element's widget
// need not be a child of Widget. An error part way leaves the changes already written in place,
// since nothing is rolled back.
void ApplyWidget(QWidget* Form, QWidget* Widget, const QDomElement& Changes) {
  for (QDomElement change = Changes.firstChildElement(); !change.isNull(); change = change.nextSiblingElement()) {
    if (change.tagName() == QLatin1String("property")) {
      WriteProperty(Widget, change);
    } else if (change.tagName() == QLatin1String("widget")) {
      const QByteArray name = change.attribute(QStringLiteral("name")).toUtf8();
      // FormWidget raises when the name is not on the form, so a change can't be dropped silently.
      ApplyWidget(Form, FormWidget(Form, name.constData()), change);
    } else {
      throw Sys::Exception::CreateFmt(FormVariantMsg::NotAChange, Gui::ToString(Widget->objectName()),
                                      Gui::ToString(change.tagName()));
    }
  }
}

}  // namespace

QWidget* FormWidget(QWidget* Form, const char* Name) {
  const QString name = QString::fromUtf8(Name);
  // findChild searches only the descendants, so the form itself is compared first. This lets a
  // variant address the form by its own name.
  if (Form->objectName() == name) return Form;
  if (auto* widget = Form->findChild<QWidget*>(name)) return widget;
  throw Sys::Exception::CreateFmt(FormVariantMsg::NotOnForm, Gui::ToString(name));
}

void ApplyFormVariant(QWidget* Form, const char* VariantText) {
  // The text is parsed and its top widget found before the form is touched, so an error raised in
  // either step leaves the page as it was.
  const QDomDocument variant = FormVariantText::Parse(QString::fromUtf8(VariantText), FormVariantText::VariantWhat);
  const QDomElement top = FormVariantText::TopWidget(variant, FormVariantText::VariantWhat);
  const QString name = top.attribute(QStringLiteral("name"));
  // The new name is set before the changes are applied, so lookups and error messages use it; from
  // here on the old name no longer finds the form. A top widget without a name keeps the present
  // one.
  if (!name.isEmpty()) Form->setObjectName(name);
  ApplyWidget(Form, Form, top);
  // Added widgets join the docking; changed Align, size or visibility count.
  Gui::DockChildren(Form);
  // An invalidated layout drops its cached sizes and measures its items again, which it needs
  // after fonts, texts or size limits were written. findChildren leaves out the form itself, hence
  // the separate step for its own layout.
  for (QWidget* widget : Form->findChildren<QWidget*>())
    if (widget->layout()) widget->layout()->invalidate();
  if (Form->layout()) Form->layout()->invalidate();
}

}  // namespace Demo
