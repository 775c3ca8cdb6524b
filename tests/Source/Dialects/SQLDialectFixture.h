// The model and helpers of the statement-builder and dialect tests: a shop
// of employees, order lines with a two-column key, a table and a column
// that every dialect quotes, a keyless log and both inheritance kinds; lists
// of attributes and values made from initializer lists; and a one-line
// description of a statement's parameters.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Ferrin.MetaData.h"
#include "Ferrin.Params.h"
#include "Ferrin.Values.h"
#include "SchemaModel.h"
#include "Sys.Classes.h"
#include "Sys.XmlDoc.h"

namespace SQLDialectFixture {

using namespace Ferrin;
using Sys::String;

// The mapped row types of the schema tests serve here too.
using SchemaModel::TRowEntity;
using SchemaModel::TRowType;
using TAttrSpec = SchemaModel::TAttr;

struct TColumnSpec {
  const char16_t* Name;
  DataTypeCode Type = DataTypes::Integer;
};

inline TMetaTable* Table(TMetaModel* m, const char16_t* name, std::initializer_list<TColumnSpec> columns) {
  TMetaTable* t = Sys::Make<TMetaTable>(m, name);
  for (const TColumnSpec& c : columns) Sys::Make<TMetaColumn>(t, c.Type, c.Name);
  return t;
}

// Employees, order lines with a two-column key, a table and a column that
// dialects always quote, a keyless log, a table-per-hierarchy of shapes, one
// of pets with a text discriminator, and a table-per-type person/student.
class TShopModel : public TMetaModel {
  SYS_CLASS(TShopModel, TMetaModel)
 public:
  TShopModel() : TMetaModel(u"Shop") {
    constexpr DataTypeCode Str = DataTypes::String, Dbl = DataTypes::Double, Int = DataTypes::Integer;
    Emp = Sys::Make<TRowType>(
        this, Table(this, u"EMP", {{u"EMPNO"}, {u"ENAME", Str}, {u"SAL", Dbl}, {u"DEPTNO"}}), u"Emp",
        std::vector<TAttrSpec>{
            {u"Empno", u"EMPNO"}, {u"Ename", u"ENAME", Str}, {u"Sal", u"SAL", Dbl}, {u"Deptno", u"DEPTNO"}});
    Line = Sys::Make<TRowType>(
        this, Table(this, u"ORDERLINE", {{u"ORDERNO"}, {u"LINENO"}, {u"QTY"}}), u"Line",
        std::vector<TAttrSpec>{{u"Orderno", u"ORDERNO"}, {u"Lineno", u"LINENO"}, {u"Qty", u"QTY"}}, 2);
    Odd = Sys::Make<TRowType>(this, Table(this, u"TABLE", {{u"ID"}, {u"VALUE", Str}}), u"Odd",
                              std::vector<TAttrSpec>{{u"Id", u"ID"}, {u"Value", u"VALUE", Str}});
    Log = Sys::Make<TRowType>(this, Table(this, u"LOG", {{u"MSG", Str}}), u"Log",
                              std::vector<TAttrSpec>{{u"Msg", u"MSG", Str}}, 0);

    TMetaTable* shapes = Table(this, u"SHAPE", {{u"ID"}, {u"KIND"}, {u"RADIUS"}, {u"SIDE"}});
    Shape = Sys::Make<TRowType>(this, shapes, u"Shape",
                                std::vector<TAttrSpec>{{u"Id", u"ID"}, {u"Kind", u"KIND", Int, true, NotGiven, NotGiven, u"0"}}, 1,
                                [](TRowType* t) { Sys::Make<TMetaTypeInheritanceTPH>(t, nullptr, t->A(u"Kind")); });
    Circle = Derived(shapes, u"Circle", u"1", {u"Radius", u"RADIUS"}, Shape);
    Square = Derived(shapes, u"Square", u"2", {u"Side", u"SIDE"}, Shape);

    TMetaTable* pets = Table(this, u"PET", {{u"ID"}, {u"KIND", Str}});
    Pet =
        Sys::Make<TRowType>(this, pets, u"Pet", std::vector<TAttrSpec>{{u"Id", u"ID"}, {u"Kind", u"KIND", Str, true, NotGiven, NotGiven, u"PET"}},
                            1, [](TRowType* t) { Sys::Make<TMetaTypeInheritanceTPH>(t, nullptr, t->A(u"Kind")); });
    Cat =
        Sys::Make<TRowType>(this, pets, u"Cat", std::vector<TAttrSpec>{{u"Id", u"ID"}, {u"Kind", u"KIND", Str, true, NotGiven, NotGiven, u"CAT"}},
                            1, [this](TRowType* t) { Sys::Make<TMetaTypeInheritanceTPH>(t, Pet, t->A(u"Kind")); });

    Person = Sys::Make<TRowType>(this, Table(this, u"PERSON", {{u"ID"}, {u"NAME", Str}}), u"Person",
                                 std::vector<TAttrSpec>{{u"Id", u"ID"}, {u"Name", u"NAME", Str}}, 1,
                                 [](TRowType* t) { Sys::Make<TMetaTypeInheritanceTPT>(t, nullptr, nullptr); });
    Student = Sys::Make<TRowType>(
        this, Table(this, u"STUDENT", {{u"ID"}, {u"SCHOOL", Str}}), u"Student",
        std::vector<TAttrSpec>{{u"Id", u"ID"}, {u"Name", u"NAME", Str}, {u"School", u"SCHOOL", Str}}, 1,
        [this](TRowType* t) {
          auto* join = Sys::Make<TMetaAssociationOneToOne>(
              this, u"Student.Person", Person, ToMetaAttributeArray(Person->A(u"Id")), u"Person.Student", t,
              ToMetaAttributeArray(t->A(u"Id")), TSaveRule::srCascade, TDeleteRule::drCascade);
          Sys::Make<TMetaTypeInheritanceTPT>(t, Person, join);
        });
  }

  TRowType *Emp, *Line, *Odd, *Log, *Shape, *Circle, *Square, *Pet, *Cat, *Person, *Student;

 private:
  TRowType* Derived(TMetaTable* Table, const char16_t* Name, const char16_t* Disc, TAttrSpec Own, TRowType* Base) {
    return Sys::Make<TRowType>(
        this, Table, Name, std::vector<TAttrSpec>{{u"Id", u"ID"}, {u"Kind", u"KIND", DataTypes::Integer, true, NotGiven, NotGiven, Disc}, Own}, 1,
        [Base](TRowType* t) { Sys::Make<TMetaTypeInheritanceTPH>(t, Base, t->A(u"Kind")); });
  }
};

// A list of attributes (not owning).
struct TAttrs {
  TMetaAttributes* L = new TMetaAttributes();
  TAttrs(std::initializer_list<TMetaAttribute*> Items) {
    for (TMetaAttribute* a : Items) L->Add(a);
  }
  ~TAttrs() { L->Free(); }
  operator TMetaAttributeList*() const { return L; }
};

// Values by data type: a text parses into the type; nullptr is a null.
struct TVals {
  TFRValues* V = new TFRValues();
  TVals(std::initializer_list<std::pair<DataTypeCode, const char16_t*>> Items) {
    for (const auto& [type, text] : Items) {
      TFRValue* v = V->Add(type);
      if (text) v->SetAsString(text);
    }
  }
  ~TVals() { V->Free(); }
  operator TFRValues*() const { return V; }
};

// "name:type:direction=value" per parameter, joined by "; ".
inline std::string Describe(TFRParams* Params) {
  std::string text;
  for (int i = 0; i < Params->Count(); ++i) {
    TFRParam* p = Params->Items(i);
    if (i > 0) text += "; ";
    text += p->Name().ToUtf8() + ":" + String(DataTypeNames[p->DataType()]).ToUtf8() + ":";
    switch (p->ParamType()) {
      case Data::TParamType::ptInput:
        text += "in";
        break;
      case Data::TParamType::ptOutput:
        text += "out";
        break;
      default:
        text += "?";
        break;
    }
    if (p->ParamType() == Data::TParamType::ptInput)
      text += "=" + (p->Value()->IsNull() ? std::string("null") : p->Value()->ToString().ToUtf8());
  }
  return text;
}

}  // namespace SQLDialectFixture
