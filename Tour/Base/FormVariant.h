// The form of a page variant. A page family's base class owns the form, a
// Designer .ui; each variant of the family (the M, G, E and O pages) changes
// some of its properties and may add widgets. Designer has no form
// inheritance, so a variant keeps only its changes, in one file beside its
// unit, "<Variant>.variant.ui":
//
//   <ui version="4.0">
//    <class>SamplePageM</class>              the variant's form
//    <family>SamplePage.ui</family>          the family's form, beside it
//    <widget name="SamplePageM">             the family form's top widget
//     <widget name="pnButtons">              a widget of the family form,
//      <widget name="btTake">                nested as it is there
//       <property name="text">...</property> a changed or added property
//      </widget>
//      <widget class="QLabel" name="lbNote"> a widget the variant adds: a
//       <property .../>                      class and a name the family
//      </widget>                             form lacks; it comes after the
//     </widget>                              family's widgets of its parent
//    </widget>
//    <customwidgets>...</customwidgets>      classes the added widgets use
//   </ui>
//
// Nothing else may appear below a widget. The top widget's name, when
// given, becomes the form's name.
//
// At build time (ferrin_add_page_folder in cmake/FerrinPages.cmake, tool
// MakeVariantForm) the changes are merged into the family's form and the
// whole variant form is shipped as "<Variant>.ui" beside the executable,
// which the form-text view shows; the same run writes the header
// "variant_<Variant>.h" with the class Ui::<Variant>Variant: a pointer per
// added widget and setupVariant(Form), which the variant's constructor calls
// once the family's constructor has set up and docked the form. It makes
// the added widgets and hands the changes to ApplyFormVariant, which writes
// every property to the widget of that name (setProperty; the enumeration
// keys of an enum or set property as in Designer) and then docks the form
// again. So the shipped text and the page shown come from one file.
//
// A variant page therefore includes "variant_<Variant>.h", holds a
// Ui::<Variant>Variant and calls its setupVariant(this) in its constructor;
// every variant has its .variant.ui, even one without changes, or its form
// text would be missing beside the executable.
#pragma once

#include <QString>
#include <array>

class QDomDocument;
class QDomElement;
class QWidget;

namespace Demo {

namespace FormVariantMsg {
inline constexpr const char16_t* NotAForm = u"%s is no form text: %s (line %d)";
inline constexpr const char16_t* NoFamily = u"The variant form names no family form";
inline constexpr const char16_t* NoClass = u"The variant form names no class";
inline constexpr const char16_t* NoTopWidget = u"%s has no top widget";
inline constexpr const char16_t* NoWidgetName = u"A widget of the variant form has no name";
inline constexpr const char16_t* NotInFamily = u"Widget %s is not in the family form below %s";
inline constexpr const char16_t* OtherClass = u"Widget %s is a %s in the family form, not a %s";
inline constexpr const char16_t* NameTaken = u"Widget %s is in the family form already, below %s";
inline constexpr const char16_t* NotAChange = u"Widget %s: a variant changes properties and widgets, not <%s>";
inline constexpr const char16_t* NoValue = u"Property %s of %s has no value";
inline constexpr const char16_t* ValueType =
    u"Property %s of %s has a value of type <%s>, which forms of variants do not take";
inline constexpr const char16_t* NoHeader = u"Class %s of widget %s is named in no <customwidget>";
inline constexpr const char16_t* NotOnForm = u"Widget %s is not on the form";
inline constexpr const char16_t* NoProperty = u"%s has no property %s";
inline constexpr const char16_t* BadValue = u"Property %s of %s does not take the value %s";
}  // namespace FormVariantMsg

// ------------------------------------------------------------- build time

// The file name of the family's form, as the variant form gives it.
QString FamilyFormName(const QString& VariantText);
// The whole variant form: the family's form with the variant's changes,
// under the variant's class name.
QString MergeFormVariant(const QString& FamilyText, const QString& VariantText);
// The header of Ui::<Variant>Variant (see above).
QString FormVariantHeader(const QString& FamilyText, const QString& VariantText);

// --------------------------------------------------------------- run time

// The widget Name of Form, or Form itself when that is its name; raises
// "Widget %s is not on the form" when there is none.
QWidget* FormWidget(QWidget* Form, const char* Name);
// Applies the changes of the variant form VariantText (UTF-8) to Form, set
// up as its family's form with the added widgets made.
void ApplyFormVariant(QWidget* Form, const char* VariantText);

// What both times share.
namespace FormVariantText {
inline constexpr const char16_t* FamilyWhat = u"The family form";
inline constexpr const char16_t* VariantWhat = u"The variant form";
// The value types a changed or added property may have, as Designer
// writes them.
inline constexpr std::array<const char*, 13> ValueTypes = {"string", "cstring", "bool",      "number", "double",
                                                           "enum",   "set",     "rect",      "size",   "point",
                                                           "color",  "font",    "stringlist"};
// Text as a form; raises "%s is no form text" with What.
QDomDocument Parse(const QString& Text, const char16_t* What);
// The form's top widget; raises "%s has no top widget".
QDomElement TopWidget(const QDomDocument& Form, const char16_t* What);
}  // namespace FormVariantText

}  // namespace Demo
