// A model for the schema builder and key generator tests, built in code:
// departments and employees as in the demonstration, teams and players
// that reference each other (a cycle), a table and a column whose names
// every dialect quotes (with an identity key), a table-per-hierarchy family
// of shapes, a table-per-type person and student, and optionally one table
// with a column of each data type given (and a sample value of each type).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Ferrin.Entity.h"
#include "Ferrin.Errors.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.SQLDialect.h"
#include "Ferrin.Values.h"
#include "Sys.Classes.h"
#include "Sys.Guid.h"

namespace SchemaModel {

using namespace Ferrin;
using Sys::String;

class TRowEntity : public Sys::TObject {
  SYS_CLASS(TRowEntity, Sys::TObject)
};

struct TAttr {
  String Name;
  String Column;
  DataTypeCode Type = DataTypes::Integer;
  bool Null = true;
  int32_t Length = NotGiven;
  int32_t Scale = NotGiven;
  String Default{};
  // A column of this type's own table (false: of a table-per-type base).
  bool Own = true;
  // Whether the entity class holds the value in a nullable record (not
  // given: as the attribute's data type and nullability say).
  std::optional<bool> NullableType{};
};

// A mapped type over the given attributes; the first KeyCount form the
// key. Its entities own their buffers (contexts can load them), unless an
// entity class of the test's is given. Hook runs when the type is created,
// before it is laid out.
class TRowType : public TMappedMetaType {
  SYS_CLASS(TRowType, TMappedMetaType)
 public:
  TRowType(TMetaModel* M, TMetaTable* T, const String& Name, std::vector<TAttr> Attrs, int KeyCount = 1,
           std::function<void(TRowType*)> Hook = {}, Sys::TClass EntityClass = TDesignTimeEntity::StaticClass())
      : TMappedMetaType(M, T, Name, EntityClass),
        FAttrs(std::move(Attrs)),
        FKeyCount(KeyCount),
        FHook(std::move(Hook)) {}
  TMetaAttribute* A(const String& Name) const { return MetaAttributes()->Get(Name); }

 protected:
  void CreateMetaAttributes() override {
    for (const TAttr& a : FAttrs)
      Sys::Make<TMappedAttribute>(this, a.Name, a.Type,
                                  TMetaAttributeArgs{.MappedName = a.Column,
                                                     .CanBeNull = a.Null,
                                                     .Length = a.Length,
                                                     .Scale = a.Scale,
                                                     .DefaultValue = a.Default,
                                                     .NullableType = a.NullableType});
  }
  void CreateMetaKey() override {
    if (FKeyCount == 0) return;
    TMetaAttributeArray key;
    for (int i = 0; i < FKeyCount; ++i) key.push_back(MetaAttributes()->Items(i));
    Sys::Make<TMetaKey>(this, u"", key);
  }
  void AfterCreate() override {
    if (FHook) FHook(this);
  }

 private:
  std::vector<TAttr> FAttrs;
  int FKeyCount;
  std::function<void(TRowType*)> FHook;
};

// A table with a column for each own attribute.
inline TMetaTable* TableOf(TMetaModel* M, const String& Name, const std::vector<TAttr>& Attrs) {
  TMetaTable* t = Sys::Make<TMetaTable>(M, Name);
  for (const TAttr& a : Attrs)
    if (a.Own) Sys::Make<TMetaColumn>(t, a.Type, a.Column);
  return t;
}

inline TRowType* TypeOf(TMetaModel* M, const String& Table, const String& Name, std::vector<TAttr> Attrs,
                        int KeyCount = 1, std::function<void(TRowType*)> Hook = {},
                        Sys::TClass EntityClass = TDesignTimeEntity::StaticClass()) {
  TMetaTable* t = TableOf(M, Table, Attrs);
  return Sys::Make<TRowType>(M, t, Name, std::move(Attrs), KeyCount, std::move(Hook), EntityClass);
}

inline TMetaAssociationOneToMany* OneToMany(TMetaModel* M, TRowType* Parent, const String& ParentKey,
                                            const String& RefName, TRowType* Child, const String& ChildKey,
                                            const String& CollName) {
  return Sys::Make<TMetaAssociationOneToMany>(M, RefName, Parent, ToMetaAttributeArray(Parent->A(ParentKey)),
                                              CollName, Child, ToMetaAttributeArray(Child->A(ChildKey)),
                                              TSaveRule::srCascade, TDeleteRule::drNone);
}

constexpr int32_t Len = 20;

// Parts of the model, so that a test takes only what it shows.
enum TPart : unsigned { pDemo = 1, pCycle = 2, pQuoted = 4, pHierarchies = 8, pAll = 15 };

class TSchemaModel : public TMetaModel {
  SYS_CLASS(TSchemaModel, TMetaModel)
 public:
  // AllTypes: the data types of the ALLTYPES table (none: no such table).
  explicit TSchemaModel(unsigned Parts = pAll, const std::vector<DataTypeCode>& AllTypes = {},
                        const String& Name = u"Schema")
      : TMetaModel(Name) {
    constexpr DataTypeCode Int = DataTypes::Integer, Str = DataTypes::String;
    if (Parts & pDemo) {
      Dept = TypeOf(this, u"DEPT", u"Dept",
                    {{u"Deptno", u"DEPTNO", Int, false}, {u"Dname", u"DNAME", Str, true, 14}, {u"Loc", u"LOC", Str, true, 13}});
      Emp = TypeOf(this, u"EMP", u"Emp",
                   {{u"Empno", u"EMPNO", Int, false},
                    {u"Ename", u"ENAME", Str, true, 10},
                    {u"Sal", u"SAL", DataTypes::Double},
                    {u"Deptno", u"DEPTNO", Int}});
      OneToMany(this, Dept, u"Deptno", u"Emp.Dept", Emp, u"Deptno", u"Dept.Emps");
    }
    if (Parts & pCycle) {
      Team = TypeOf(this, u"TEAM", u"Team",
                    {{u"Id", u"ID", Int, false}, {u"Name", u"NAME", Str, true, Len}, {u"Captain", u"CAPTAIN", Int}});
      Player = TypeOf(this, u"PLAYER", u"Player",
                      {{u"Id", u"ID", Int, false}, {u"Name", u"NAME", Str, true, Len}, {u"TeamId", u"TEAMID", Int}});
      OneToMany(this, Team, u"Id", u"Player.Team", Player, u"TeamId", u"Team.Players");
      OneToMany(this, Player, u"Id", u"Team.CaptainOf", Team, u"Captain", u"Player.Captains");
    }
    if (Parts & pQuoted) {
      Odd = TypeOf(this, u"TABLE", u"Odd", {{u"Id", u"ID", Int, false}, {u"Value", u"VALUE", Str, true, Len}});
      // The database makes its keys: its key column is an identity column.
      Sys::Make<TIdentityMetaKeyGenerator>(this, u"OddIdentity", Odd->A(u"Id"));
    }
    if (Parts & pHierarchies) {
      // The root declares the shared columns; the table also holds the
      // derived types' own columns.
      TMetaTable* shapes = TableOf(this, u"SHAPE",
                                   {{u"Id", u"ID"}, {u"Kind", u"KIND"}, {u"Radius", u"RADIUS", DataTypes::Double},
                                    {u"Side", u"SIDE", DataTypes::Double}});
      Shape = Sys::Make<TRowType>(this, shapes, u"Shape",
                                  std::vector<TAttr>{{u"Id", u"ID", Int, false},
                                                     {u"Kind", u"KIND", Int, false, NotGiven, NotGiven, u"0"}},
                                  1, [](TRowType* t) { Sys::Make<TMetaTypeInheritanceTPH>(t, nullptr, t->A(u"Kind")); });
      Circle = Derived(u"Circle", u"1", Shape);
      Square = Derived(u"Square", u"2", Shape);
      Person = TypeOf(this, u"PERSON", u"Person", {{u"Id", u"ID", Int, false}, {u"Name", u"NAME", Str, true, Len}}, 1,
                      [](TRowType* t) { Sys::Make<TMetaTypeInheritanceTPT>(t, nullptr, nullptr); });
      Student = TypeOf(this, u"STUDENT", u"Student",
                       {{u"Id", u"ID", Int, false},
                        {u"Name", u"NAME", Str, true, Len, NotGiven, {}, false},
                        {u"School", u"SCHOOL", Str, false, Len}},
                       1, [this](TRowType* t) {
                         auto* join = Sys::Make<TMetaAssociationOneToOne>(
                             this, u"Student.Person", Person, ToMetaAttributeArray(Person->A(u"Id")),
                             u"Person.Student", t, ToMetaAttributeArray(t->A(u"Id")), TSaveRule::srCascade,
                             TDeleteRule::drCascade);
                         Sys::Make<TMetaTypeInheritanceTPT>(t, Person, join);
                       });
    }
    if (!AllTypes.empty()) {
      std::vector<TAttr> attrs{{u"Id", u"ID", Int, false}};
      for (DataTypeCode c : AllTypes) {
        TAttr a{String(u"C") + String(DataTypeNames[c]), String(u"C_") + Sys::UpperCase(DataTypeNames[c]), c};
        if (c >= DataTypes::String && c <= DataTypes::WideString) a.Length = Len;
        if (c == DataTypes::Bytes) a.Length = Len;
        if (c == DataTypes::BCD) a.Length = 18, a.Scale = 4;
        attrs.push_back(a);
      }
      AllTypesType = TypeOf(this, u"ALLTYPES", u"AllTypes", attrs);
    }
  }

  TRowType *Dept = nullptr, *Emp = nullptr, *Team = nullptr, *Player = nullptr, *Odd = nullptr, *Shape = nullptr,
           *Circle = nullptr, *Square = nullptr, *Person = nullptr, *Student = nullptr, *AllTypesType = nullptr;

 private:
  // A shape type: the root's columns, with its own discriminator value.
  TRowType* Derived(const String& Name, const String& Disc, TRowType* Base) {
    const bool circle = Name == u"Circle";
    std::vector<TAttr> attrs{{u"Id", u"ID", DataTypes::Integer, false},
                             {u"Kind", u"KIND", DataTypes::Integer, false, NotGiven, NotGiven, Disc}};
    attrs.push_back(circle ? TAttr{u"Radius", u"RADIUS", DataTypes::Double, false}
                           : TAttr{u"Side", u"SIDE", DataTypes::Double, false});
    return Sys::Make<TRowType>(this, Base->MetaTable(), Name, attrs, 1, [Base](TRowType* t) {
      Sys::Make<TMetaTypeInheritanceTPH>(t, Base, t->A(u"Kind"));
    });
  }
};

// The data types (Boolean to Xml) that the dialect maps to a column type.
inline std::vector<DataTypeCode> MappedTypes(const TSQLDialect* D) {
  std::vector<DataTypeCode> result;
  for (DataTypeCode c = DataTypes::Boolean; c <= DataTypes::Xml; ++c) {
    try {
      D->GetSQLTypeName(c);
      result.push_back(c);
    } catch (const ESQLDialectException&) {
    }
  }
  return result;
}

// A value of each data type, away from zero and from the type's limits.
inline void SetSample(TFRValue* V, DataTypeCode Type) {
  switch (Type) {
    case DataTypes::Bytes:
    case DataTypes::Blob: {
      Sys::TBytes b;
      b.SetLength(3);
      b[0] = 1, b[1] = 0xFE, b[2] = 0x7F;
      V->SetAsBytes(b);
      return;
    }
    case DataTypes::Guid:
      V->SetAsGUID(Sys::StringToGUID(u"{6F9619FF-8B86-D011-B42D-00C04FC964FF}"));
      return;
    default:
      break;
  }
  static constexpr const char16_t* Samples[DataTypes::Count] = {
      nullptr, u"True", u"100", u"30000", u"70000", u"5000000000", u"-100", u"-30000", u"-2000000000",
      u"-9000000000", u"1.5", u"2.25", u"3.125", u"12.34", u"12345.6789", u"12/14/2026", u"13:45:30",
      u"12/14/2026 13:45:30", u"12/14/2026 13:45:30", u"abc", u"def", u"wide \u00FC", u"memo text",
      u"ansi memo", u"wide memo \u00E9", nullptr, nullptr, nullptr, u"<a>1</a>"};
  V->SetAsString(Samples[Type]);
}

}  // namespace SchemaModel
