// Seeded random sequences of steps on several entity data sets at once over
// one context of departments and employees on SQLite, in each mapping style
// (entities mapped in code, entities mapped by RTTI attributes, plain objects
// mapped the same way through an object context). Some rows start with NULL
// columns (employees without a name, a salary or a department, departments
// without a name or a place).
//
// Two shapes. "Plain": two data sets of employees, each over a collection
// it switches between the queries of a pool (so that they share one
// collection or show different ones of the same context), filtered, with a
// field expression, and one over a single source employee. "Master/detail":
// a master of departments with a detail of employees, a second data set of
// departments, one over a single source department, and a data set of
// employees of its own.
//
// Each step acts on one data set or on the context: opening and closing,
// sources, filters, expressions, navigation, edits, inserts and appends
// (posted or cancelled at once, or left open while other steps run),
// deletes (also through one data set while another shows or edits the
// element, and refused deletes of departments that have employees),
// SaveOnPost on and off, the context's submit and reject, CancelEntity of
// the element being edited or of another, look-ups by key (GetEntity, which
// marks a plain object whose members changed), refreshes, and reloads (a
// data set's Reload, which reads its collection or its single element
// again, a collection's own Reload, a look-up with Reload, the context's
// Reload of an element) also over pending changes, after a look-up, and
// over rows that another connection changed or deleted; the master closes
// and opens again.
// Composed steps draw another user on a second connection (a context of
// its own, or plain SQL) deleting rows the first context holds or writing
// values, NULL among them, into them, a reload over a change posted with
// SaveOnPost off, an insert the database refused rejected by the context and
// posted with SaveOnPost off, an edit that writes a row's values back
// before the context settles the element, (code-mapped entities, whose
// association cascades) a department saved with its cascade while the
// database refuses one of its rows, and an employee whose row another
// connection deletes read again by each of those roads: clean, with a
// change posted with SaveOnPost off or written into its members directly
// (for a plain object, a change nothing has found yet), with a pending
// deletion, or with a change a submit then refused for the row gone; every
// road settles it as gone (its change cancelled, deleted with nothing
// pending, in no list), another change pending beside it is stored by the
// next submit, and a query read anew lists no row gone. A collection read
// again asks for the row of each element its own values put in the
// collection while its stored row is not (moved out by another connection,
// or by the element's own pending change): its row item takes the row,
// and so does an element with nothing pending. A plain model of
// both tables (what the database holds and what the context knows of it,
// NULL told from a value; what the context's elements hold, as their
// members show it: '' for a NULL text; what is pending as new, changed or
// deleted; what an element settled as gone keeps; and the members of every
// collection, which follow the entity events the context sends) expects
// every refusal and is compared after each step with every browsing data
// set's records from the first (each record's element too), the context's
// elements with their states, and the rows read through the second
// connection (shown as the database holds them: NULL apart from '').
//
// A third user works through a second context of the FIRST connection
// (same model, same connection, the same mapping style), so that its
// elements and the first context's are made from the same row items, the
// database context's shared cache. It looks rows up by key (with Reload
// too), reads queries anew, reads its collections and their Reload, reads
// an element again, writes names, salaries, departments' names and places
// (NULL among them, never a key or a column a query selects by) and stores
// them at once or with its submit, deletes employees (at once or pending),
// and rejects its changes; a composed step has each user store a change
// of one row in turn, neither reading the other's. The model keeps, beside
// each context's elements and the rows each read, the connection's row
// items (what an element is made from, and what a cancel of its change
// gives back) and the rows another connection changed since the first
// connection last read them (their row items may lawfully be stale). After
// each step, beside the checks above, the third context's elements and
// states are compared, and so are the connection's row items: a row that
// no other connection changed since has the database's values, any other
// the model's. After each step of the third user, and each step that
// changed a row or a row item of the model, a context of the first
// connection made for the check (and freed) reads every row by key, and
// reads the same.
//
// The run is deterministic. FERRIN_RANDOM_STEPS (steps per seed),
// FERRIN_RANDOM_SEEDS (number of seeds) and FERRIN_RANDOM_SEED (the first
// seed) make a longer run by hand, for example
//   FERRIN_RANDOM_STEPS=2000 FERRIN_RANDOM_SEEDS=50 test_source
//     --gtest_filter='*EntityDataSetRandom*'
// Such a run waits mostly on SQLite's writes to disk: with TMPDIR in
// memory (a tmpfs such as /dev/shm) its databases are made there.
// A failure names the shape, the style, the seed and the steps that led to
// it (the last 40, or FERRIN_RANDOM_LOG of them).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "Data.DB.h"
#include "DataContextSupport.h"
#include "EntityDataSetSupport.h"
#include "Ferrin.Cache.h"
#include "Ferrin.Context.h"
#include "Ferrin.DataProvider.Cursor.h"
#include "Ferrin.EntityConnection.h"
#include "Ferrin.EntityContext.h"
#include "Ferrin.EntityDataSet.h"
#include "Ferrin.Enumerable.h"
#include "Ferrin.Linq.Expression.h"
#include "Ferrin.Mapping.Attributes.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.NullableTypes.h"
#include "Ferrin.ObjectContext.h"
#include "SchemaModel.h"
#include "Sys.Rtti.h"
#include "TestSupport.h"

namespace EntityDataSetRandomTestSupport {

using namespace Ferrin;
using Sys::String;

// ------------------------------------------------------------- the rows

// A value of a row: null, an integer, a number or a text. The model keeps
// two views of a row. The database's (Stored, Known) tells NULL from a
// value in every column. An element's members show what they can hold: a
// String member of a NULL column shows '', a nullable number shows null;
// the element's rows (Held, Deleted) and the data sets' records are in
// this view. An entity's attribute counts an empty text as NULL (and
// writes it so); a plain object's member holds '' (and writes '').
using TValue = std::variant<std::monostate, int, double, std::string>;

std::string Show(const TValue& Value) {
  if (const int* i = std::get_if<int>(&Value)) return std::to_string(*i);
  if (const double* d = std::get_if<double>(&Value)) {
    std::ostringstream text;
    text << *d;
    return text.str();
  }
  if (const std::string* s = std::get_if<std::string>(&Value)) return s->empty() ? "''" : *s;
  return "-";
}

// One row of a table, its key first.
struct TRow {
  std::vector<TValue> V;
  int Key() const { return std::get<int>(V[0]); }
  std::optional<int> Int(std::size_t I) const {
    const int* i = std::get_if<int>(&V[I]);
    return i ? std::optional<int>(*i) : std::nullopt;
  }
  std::optional<double> Number(std::size_t I) const {
    const double* d = std::get_if<double>(&V[I]);
    return d ? std::optional<double>(*d) : std::nullopt;
  }
  std::string Text(std::size_t I) const {
    const std::string* s = std::get_if<std::string>(&V[I]);
    return s ? *s : std::string();
  }
  bool operator==(const TRow&) const = default;
};

std::string Show(const TRow& Row) {
  std::string text;
  for (std::size_t i = 0; i < Row.V.size(); ++i) text += (i ? "/" : "") + Show(Row.V[i]);
  return text;
}

std::string Show(const std::vector<TRow>& Rows) {
  std::string text;
  for (const TRow& r : Rows) text += Show(r) + " ";
  return text;
}

// A row as the database holds it: NULL told from an empty text ('').
std::string ShowStored(const TRow& Row) {
  std::string text;
  for (std::size_t i = 0; i < Row.V.size(); ++i)
    text += (i ? "/" : "") + (std::holds_alternative<std::monostate>(Row.V[i]) ? std::string("NULL") : Show(Row.V[i]));
  return text;
}

std::string ShowStored(const std::vector<TRow>& Rows) {
  std::string text;
  for (const TRow& r : Rows) text += ShowStored(r) + " ";
  return text;
}

enum class TKind { Emp, Dept };
enum class TType { Int, Float, Text };

struct TColumn {
  const char16_t* Name;
  const char16_t* Column;
  TType Type;
  std::vector<TValue> Choices;  // what an edit writes
};

// A condition of a query or a filter: its text and the same test in the
// model, over an element's values as its members show them. An empty text
// is NULL to an entity's attribute, which can hold NULL, and '' to a plain
// object's String member (EmptyIsNull false).
struct TCondition {
  const char16_t* Text;
  bool (*Holds)(const TRow&, bool EmptyIsNull);
};

// Whether the text of Column is below Bound (never, when it is NULL).
bool TextBelow(const TRow& Row, std::size_t Column, const char* Bound, bool EmptyIsNull) {
  const std::string text = Row.Text(Column);
  return !(EmptyIsNull && text.empty()) && text < Bound;
}

struct TTable {
  TKind Kind;
  const char16_t* Name;
  const char* Label;
  std::vector<TColumn> Columns;
  std::vector<TCondition> Queries;  // the first takes every row
  std::vector<TCondition> Filters;
  int Twice;  // the column the field expression doubles
};

// EMP: EMPNO, ENAME, SAL, DEPTNO (a foreign key to DEPT; 99 names no
// department). DEPT: DEPTNO, DNAME, LOC.
const TTable& TableOf(TKind Kind) {
  static const TTable emp{
      TKind::Emp,
      u"EMP",
      "employee",
      {{u"Empno", u"EMPNO", TType::Int, {}},
       {u"Ename", u"ENAME", TType::Text,
        {std::string("ADAMS"), std::string("BLAKE"), std::string("CLARK"), std::string("FORD"), std::string("KING"),
         std::string("MILLER"), std::string("SCOTT"), std::string("TURNER")}},
       {u"Sal", u"SAL", TType::Float, {TValue(), 500.0, 950.0, 1100.0, 1500.0, 2450.0, 3000.0}},
       {u"Deptno", u"DEPTNO", TType::Int, {TValue(), 10, 20, 30, 40}}},
      {{u"", [](const TRow&, bool) { return true; }},
       {u"Deptno = 30", [](const TRow& R, bool) { return R.Int(3) == 30; }},
       {u"Deptno = 20", [](const TRow& R, bool) { return R.Int(3) == 20; }}},
      {{u"Sal > 1000", [](const TRow& R, bool) { return R.Number(2) && *R.Number(2) > 1000; }},
       {u"Deptno = 30", [](const TRow& R, bool) { return R.Int(3) == 30; }},
       {u"Ename < 'M'", [](const TRow& R, bool EmptyIsNull) { return TextBelow(R, 1, "M", EmptyIsNull); }}},
      2};
  static const TTable dept{
      TKind::Dept,
      u"DEPT",
      "department",
      {{u"Deptno", u"DEPTNO", TType::Int, {}},
       {u"Dname", u"DNAME", TType::Text,
        {std::string("ACCOUNTING"), std::string("RESEARCH"), std::string("SALES"), std::string("OPERATIONS"),
         std::string("PLANNING")}},
       {u"Loc", u"LOC", TType::Text,
        {std::string("NEW YORK"), std::string("DALLAS"), std::string("CHICAGO"), std::string("BOSTON")}}},
      {{u"", [](const TRow&, bool) { return true; }},
       {u"Deptno >= 20", [](const TRow& R, bool) { return R.Int(0) >= 20; }}},
      {{u"Deptno < 30", [](const TRow& R, bool) { return R.Int(0) < 30; }},
       {u"Dname < 'P'", [](const TRow& R, bool EmptyIsNull) { return TextBelow(R, 1, "P", EmptyIsNull); }}},
      0};
  return Kind == TKind::Emp ? emp : dept;
}

constexpr int EmpDeptno = 3;
constexpr int MissingDeptno = 99;

// A row of the database as the members of an element show it: a NULL text
// as ''.
TRow Shown(TKind Kind, TRow Row) {
  const TTable& t = TableOf(Kind);
  for (std::size_t c = 0; c < Row.V.size(); ++c)
    if (t.Columns[c].Type == TType::Text && std::holds_alternative<std::monostate>(Row.V[c])) Row.V[c] = std::string();
  return Row;
}


// ------------------------------------------------------------ the classes

// The members of an employee and of a department, as every style's class
// has them; an entity binds them to the attributes of its own meta type.
class TEmpEntity : public TMappedEntity {
  SYS_CLASS(TEmpEntity, TMappedEntity)
 public:
  using inherited::inherited;
  int32_t FEmpno = 0;
  String FEname;
  DoubleNullable FSal;
  IntegerNullable FDeptno;

 protected:
  void BindMembers() override {
    TMetaType* t = TEntity::MetaType();
    BindAttributeStorage(&FEmpno, t->MetaAttributes()->Get(u"Empno"));
    BindAttributeStorage(&FEname, t->MetaAttributes()->Get(u"Ename"));
    BindAttributeStorage(&FSal, t->MetaAttributes()->Get(u"Sal"));
    BindAttributeStorage(&FDeptno, t->MetaAttributes()->Get(u"Deptno"));
  }
};

class TDeptEntity : public TMappedEntity {
  SYS_CLASS(TDeptEntity, TMappedEntity)
 public:
  using inherited::inherited;
  int32_t FDeptno = 0;
  String FDname, FLoc;

 protected:
  void BindMembers() override {
    TMetaType* t = TEntity::MetaType();
    BindAttributeStorage(&FDeptno, t->MetaAttributes()->Get(u"Deptno"));
    BindAttributeStorage(&FDname, t->MetaAttributes()->Get(u"Dname"));
    BindAttributeStorage(&FLoc, t->MetaAttributes()->Get(u"Loc"));
  }
};

// Mapped in code, with the association between them.
class TCodeEmp : public TEmpEntity {
  SYS_CLASS(TCodeEmp, TEmpEntity)
 public:
  using inherited::inherited;
  // The cache makes entities with the parameterless constructor.
  TCodeEmp() : TEmpEntity(GetMetaModelList()->GetMetaType(StaticClass())) {}

 protected:
  void BindMembers() override {
    inherited::BindMembers();
    References()->InitReferenceData(FDept, TEntity::MetaType()->MetaReferences()->Get(u"Dept"));
  }

 private:
  TReferenceData FDept;
};

class TCodeDept : public TDeptEntity {
  SYS_CLASS(TCodeDept, TDeptEntity)
 public:
  using inherited::inherited;
  TCodeDept() : TDeptEntity(GetMetaModelList()->GetMetaType(StaticClass())) {}
  // The employees, read when first asked.
  int EmpCount() { return FEmps.GetCollection<TCodeEmp>()->Count(); }

 protected:
  void BindMembers() override {
    inherited::BindMembers();
    Collections()->InitCollectionData(FEmps, TEntity::MetaType()->MetaCollections()->Get(u"Emps"),
                                      TMappedCollection<TCodeEmp>::StaticMeta());
  }

 private:
  TCollectionData FEmps;
};

// DEPT and EMP as the demonstration has them, mapped in code; the database
// of every style is made from it (its association is the foreign key).
class TCodeModel : public TMetaModel {
  SYS_CLASS(TCodeModel, TMetaModel)
 public:
  TCodeModel() : TMetaModel(u"EntityDataSetRandom") {
    using SchemaModel::TAttr;
    constexpr DataTypeCode Int = DataTypes::Integer, Str = DataTypes::String;
    // The entity classes keep every value but the salary in a plain member.
    const auto attr = [](const char16_t* Name, const char16_t* Column, DataTypeCode Type, bool Null,
                         int32_t Length = NotGiven) {
      return TAttr{.Name = Name, .Column = Column, .Type = Type, .Null = Null, .Length = Length, .NullableType = false};
    };
    Dept = SchemaModel::TypeOf(
        this, u"DEPT", u"Dept",
        {attr(u"Deptno", u"DEPTNO", Int, false), attr(u"Dname", u"DNAME", Str, true, 14),
         attr(u"Loc", u"LOC", Str, true, 13)},
        1, {}, TCodeDept::StaticClass());
    TAttr sal = attr(u"Sal", u"SAL", DataTypes::Double, true);
    sal.NullableType = true;
    Emp = SchemaModel::TypeOf(
        this, u"EMP", u"Emp",
        {attr(u"Empno", u"EMPNO", Int, false), attr(u"Ename", u"ENAME", Str, true, 10), sal,
         attr(u"Deptno", u"DEPTNO", Int, true)},
        1, {}, TCodeEmp::StaticClass());
    Sys::Make<TMetaAssociationOneToMany>(this, u"Emp.Dept", Dept, ToMetaAttributeArray(Dept->A(u"Deptno")),
                                         u"Dept.Emps", Emp, ToMetaAttributeArray(Emp->A(u"Deptno")),
                                         TSaveRule::srCascade, TDeleteRule::drNone);
  }
  SchemaModel::TRowType *Dept = nullptr, *Emp = nullptr;
};

// Entity classes and plain classes mapped by the attributes of their RTTI
// registration.
class TAttrEmp : public TEmpEntity {
  SYS_CLASS(TAttrEmp, TEmpEntity)
 public:
  using inherited::inherited;
  TAttrEmp() : TEmpEntity(GetMetaModelList()->GetMetaType(StaticClass())) {}
};

class TAttrDept : public TDeptEntity {
  SYS_CLASS(TAttrDept, TDeptEntity)
 public:
  using inherited::inherited;
  TAttrDept() : TDeptEntity(GetMetaModelList()->GetMetaType(StaticClass())) {}
};

class TPlainEmp : public Sys::TObject {
  SYS_CLASS_FACTORY(TPlainEmp, Sys::TObject)
 public:
  int32_t FEmpno = 0;
  String FEname;
  DoubleNullable FSal;
  IntegerNullable FDeptno;
};

class TPlainDept : public Sys::TObject {
  SYS_CLASS_FACTORY(TPlainDept, Sys::TObject)
 public:
  int32_t FDeptno = 0;
  String FDname, FLoc;
};

template <class TEmp, class TDept>
void RegisterClasses(const char16_t* ModelName) {
  using enum TColumnAttributeOption;
  using Sys::operator""_S;
  Sys::Rtti::Register<TDept>()
      .template Attr<TableAttribute>(u"DEPT")
      .template Attr<ModelAttribute>(ModelName)
      .template Attr<KeyAttribute>(u"FDeptno")
      .Field(u"FDeptno", &TDept::FDeptno)
      .template Attr<ColumnAttribute>(u"DEPTNO"_S, TColumnAttributeOptions{}, TAutoSync::asNever)
      .Field(u"FDname", &TDept::FDname)
      .template Attr<ColumnAttribute>(u"DNAME"_S, 14, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever)
      .Field(u"FLoc", &TDept::FLoc)
      .template Attr<ColumnAttribute>(u"LOC"_S, 13, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever);
  Sys::Rtti::Register<TEmp>()
      .template Attr<TableAttribute>(u"EMP")
      .template Attr<ModelAttribute>(ModelName)
      .template Attr<KeyAttribute>(u"FEmpno")
      .Field(u"FEmpno", &TEmp::FEmpno)
      .template Attr<ColumnAttribute>(u"EMPNO"_S, TColumnAttributeOptions{}, TAutoSync::asNever)
      .Field(u"FEname", &TEmp::FEname)
      .template Attr<ColumnAttribute>(u"ENAME"_S, 10, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever)
      .Field(u"FSal", &TEmp::FSal)
      .template Attr<ColumnAttribute>(u"SAL"_S, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever)
      .Field(u"FDeptno", &TEmp::FDeptno)
      .template Attr<ColumnAttribute>(u"DEPTNO"_S, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever);
}

// ------------------------------------------------------------- the styles

// What a run asks of a mapping style: the meta types, a context of the kind
// the style uses, and the row an element's members hold.
class TStyle {
 public:
  virtual ~TStyle() = default;
  virtual TMetaType* TypeOf(TKind Kind) = 0;
  virtual TDataContext* NewContext(TEntityConnection* Conn) = 0;
  virtual TRow RowOf(TKind Kind, Sys::TObject* Element) = 0;
  // Writes a value other than the key (null too) into an element: an
  // entity's through its attribute, a plain object's into its member.
  virtual void Write(TKind Kind, Sys::TObject* Element, int Column, const TValue& Value) = 0;
  virtual bool PlainObjects() const = 0;
  // Whether the model knows the association, so that the context itself
  // may refuse to delete a department that has employees.
  virtual bool KnowsAssociation() const = 0;
};

template <class TEmp, class TDept>
class TStyleOf : public TStyle {
 public:
  void Write(TKind Kind, Sys::TObject* Element, int Column, const TValue& Value) override {
    const bool null = std::holds_alternative<std::monostate>(Value);
    const std::string* text = std::get_if<std::string>(&Value);
    const String string = text ? String::FromUtf8(*text) : String();
    if (auto* entity = dynamic_cast<TEntity*>(Element)) {
      TEntityAttribute* a = entity->AttributeByName(TableOf(Kind).Columns[static_cast<std::size_t>(Column)].Name);
      if (null)
        a->Clear();
      else if (text)
        a->SetAsVariant(Sys::Variant(string));
      else if (const int* i = std::get_if<int>(&Value))
        a->SetAsVariant(Sys::Variant(*i));
      else
        a->SetAsVariant(Sys::Variant(std::get<double>(Value)));
    } else if (auto* e = dynamic_cast<TEmp*>(Element); e && Column == 1) {
      e->FEname = string;
    } else if (e && Column == 2) {
      e->FSal = null ? DoubleNullable() : DoubleNullable(std::get<double>(Value));
    } else if (auto* d = dynamic_cast<TDept*>(Element)) {
      (Column == 1 ? d->FDname : d->FLoc) = string;
    }
  }
  TRow RowOf(TKind Kind, Sys::TObject* Element) override {
    TRow row;
    if (Kind == TKind::Emp) {
      auto* e = dynamic_cast<TEmp*>(Element);
      if (!e) return row;
      row.V = {TValue(e->FEmpno), TValue(e->FEname.ToUtf8()),
               e->FSal.HasValue() ? TValue(e->FSal.GetValue()) : TValue(),
               e->FDeptno.HasValue() ? TValue(static_cast<int>(e->FDeptno.GetValue())) : TValue()};
    } else {
      auto* d = dynamic_cast<TDept*>(Element);
      if (!d) return row;
      row.V = {TValue(d->FDeptno), TValue(d->FDname.ToUtf8()), TValue(d->FLoc.ToUtf8())};
    }
    return row;
  }
};

class TCodeStyle : public TStyleOf<TCodeEmp, TCodeDept> {
 public:
  explicit TCodeStyle(TCodeModel* AModel) : FModel(AModel) {}
  TMetaType* TypeOf(TKind Kind) override { return Kind == TKind::Emp ? FModel->Emp : FModel->Dept; }
  TDataContext* NewContext(TEntityConnection* Conn) override {
    return Sys::Make<TCustomEntityContext>(FModel, Conn);
  }
  bool PlainObjects() const override { return false; }
  bool KnowsAssociation() const override { return true; }

 private:
  TCodeModel* FModel;
};

template <class TEmp, class TDept, class TContext>
class TAttributeStyle : public TStyleOf<TEmp, TDept> {
 public:
  explicit TAttributeStyle(const char16_t* ModelName)
      : FMapping([ModelName] { RegisterClasses<TEmp, TDept>(ModelName); }, ModelName) {}
  TMetaType* TypeOf(TKind Kind) override {
    return FMapping.TypeOf(Kind == TKind::Emp ? TEmp::StaticClass() : TDept::StaticClass());
  }
  TDataContext* NewContext(TEntityConnection* Conn) override { return FMapping.NewContext(Conn); }
  bool PlainObjects() const override { return !std::is_base_of_v<TEntity, TEmp>; }
  bool KnowsAssociation() const override { return false; }

 private:
  EntityDataSetSupport::TAttributeMapping<TContext> FMapping;
};

std::unique_ptr<TStyle> MakeStyle(const std::string& Name, TCodeModel* CodeModel) {
  if (Name == "Code") return std::make_unique<TCodeStyle>(CodeModel);
  if (Name == "Attribute")
    return std::make_unique<TAttributeStyle<TAttrEmp, TAttrDept, TCustomEntityContext>>(u"EntityDataSetRandomAttr");
  return std::make_unique<TAttributeStyle<TPlainEmp, TPlainDept, TCustomObjectContext>>(u"EntityDataSetRandomPlain");
}

// ------------------------------------------------------------ the knobs

int EnvInt(const char* Name, int Default) {
  const char* text = std::getenv(Name);
  return text && *text ? std::atoi(text) : Default;
}

// A small deterministic generator (the same numbers on every platform).
class TRandom {
 public:
  explicit TRandom(uint64_t Seed) : FState(Seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
  uint32_t Next() {
    FState ^= FState << 13;
    FState ^= FState >> 7;
    FState ^= FState << 17;
    return static_cast<uint32_t>(FState >> 11);
  }
  int Below(int N) { return static_cast<int>(Next() % static_cast<uint32_t>(N)); }
  bool Chance(int Percent) { return Below(100) < Percent; }
  template <class T>
  const T& Pick(const std::vector<T>& Items) {
    return Items[static_cast<std::size_t>(Below(static_cast<int>(Items.size())))];
  }
  int PickOf(const std::set<int>& Items) {
    auto it = Items.begin();
    std::advance(it, Below(static_cast<int>(Items.size())));
    return *it;
  }

 private:
  uint64_t FState;
};

// ------------------------------------------------------------- the model

enum class TShape { Plain, MasterDetail };

const char* ShapeName(TShape Shape) { return Shape == TShape::Plain ? "plain" : "master/detail"; }

// A collection as the model knows it: the condition it takes elements in
// by, whether it has read its rows, and its members' keys.
struct TCollection {
  TKind Kind = TKind::Emp;
  std::function<bool(const TRow&)> Holds;
  bool Loaded = false;
  std::set<int> Members;
};

// A collection of the run's pool: a query of the context over one table.
struct TPooled {
  TCollection Model;
  Sys::Ref<IObjectEnumerable<Sys::TObject>> Ref;
  int Query = 0;
};

// Hears every record change of a master's data set, as its detail's link
// does: a detail filters anew whenever its master shows another record,
// also when the master comes back to the first one within a step.
class TMasterWatch : public Data::TDataLink {
  SYS_CLASS(TMasterWatch, Data::TDataLink)
 public:
  std::optional<int> Seen;
  bool Moved = false;

 protected:
  void RecordChanged(Data::TField* Field) override {
    Data::TDataSet* master = DataSet();
    if (Field || !master || !master->Active()) return;
    std::optional<int> key;
    if (!master->IsEmpty()) key = master->FieldByName(u"Deptno")->AsInteger();
    if (key == Seen) return;
    Seen = key;
    Moved = true;
  }
};

// One data set and what the model knows of it.
struct TView {
  std::string Name;
  TKind Kind = TKind::Emp;
  TEntityDataSet* Data = nullptr;
  // The data source a detail reads its master through, and the watch of
  // its records.
  Data::TDataSource* AsMaster = nullptr;
  TMasterWatch* Watch = nullptr;
  bool Single = false;
  std::optional<int> SingleKey;  // the single source element shown
  int Source = -1;               // the pool collection, unless Single
  bool Switches = true;          // may switch its source and filter
  bool Closes = true;
  int Filter = -1;
  bool Expression = false;
  bool Open = false;
  int Master = -1;  // the master's view
  std::optional<int> MasterKey;
  // The data set's own view of its source while a filter or a master is
  // in force.
  TCollection Filtered;
  bool Viewed() const { return Filter >= 0 || Master >= 0; }
};

// One table as the model keeps it.
struct TTableModel {
  std::map<int, TRow> Stored;  // the database's rows
  // The rows as the context's elements last read or stored them (their
  // old values): the database's, unless another connection, or the third
  // user's context on this one, changed or deleted them since.
  std::map<int, TRow> Known;
  std::map<int, TRow> Held;    // the live elements' values
  std::set<int> New;           // held, never stored
  std::set<int> Modified;      // held with a change not stored (the elements' update state)
  // Plain objects among Modified whose change the context found (a query,
  // a look-up, a save or a submit that reached them, refused or not, marked
  // their items modified):
  // pending until settled, like an entity whose attributes were written,
  // whatever their members hold meanwhile.
  std::set<int> Found;
  // Pending deletions: the element's values; DeletedNew, those of elements
  // never stored.
  std::map<int, TRow> Deleted;
  std::set<int> DeletedNew;
  // Elements a re-read found without a row, settled as gone: the values
  // they keep (their own when nothing was pending, else the row item's,
  // which the cancel of their change gave them).
  std::map<int, TRow> Gone;
  // The row items of the first connection, which all its contexts share
  // (the database context's cache): the values a context's element reads
  // when it is made, or when its change is cancelled. They take what the
  // database holds when a context of the connection reads the row again,
  // and what a context of it stores. RowDeleted: marked deleted (a stored
  // deletion, a re-read that found the row gone); they keep their values.
  std::map<int, TRow> Row;
  std::set<int> RowDeleted;
  // Rows another connection changed or deleted since the first connection
  // last read them again: their row items may lawfully be stale. Every
  // other row item holds what the database holds.
  std::set<int> Stale;
  // The context settled Key's element: nothing of it is pending any more.
  void Settle(int Key) {
    Modified.erase(Key);
    Found.erase(Key);
  }
};

// What the third user's context (a second context of the first
// connection) holds of one table.
struct TThirdTable {
  std::map<int, TRow> Held;  // the live elements' values
  // The row each live element read, or stored last, in the database's
  // view: a plain object's changes are found against it.
  std::map<int, TRow> Known;
  std::set<int> Modified;  // written since the element was last settled
  std::set<int> Found;     // plain objects whose change the context found
  // The columns written into an entity since it was last settled: its
  // update writes those.
  std::map<int, std::set<std::size_t>> Assigned;
  std::map<int, TRow> Deleted;  // pending deletions: the element's values
  std::set<int> Dead;           // deleted with nothing pending
  void Settle(int Key) {
    Modified.erase(Key);
    Found.erase(Key);
    Assigned.erase(Key);
  }
};

// An edit or an insert begun and not ended yet.
struct TOpenEdit {
  int View = 0;
  bool Insert = false;
  int Key = 0;
  TRow Before;  // the element's values as the edit began
  TRow Row;     // what the record shows
  std::vector<bool> Changed;
  bool WasModified = false;
  // Its cancel goes through the context: the element had nothing pending
  // as the edit began.
  bool ThroughContext = false;
  // The context settled the element meanwhile (a reject, a submit, its
  // cancel), which left it with these values.
  bool Settled = false;
  TRow SettledRow;
  // The context deleted the element meanwhile.
  bool Deleted = false;
  // An insert whose post the database refused: the context holds its
  // element as new.
  bool Attached = false;
};

enum class TEnd { Post, Cancel, Close };

const String SDeletedCantBeModified = u"The deleted entity can't be modified";
const String SAlwaysDeleted = u"The entity is always deleted";
const String SCannotBeDeleted = u"The entity cannot be deleted";
const String SForeignKey = u"FOREIGN KEY constraint failed";
// An update of a row another connection deleted.
const String SRowGone = u"its row was deleted, or its key changed, since it was read";
// A submit that orders by references resolves them first.
const String SReferenceMissing = u"Referenced entity does not exist";

bool Contains(const String& Text, const String& Part) {
  return Text.View().find(Part.View()) != std::u16string_view::npos;
}

// What a step that may be refused is expected to do.
enum class TOutcome { Taken, Refused, Either };

class TRandomRun {
 public:
  TRandomRun(TShape AShape, const std::string& AStyle, uint64_t ASeed, const TestSupport::TTempFolder& Folder)
      : FShape(AShape), FStyleName(AStyle), FSeed(ASeed), FRandom(ASeed) {
    FStyle = MakeStyle(AStyle, FCodeModel);
    FDb = std::make_unique<DataContextSupport::TDemoDatabase>("SQLite", *FCodeModel, Folder, "edsrandom");
    // Beside the demonstration's rows, rows with NULL columns.
    for (const char16_t* sql :
         {u"insert into DEPT (DEPTNO, DNAME, LOC) values (40, 'OPERATIONS', 'BOSTON')",
          u"insert into DEPT (DEPTNO, DNAME, LOC) values (60, NULL, 'DALLAS')",
          u"insert into DEPT (DEPTNO, DNAME, LOC) values (70, 'PLANNING', NULL)",
          u"insert into EMP (EMPNO, ENAME, SAL, DEPTNO) values (7566, 'JONES', NULL, 20)",
          u"insert into EMP (EMPNO, ENAME, SAL, DEPTNO) values (7654, NULL, 1250, 30)",
          u"insert into EMP (EMPNO, ENAME, SAL, DEPTNO) values (7698, NULL, NULL, NULL)",
          u"insert into EMP (EMPNO, ENAME, SAL, DEPTNO) values (7782, 'CLARK', 2450, NULL)"})
      FDb->Run(sql);
    FReader = Sys::Make<TEntityConnection>(nullptr);
    FReader->Connect(u"Data Provider=dbExpress;SQL Dialect=SQLite;DriverName=Sqlite;Database=" +
                     Folder.File("edsrandom.db3"));
    FCtx = FStyle->NewContext(FDb->Conn);
    FThird = FStyle->NewContext(FDb->Conn);
    FOther = FStyle->NewContext(FReader);
    const TValue null;
    const auto text = [](const char* Text) { return TValue(std::string(Text)); };
    for (const TRow& row : {TRow{{10, text("ACCOUNTING"), text("NEW YORK")}}, TRow{{20, text("RESEARCH"), text("DALLAS")}},
                            TRow{{30, text("SALES"), text("CHICAGO")}}, TRow{{40, text("OPERATIONS"), text("BOSTON")}},
                            TRow{{60, null, text("DALLAS")}}, TRow{{70, text("PLANNING"), null}}}) {
      FDepts.Stored[row.Key()] = row;
      FDepts.Known[row.Key()] = row;
      FDepts.Row[row.Key()] = row;
      FDepts.Held[row.Key()] = Shown(TKind::Dept, row);
    }
    for (const TRow& row :
         {TRow{{7369, text("SMITH"), 800.0, 20}}, TRow{{7499, text("ALLEN"), 1600.0, 30}},
          TRow{{7521, text("WARD"), 1250.0, 30}}, TRow{{7566, text("JONES"), null, 20}},
          TRow{{7654, null, 1250.0, 30}}, TRow{{7698, null, null, null}}, TRow{{7782, text("CLARK"), 2450.0, null}}}) {
      FEmps.Stored[row.Key()] = row;
      FEmps.Known[row.Key()] = row;
      FEmps.Row[row.Key()] = row;
      FEmps.Held[row.Key()] = Shown(TKind::Emp, row);
    }
    // The first query of each table takes every row and is read at once:
    // every element stays in the context's cache, so that a key is refused
    // by the context whatever a data set shows.
    for (TKind kind : {TKind::Emp, TKind::Dept})
      for (int q = 0; q < static_cast<int>(TableOf(kind).Queries.size()); ++q) NewPooled(kind, q);
    for (TPooled& p : FPool)
      if (p.Query == 0) {
        p.Ref->Count();
        Use(p.Model);
      }
    MakeViews();
    ApplySaveOnPost();
    for (std::size_t i = 0; i < FViews.size(); ++i)
      if (!FViews[i].Single) OpenView(static_cast<int>(i));
  }

  ~TRandomRun() {
    for (auto it = FViews.rbegin(); it != FViews.rend(); ++it) {
      if (it->Watch) Sys::Free(it->Watch);
      if (it->AsMaster) Sys::Free(it->AsMaster);
      Sys::Free(it->Data);
    }
    FPool.clear();
    FThirdPool.clear();
    Sys::Free(FThird);
    Sys::Free(FCtx);
    Sys::Free(FOther);
    Sys::Free(FReader);
    FDb.reset();
    FStyle.reset();
    Sys::Free(FCodeModel);
  }
  TRandomRun(const TRandomRun&) = delete;
  TRandomRun& operator=(const TRandomRun&) = delete;

  // Runs Steps steps, comparing after each; false after the first
  // difference (reported with the seed and the steps so far).
  bool Run(int Steps) {
    std::string diff = Compare();
    if (!diff.empty()) return Fail(diff);
    for (int i = 0; i < Steps; ++i) {
      try {
        Step();
        FollowMasters();
      } catch (const Sys::Exception& e) {
        return Fail(std::string("the step raised ") + e.ClassName().ToUtf8() + ": " + e.Message().ToUtf8());
      } catch (const std::exception& e) {
        return Fail(std::string("the step raised ") + e.what());
      }
      if (std::getenv("FERRIN_RANDOM_TRACE")) Trace();
      if (!FFault.empty()) return Fail(FFault);
      if (FEdit && Browsing(FViews[static_cast<std::size_t>(FEdit->View)])) return Fail("the open edit ended");
      diff = Compare();
      if (!diff.empty()) return Fail(diff);
    }
    // Whatever is left open ends, and the data sets go without raising.
    try {
      if (FEdit) EndEdit(TEnd::Cancel);
    } catch (const Sys::Exception& e) {
      return Fail(std::string("the last cancel raised ") + e.Message().ToUtf8());
    }
    diff = Compare();
    if (!diff.empty()) return Fail(diff);
    return true;
  }

 private:
  // ------------------------------------------------------------ helpers

  bool Fail(const std::string& Diff) {
    std::string log;
    const std::size_t keep = static_cast<std::size_t>(std::max(1, EnvInt("FERRIN_RANDOM_LOG", 40)));
    const std::size_t from = FLog.size() > keep ? FLog.size() - keep : 0;
    for (std::size_t i = from; i < FLog.size(); ++i) log += "  " + std::to_string(i + 1) + ". " + FLog[i] + "\n";
    ADD_FAILURE() << ShapeName(FShape) << ", " << FStyleName << ", seed " << FSeed << ", after step " << FLog.size()
                  << ":\n"
                  << Diff << "\nsteps (last " << keep << "):\n"
                  << log;
    return false;
  }
  void Note(const std::string& Text) { FLog.push_back(Text); }
  void Trace() {
    std::string t = "    [trace]";
    for (TView& v : FViews) {
      t += " " + v.Name + (v.Data->Active() ? "" : "(closed)");
      if (!v.Data->Active()) continue;
      t += " rec " + std::to_string(v.Data->RecNo()) + "/" + std::to_string(v.Data->RecordCount());
      if (std::optional<int> k = CurrentKey(v)) t += " key " + std::to_string(*k);
      if (v.Master >= 0) t += " md '" + v.Data->MDExpression().ToUtf8() + "'";
      t += ";";
    }
    FLog.push_back(t);
  }
  // A fault found inside a step, reported after it.
  void Fault(const std::string& Text) {
    if (FFault.empty()) FFault = Text;
  }

  TTableModel& M(TKind Kind) { return Kind == TKind::Emp ? FEmps : FDepts; }
  static const char* Label(TKind Kind) { return TableOf(Kind).Label; }
  void NewPooled(TKind Kind, int Query) {
    TPooled p;
    p.Query = Query;
    p.Model.Kind = Kind;
    const TCondition& q = TableOf(Kind).Queries[static_cast<std::size_t>(Query)];
    p.Model.Holds = Bound(q);
    TMetaType* type = FStyle->TypeOf(Kind);
    p.Ref = FCtx->GetEntities(type, String(q.Text).IsEmpty() ? TExpression() : FCtx->ParseCondition(type, q.Text));
    FPool.push_back(std::move(p));
  }

  // Whether Key's element has values to store: new, or changed (a plain
  // object's members differ from the row its context knows).
  bool HasValuesToStore(TKind Kind, int Key) {
    TTableModel& m = M(Kind);
    if (m.New.count(Key)) return true;
    if (!m.Modified.count(Key)) return false;
    return !FStyle->PlainObjects() || !m.Known.count(Key) || m.Held.at(Key) != KnownShown(Kind, Key);
  }
  // What writing an element's members stores: an entity's empty text as
  // NULL, a plain object's as ''.
  TRow Written(TKind Kind, TRow Row) {
    const TTable& t = TableOf(Kind);
    for (std::size_t c = 0; c < Row.V.size(); ++c)
      if (t.Columns[c].Type == TType::Text && Row.Text(c).empty())
        Row.V[c] = FStyle->PlainObjects() ? TValue(std::string()) : TValue();
    return Row;
  }
  // The row the context knows of Key as the members show it.
  TRow KnownShown(TKind Kind, int Key) { return Shown(Kind, M(Kind).Known.at(Key)); }
  // The first connection's row item of Key as the members show it.
  TRow RowShown(TKind Kind, int Key) { return Shown(Kind, M(Kind).Row.at(Key)); }
  // The context's element of Key took its row item's values: a cancel of
  // its change, or of its pending deletion.
  void ReadRowItem(TKind Kind, int Key) {
    TTableModel& m = M(Kind);
    m.Held[Key] = RowShown(Kind, Key);
    m.Known[Key] = m.Row.at(Key);
  }
  // A context of the first connection read Key's row again: its row item
  // holds what the database holds.
  void RowReread(TKind Kind, int Key) {
    TTableModel& m = M(Kind);
    m.Row[Key] = m.Stored.at(Key);
    m.RowDeleted.erase(Key);
    m.Stale.erase(Key);
  }
  // A context of the first connection found Key's row gone, or stored its
  // deletion: its row item is marked deleted, as the row is.
  void RowGoneFromItem(TKind Kind, int Key) {
    TTableModel& m = M(Kind);
    if (m.Row.count(Key)) m.RowDeleted.insert(Key);
    m.Stale.erase(Key);
  }
  // A context of the first connection stored the insert of Row.
  void RowInserted(TKind Kind, const TRow& Row) {
    TTableModel& m = M(Kind);
    m.Row[Row.Key()] = Row;
    m.RowDeleted.erase(Row.Key());
    m.Stale.erase(Row.Key());
  }
  // Whether the context holds Key's element as changed: it has values to
  // store, or it is a plain object whose change the context found.
  bool ChangedLocally(TKind Kind, int Key) {
    TTableModel& m = M(Kind);
    return HasValuesToStore(Kind, Key) || m.Found.count(Key);
  }
  // The context compares Key's element, a plain object, with its row (a
  // look-up, a query): a change found marks it.
  void Compared(TKind Kind, int Key) {
    TTableModel& m = M(Kind);
    if (FStyle->PlainObjects() && !m.New.count(Key) && HasValuesToStore(Kind, Key)) m.Found.insert(Key);
  }

  // A collection read: the rows the database holds and the context's local
  // changes that hold (also of an element whose row another connection
  // deleted). The read compares every plain object of its table.
  void Use(TCollection& C) {
    if (C.Loaded) return;
    C.Loaded = true;
    C.Members.clear();
    TTableModel& m = M(C.Kind);
    for (const auto& [key, row] : m.Held) Compared(C.Kind, key);
    for (const auto& [key, row] : m.Held)
      if (C.Holds(row) && (m.Stored.count(key) || ChangedLocally(C.Kind, key))) C.Members.insert(key);
  }

  void MakeViews() {
    FViews.reserve(8);
    const auto view = [&](const char* Name, TKind Kind) -> TView& {
      TView v;
      v.Name = Name;
      v.Kind = Kind;
      v.Data = Sys::Make<TEntityDataSet>(nullptr);
      v.Filtered.Kind = Kind;
      FViews.push_back(std::move(v));
      return FViews.back();
    };
    const int allEmps = 0, allDepts = static_cast<int>(TableOf(TKind::Emp).Queries.size());
    if (FShape == TShape::Plain) {
      view("emps", TKind::Emp).Source = allEmps + 1;
      view("emps2", TKind::Emp).Source = allEmps;
      view("one emp", TKind::Emp).Single = true;
    } else {
      TView& master = view("depts", TKind::Dept);
      master.Source = allDepts;
      master.Switches = false;
      master.AsMaster = Sys::Make<Data::TDataSource>(nullptr);
      master.AsMaster->SetDataSet(master.Data);
      master.Watch = Sys::Make<TMasterWatch>();
      master.Watch->SetDataSource(master.AsMaster);
      TView& detail = view("emps of dept", TKind::Emp);
      detail.Source = allEmps;
      detail.Switches = false;
      detail.Master = 0;
      detail.Data->SetMasterSource(FViews[0].AsMaster);
      detail.Data->SetMasterFields(u"Deptno");
      detail.Data->SetDetailFields(u"Deptno");
      view("depts2", TKind::Dept).Source = allDepts;
      view("one dept", TKind::Dept).Single = true;
      view("emps2", TKind::Emp).Source = allEmps + 2;
    }
    for (TView& v : FViews)
      if (!v.Single) v.Data->SetSourceCollection(FPool[static_cast<std::size_t>(v.Source)].Ref);
  }

  void ApplySaveOnPost() {
    for (TView& v : FViews) v.Data->Options()->SetSaveOnPost(FSaveOnPost);
  }

  Data::TField* F(TView& V, const char16_t* Name) { return V.Data->FieldByName(Name); }
  bool Browsing(TView& V) { return V.Data->State() == Data::TDataSetState::dsBrowse; }

  // A condition's test in this run's style.
  std::function<bool(const TRow&)> Bound(const TCondition& C) {
    const bool emptyIsNull = !FStyle->PlainObjects();
    return [holds = C.Holds, emptyIsNull](const TRow& R) { return holds(R, emptyIsNull); };
  }

  // The condition of a view's own collection: its source's, its master's
  // and its filter's.
  std::function<bool(const TRow&)> ViewCondition(const TView& V) {
    const TTable& t = TableOf(V.Kind);
    auto source = FPool[static_cast<std::size_t>(V.Source)].Model.Holds;
    auto filter = V.Filter >= 0 ? Bound(t.Filters[static_cast<std::size_t>(V.Filter)]) : nullptr;
    const bool detail = V.Master >= 0;
    const std::optional<int> master = V.MasterKey;
    return [source, filter, detail, master](const TRow& R) {
      if (!source(R)) return false;
      if (filter && !filter(R)) return false;
      if (detail && (!master || R.Int(EmpDeptno) != master)) return false;
      return true;
    };
  }
  // The data set's own test of an element it posts: its filter and its
  // master's values, not its source's condition.
  bool PassesFullFilter(const TView& V, const TRow& R) {
    if (V.Filter >= 0 && !Bound(TableOf(V.Kind).Filters[static_cast<std::size_t>(V.Filter)])(R)) return false;
    if (V.Master >= 0 && (!V.MasterKey || R.Int(EmpDeptno) != V.MasterKey)) return false;
    return true;
  }

  // A view made anew reads the rows and the local changes that hold.
  void FreshView(TView& V) {
    V.Filtered.Loaded = false;
    if (!V.Viewed()) return;
    V.Filtered.Holds = ViewCondition(V);
    Use(V.Filtered);
  }

  std::optional<int> MasterKeyOf(TView& V) {
    TView& master = FViews[static_cast<std::size_t>(V.Master)];
    // A closed master has no record: its detail shows none.
    if (!master.Data->Active()) return std::nullopt;
    if (master.Data->RecordCount() == 0) return std::nullopt;
    return master.Data->FieldByName(u"Deptno")->AsInteger();
  }

  // A detail whose master showed another record during the step filtered
  // anew (the last time for the record the master shows now). A detail
  // with an edit or insert open keeps its records until the edit ends,
  // then follows the record its master shows then.
  void FollowMasters() {
    for (TView& v : FViews) {
      if (v.Master < 0) continue;
      TMasterWatch* watch = FViews[static_cast<std::size_t>(v.Master)].Watch;
      const bool moved = watch->Moved;
      watch->Moved = false;
      if (!v.Open || (FEdit && &FViews[static_cast<std::size_t>(FEdit->View)] == &v)) continue;
      const std::optional<int> key = MasterKeyOf(v);
      if (!moved && key == v.MasterKey) continue;
      v.MasterKey = key;
      FreshView(v);
    }
  }

  void Opened(TView& V) {
    V.Open = true;
    if (V.Single) return;
    if (V.Master >= 0) V.MasterKey = MasterKeyOf(V);
    if (V.Viewed())
      FreshView(V);
    else
      Use(FPool[static_cast<std::size_t>(V.Source)].Model);
  }

  void OpenView(int I) {
    TView& v = FViews[static_cast<std::size_t>(I)];
    v.Data->Open();
    Opened(v);
  }

  // The collections of a table that hear the context's entity events: the
  // pool's and the data sets' own views, once read.
  std::vector<TCollection*> Listening(TKind Kind) {
    std::vector<TCollection*> list;
    for (TPooled& p : FPool)
      if (p.Model.Kind == Kind && p.Model.Loaded) list.push_back(&p.Model);
    for (TView& v : FViews)
      if (v.Kind == Kind && v.Open && v.Viewed() && v.Filtered.Loaded) list.push_back(&v.Filtered);
    return list;
  }

  // The entity events. An element attached or whose insert was stored joins
  // the collections whose condition it satisfies; a stored change takes it
  // in or lets it go by the condition; a deletion stored (or a new element
  // rejected) lets it go everywhere and closes a data set over it alone.
  void HearAttached(TKind Kind, int Key) {
    const TRow& row = M(Kind).Held.at(Key);
    for (TCollection* c : Listening(Kind))
      if (c->Holds(row)) c->Members.insert(Key);
  }
  void HearModified(TKind Kind, int Key) {
    const TRow& row = M(Kind).Held.at(Key);
    for (TCollection* c : Listening(Kind)) {
      if (c->Holds(row))
        c->Members.insert(Key);
      else
        c->Members.erase(Key);
    }
  }
  void HearDeleted(TKind Kind, int Key) {
    for (TCollection* c : Listening(Kind)) c->Members.erase(Key);
    for (std::size_t i = 0; i < FViews.size(); ++i) {
      TView& v = FViews[i];
      if (v.Kind != Kind || !v.Single || !v.Open || v.SingleKey != Key) continue;
      // Its source has gone: it closes, dropping an open edit without
      // touching the element.
      v.Open = false;
      v.SingleKey.reset();
      if (FEdit && FEdit->View == static_cast<int>(i)) {
        Note("  (" + v.Name + " closed with its edit)");
        FEdit.reset();
      }
    }
  }

  // The element of a key in the context's cache, found without a look-up
  // (which would mark a plain object): the live one, else a deleted one.
  Sys::TObject* ElementOf(TKind Kind, int Key, TCachedItem** Item = nullptr, TDataContext* Context = nullptr) {
    TCustomCache* cache = (Context ? Context : FCtx)->GetCacheManager()->LockCache(FStyle->TypeOf(Kind));
    Sys::TObject* found = nullptr;
    TCachedItem* foundItem = nullptr;
    for (int i = 0; i < cache->Count(); ++i) {
      TCachedItem* item = cache->Items(i);
      Sys::TObject* e = item->Entity();
      if (!e) continue;
      const TRow row = FStyle->RowOf(Kind, e);
      if (row.V.empty() || row.Key() != Key) continue;
      // The live one, else the last made (an element of a gone row gives
      // way to the one of the new row under its key, made after it).
      const bool live = item->EntityState() != TEntityState::esDeleted;
      found = e;
      foundItem = item;
      if (live) break;
    }
    cache->Unlock();
    if (Item) *Item = foundItem;
    return found;
  }

  // The values the model expects an element shown under Key to hold.
  const TRow* ExpectedRow(TKind Kind, int Key) {
    TTableModel& m = M(Kind);
    if (auto it = m.Held.find(Key); it != m.Held.end()) return &it->second;
    if (auto it = m.Deleted.find(Key); it != m.Deleted.end()) return &it->second;
    return nullptr;
  }

  // ------------------------------------------------------- comparison

  TRow RecordRow(TView& V) {
    TRow row;
    for (const TColumn& c : TableOf(V.Kind).Columns) {
      AppendValue(row, c.Type, F(V, c.Name), false);
    }
    return row;
  }

  // A field's value as the model holds it: of a row read (Row: NULL or a
  // value) or of a record (as the element's members show it).
  template <class TFieldOf>
  static void AppendValue(TRow& Row, TType Type, TFieldOf* Field, bool OfRow) {
    TValue& value = Row.V.emplace_back();
    if (Type == TType::Text && !(OfRow && Field->IsNull()))
      value = Field->AsString().ToUtf8();
    else if (!Field->IsNull() && Type == TType::Int)
      value = static_cast<int>(Field->AsInteger());
    else if (!Field->IsNull())
      value = static_cast<double>(Field->AsFloat());
  }

  std::vector<TRow> DatabaseRows(TKind Kind) {
    const TTable& t = TableOf(Kind);
    String sql = u"select ";
    for (std::size_t i = 0; i < t.Columns.size(); ++i) sql += String(i ? u", " : u"") + t.Columns[i].Column;
    sql += String(u" from ") + t.Name + u" order by 1";
    std::vector<TRow> rows;
    Sys::Ref<IFRCursor> c = FReader->ExecuteCursor(sql, nullptr);
    for (; !c->Eof(); c->Next()) {
      TRow row;
      for (std::size_t i = 0; i < t.Columns.size(); ++i) {
        AppendValue(row, t.Columns[i].Type, c->Fields()->Fields(static_cast<int>(i)), true);
      }
      rows.push_back(row);
    }
    return rows;
  }

  std::string Compare() {
    try {
      return CompareAll();
    } catch (const Sys::Exception& e) {
      return std::string("the comparison raised ") + e.ClassName().ToUtf8() + ": " + e.Message().ToUtf8();
    }
  }

  std::string CompareAll() {
    std::ostringstream diff;
    for (TKind kind : {TKind::Dept, TKind::Emp}) {
      TTableModel& m = M(kind);
      const char* label = Label(kind);
      // The database, through a connection of its own.
      std::vector<TRow> expected;
      for (const auto& [key, row] : m.Stored) expected.push_back(row);
      const std::vector<TRow> stored = DatabaseRows(kind);
      if (stored != expected)
        diff << label << " rows: " << ShowStored(stored) << "\n     model: " << ShowStored(expected) << "\n";
      // The context's elements and their states, read from its cache.
      std::map<int, std::vector<TCachedItem*>> items;
      {
        TCustomCache* cache = FCtx->GetCacheManager()->LockCache(FStyle->TypeOf(kind));
        for (int i = 0; i < cache->Count(); ++i) {
          TCachedItem* item = cache->Items(i);
          if (!item->Entity()) continue;
          const TRow row = FStyle->RowOf(kind, item->Entity());
          if (row.V.empty()) {
            diff << label << " element of class " << item->Entity()->ClassName().ToUtf8() << "\n";
            continue;
          }
          items[row.Key()].push_back(item);
        }
        cache->Unlock();
      }
      for (const auto& [key, list] : items) {
        int live = 0;
        bool deletedPending = false;
        for (TCachedItem* item : list) {
          if (item->EntityState() != TEntityState::esDeleted) {
            ++live;
            const TRow row = FStyle->RowOf(kind, item->Entity());
            auto held = m.Held.find(key);
            if (held == m.Held.end()) {
              diff << label << " " << Show(row) << " is live in the context, model: "
                   << (m.Deleted.count(key) ? "deleted" : "not held") << "\n";
              continue;
            }
            if (row != held->second) diff << label << " " << Show(row) << ", model " << Show(held->second) << "\n";
            const bool isNew = m.New.count(key) != 0;
            if ((item->EntityState() == TEntityState::esNew) != isNew)
              diff << label << " " << key << " state " << static_cast<int>(item->EntityState()) << ", model "
                   << (isNew ? "new" : "stored") << "\n";
            // A plain object's changes are found by comparison when they are
            // asked for: its update state tells nothing before.
            if (!FStyle->PlainObjects()) {
              const bool pending = m.Modified.count(key) || isNew;
              if ((item->UpdateState() == TUpdateState::usModified) != pending)
                diff << label << " " << key << (pending ? " has nothing pending" : " has a change pending") << "\n";
            }
          } else if (item->UpdateState() == TUpdateState::usModified) {
            deletedPending = true;
          }
        }
        if (live > 1) diff << label << " " << key << " is live " << live << " times\n";
        if (!live && m.Held.count(key)) diff << label << " " << key << " is deleted in the context, model: live\n";
        // An element settled as gone keeps the row its context knew.
        // (The last made: an element of a row gone from under the key gave
        // way to the new row's, made after it.)
        if (auto gone = m.Gone.find(key); !live && gone != m.Gone.end() && !m.Held.count(key) && !list.empty())
          if (const TRow row = FStyle->RowOf(kind, list.back()->Entity()); row != gone->second)
            diff << label << " " << Show(row) << " (settled as gone), model " << Show(gone->second) << "\n";
        if (m.Deleted.count(key) && !deletedPending) diff << label << " " << key << " is not pending as deleted\n";
        if (!m.Deleted.count(key) && deletedPending && !m.Held.count(key))
          diff << label << " " << key << " is pending as deleted, model: not\n";
      }
      for (const auto& [key, row] : m.Held)
        if (!items.count(key)) diff << label << " " << key << " is not in the context\n";
      for (const auto& [key, row] : m.Deleted)
        if (!items.count(key)) diff << label << " " << key << " (deleted) is not in the context\n";
    }
    CompareThird(diff);
    CompareRowItems(diff);
    if (FreshCheckDue()) CompareFresh(diff);
    for (TView& v : FViews) {
      CompareView(v, diff);
      // A master whose collection another data set read again shows its
      // records once they are read (here, by the walk): its detail
      // follows then.
      FollowMasters();
      if (FEdit && Browsing(FViews[static_cast<std::size_t>(FEdit->View)]))
        diff << "the open edit ended while " << v.Name << " was compared\n";
    }
    return diff.str();
  }

  // The third context's elements and their states, read from its cache.
  void CompareThird(std::ostringstream& Diff) {
    for (TKind kind : {TKind::Dept, TKind::Emp}) {
      TThirdTable& t = T3(kind);
      const std::string label = std::string("the third user's ") + Label(kind);
      std::set<int> seen;
      TCustomCache* cache = FThird->GetCacheManager()->LockCache(FStyle->TypeOf(kind));
      for (int i = 0; i < cache->Count(); ++i) {
        TCachedItem* item = cache->Items(i);
        if (!item->Entity()) continue;
        const TRow row = FStyle->RowOf(kind, item->Entity());
        if (row.V.empty()) continue;
        const int key = row.Key();
        seen.insert(key);
        if (item->EntityState() != TEntityState::esDeleted) {
          auto held = t.Held.find(key);
          if (held == t.Held.end()) {
            Diff << label << " " << Show(row) << " is live, model: "
                 << (t.Deleted.count(key) ? "pending as deleted" : t.Dead.count(key) ? "deleted" : "not held") << "\n";
          } else {
            if (row != held->second) Diff << label << " " << Show(row) << ", model " << Show(held->second) << "\n";
            if (!FStyle->PlainObjects() &&
                (item->UpdateState() == TUpdateState::usModified) != (t.Modified.count(key) != 0))
              Diff << label << " " << key << (t.Modified.count(key) ? " has nothing pending" : " has a change pending")
                   << "\n";
          }
        } else if (item->UpdateState() == TUpdateState::usModified) {
          if (!t.Deleted.count(key)) Diff << label << " " << key << " is pending as deleted, model: not\n";
        } else if (!t.Dead.count(key)) {
          Diff << label << " " << key << " is deleted, model: " << (t.Held.count(key) ? "live" : "pending as deleted")
               << "\n";
        }
      }
      cache->Unlock();
      for (const auto& [key, row] : t.Held)
        if (!seen.count(key)) Diff << label << " " << key << " is not in the third context\n";
      for (const auto& [key, row] : t.Deleted)
        if (!seen.count(key)) Diff << label << " " << key << " (deleted) is not in the third context\n";
    }
  }

  // The first connection's row items against the model's: a live one for
  // each row item the model has live, with the database's values unless
  // another connection changed the row since, then with the model's; a
  // row item marked deleted keeps the values it had. And the model's
  // against the database.
  void CompareRowItems(std::ostringstream& Diff) {
    for (TKind kind : {TKind::Dept, TKind::Emp}) {
      TTableModel& m = M(kind);
      const char* label = Label(kind);
      std::set<int> live;
      const auto rowItems = RowItems(kind);
      // Of the deleted row items of a key, only the last made tells: one
      // made before named a row another replaced under the key.
      std::map<int, std::size_t> last;
      for (std::size_t i = 0; i < rowItems.size(); ++i) last[rowItems[i].first.Key()] = i;
      for (std::size_t i = 0; i < rowItems.size(); ++i) {
        const auto& [row, isLive] = rowItems[i];
        const int key = row.Key();
        if (!isLive && last[key] != i) continue;
        const bool known = m.Row.count(key) != 0;
        if (isLive) live.insert(key);
        if (!known || (isLive && m.RowDeleted.count(key))) {
          Diff << "the first connection's row item " << ShowStored(row) << " is "
               << (isLive ? "live" : "deleted") << ", model: " << (known ? "deleted" : "none") << "\n";
          continue;
        }
        const bool database = isLive && !m.Stale.count(key) && m.Stored.count(key);
        const TRow& expected = database ? m.Stored.at(key) : m.Row.at(key);
        if (row != expected && Shown(kind, row) != Shown(kind, expected))
          Diff << "the first connection's row item of " << label << " " << key << " holds " << ShowStored(row)
               << ", model " << ShowStored(expected) << (database ? " (the database)" : "") << "\n";
      }
      for (const auto& [key, row] : m.Row)
        if (!m.RowDeleted.count(key) && !live.count(key))
          Diff << "the first connection's row item of " << label << " " << key << " is not live, model: "
               << ShowStored(row) << "\n";
      // The model's row items follow what each store of the connection
      // changed: where no other connection wrote, they have what the
      // database holds, unless a store wrote a value its element did not
      // change.
      std::set<int> keys;
      for (const auto& [key, row] : m.Row) keys.insert(key);
      for (const auto& [key, row] : m.Stored) keys.insert(key);
      for (int key : keys) {
        if (m.Stale.count(key)) continue;
        const bool item = m.Row.count(key) && !m.RowDeleted.count(key);
        const auto stored = m.Stored.find(key);
        if (item == (stored != m.Stored.end()) &&
            (!item || m.Row.at(key) == stored->second || RowShown(kind, key) == Shown(kind, stored->second)))
          continue;
        Diff << "the database holds " << label << " " << key << " as "
             << (m.Stored.count(key) ? ShowStored(m.Stored.at(key)) : std::string("none"))
             << ", the row item by what the connection's stores changed "
             << (item ? ShowStored(m.Row.at(key)) : std::string("gone")) << "\n";
      }
    }
  }

  // Whether a context made for the check reads the rows after this step:
  // after a step of the third user, and after any step that changed a row
  // or a row item of the model.
  bool FreshCheckDue() {
    bool due = FThirdActed;
    FThirdActed = false;
    for (int i = 0; i < 2; ++i) {
      const TTableModel& m = i ? FDepts : FEmps;
      if (m.Row == FRowsSeen.Row[i] && m.RowDeleted == FRowsSeen.RowDeleted[i] && m.Stored == FRowsSeen.Stored[i])
        continue;
      due = true;
      FRowsSeen.Row[i] = m.Row;
      FRowsSeen.RowDeleted[i] = m.RowDeleted;
      FRowsSeen.Stored[i] = m.Stored;
    }
    return due;
  }

  // A context of the first connection made for the check reads every row
  // by key: it holds no element, so each comes from the connection's row
  // item (or from the database, where there is none). A row that no
  // other connection changed since the connection last read it has what
  // the database holds; another may lawfully be stale, as the model's row
  // item is.
  void CompareFresh(std::ostringstream& Diff) {
    TDataContext* fresh = FStyle->NewContext(FDb->Conn);
    struct TFree {
      TDataContext* Context;
      ~TFree() { Sys::Free(Context); }
    } freeing{fresh};
    for (TKind kind : {TKind::Dept, TKind::Emp}) {
      TTableModel& m = M(kind);
      const char* label = Label(kind);
      // (A key whose row item is marked deleted and whose row is gone would
      // be asked of the database, which is compared above; that no such row
      // item is live, CompareRowItems sees.)
      std::set<int> keys;
      for (const auto& [key, row] : m.Row)
        if (!m.RowDeleted.count(key)) keys.insert(key);
      for (const auto& [key, row] : m.Stored) keys.insert(key);
      for (int key : keys) {
        const bool item = m.Row.count(key) && !m.RowDeleted.count(key);
        std::optional<TRow> expected;
        if (m.Stale.count(key)) {
          if (item) expected = RowShown(kind, key);
        } else {
          if (m.Stored.count(key)) expected = Shown(kind, m.Stored.at(key));
        }
        Sys::TObject* found = fresh->GetEntity(FStyle->TypeOf(kind), Sys::Variant(key));
        const std::optional<TRow> read = found ? std::optional<TRow>(FStyle->RowOf(kind, found)) : std::nullopt;
        if (read != expected)
          Diff << "a fresh context of the first connection reads " << label << " " << key << " as "
               << (read ? Show(*read) : std::string("none")) << ", model " << (expected ? Show(*expected) : "none")
               << (m.Stale.count(key) ? " (its row item)" : " (the database)") << "\n";
      }
    }
  }

  void CompareView(TView& V, std::ostringstream& Diff) {
    if (V.Open != V.Data->Active()) {
      Diff << V.Name << ": " << (V.Open ? "closed" : "open") << ", model: " << (V.Open ? "open" : "closed") << "\n";
      return;
    }
    if (!V.Open || !Browsing(V)) return;
    const TTable& t = TableOf(V.Kind);
    // The records from the first, each with its element. The controls are
    // off: a master walked this way moves no detail.
    V.Data->DisableControls();
    // Back to the record by its bookmark: after a collection was read again
    // a record's number may name another element until the next step.
    const Data::TBookmark shownRecord = V.Data->GetBookmark();
    std::vector<TRow> shown;
    for (V.Data->First(); !V.Data->Eof(); V.Data->Next()) {
      const TRow row = RecordRow(V);
      shown.push_back(row);
      Sys::TObject* element = V.Data->CurrentObject();
      if (!element) {
        Diff << V.Name << ": record " << Show(row) << " has no element\n";
      } else if (FStyle->RowOf(V.Kind, element) != row) {
        Diff << V.Name << ": record " << Show(row) << " shows element " << Show(FStyle->RowOf(V.Kind, element))
             << "\n";
      }
      if (V.Expression) {
        Data::TField* twice = F(V, u"Twice");
        const TValue& v = row.V[static_cast<std::size_t>(t.Twice)];
        double value = 0;
        if (const int* i = std::get_if<int>(&v)) value = *i;
        if (const double* d = std::get_if<double>(&v)) value = *d;
        const bool ok = std::holds_alternative<std::monostate>(v) ? twice->IsNull()
                                                                  : !twice->IsNull() && twice->AsFloat() == value * 2;
        if (!ok) Diff << V.Name << ": record " << Show(row) << " Twice " << twice->AsString().ToUtf8() << "\n";
      }
    }
    const int count = V.Data->RecordCount();
    // (An element that left a collection read again has no record to go
    // back to.)
    if (count > 0) V.Data->GotoBookmark(shownRecord);
    V.Data->EnableControls();
    std::sort(shown.begin(), shown.end(), [](const TRow& A, const TRow& B) { return A.Key() < B.Key(); });
    std::vector<TRow> expected;
    std::set<int> keys;
    if (V.Single) {
      if (V.SingleKey) keys.insert(*V.SingleKey);
    } else if (V.Viewed()) {
      keys = V.Filtered.Members;
    } else {
      TCollection& source = FPool[static_cast<std::size_t>(V.Source)].Model;
      Use(source);
      keys = source.Members;
    }
    for (int key : keys) {
      if (const TRow* row = ExpectedRow(V.Kind, key))
        expected.push_back(*row);
      else
        Diff << V.Name << ": the model lists " << key << ", which it does not know\n";
    }
    if (shown != expected) Diff << V.Name << " records: " << Show(shown) << "\n   model: " << Show(expected) << "\n";
    if (count != static_cast<int>(expected.size()))
      Diff << V.Name << ": record count " << count << ", model " << expected.size() << "\n";
  }

  // ------------------------------------------------------------ steps

  int PickView(const std::function<bool(const TView&)>& Fits) {
    std::vector<int> fit;
    for (std::size_t i = 0; i < FViews.size(); ++i)
      if (Fits(FViews[i])) fit.push_back(static_cast<int>(i));
    return fit.empty() ? -1 : FRandom.Pick(fit);
  }

  // Whether a step on view I may run while the open edit holds: it is
  // another data set, and not the master of an editing detail.
  bool Beside(const TView& V) { return Beside(static_cast<int>(&V - FViews.data())); }
  bool Beside(int I) {
    if (!FEdit) return true;
    if (FEdit->View == I) return false;
    const TView& editing = FViews[static_cast<std::size_t>(FEdit->View)];
    return editing.Master != I;
  }

  void Step() {
    if (FEdit) return StepDuringEdit();
    switch (FRandom.Below(39)) {
      case 0:
      case 1:
        return OpenOrClose();
      case 2:
        return SwitchSource();
      case 3:
        return ToggleFilter();
      case 4:
        return ToggleExpression();
      case 5:
      case 6:
        return Navigate();
      case 7:
      case 8:
      case 9:
        return Edit(true);
      case 10:
      case 11:
        return Insert(true);
      case 12:
      case 13:
        return Delete(-1);
      case 14:
        return Submit();
      case 15:
        return Reject();
      case 16:
        return ToggleSaveOnPost();
      case 17:
        return BadEditThenReject();
      case 18:
        return CancelElement(false);
      case 19:
        return LookUp();
      case 20:
        return PointSingle();
      case 21:
        return InsertIntoSingle();
      case 22:
        return Refresh();
      case 23:
        return OtherConnection();
      case 24:
        return RejectedInsertPosted();
      case 25:
        return EditBackToItsRow();
      case 26:
        return CascadeSave();
      case 27:
        return ReloadView();
      case 28:
        return ReloadElement();
      case 29:
        return ReloadOverPending();
      case 30:
        return ReloadCollection();
      case 31:
      case 32:
        return RereadGoneRow();
      case 34:
      case 35:
      case 36:
      case 37:
      case 38:
        return ThirdStep();
      default:
        return Navigate();
    }
  }

  // While an edit or an insert is open: it ends, or the context and the
  // other data sets act meanwhile.
  void StepDuringEdit() {
    if (FRandom.Chance(30)) {
      const int pick = FRandom.Below(10);
      return EndEdit(pick < 6 ? TEnd::Post : pick < 9 ? TEnd::Cancel : TEnd::Close);
    }
    switch (FRandom.Below(11)) {
      case 0:
        return LookUp();
      case 10:
        return ThirdStep();
      case 1:
        return Submit();
      case 2:
        return Reject();
      case 3:
        return CancelElement(FRandom.Chance(60));
      case 4:
      case 5:
        return DeleteBeside();
      case 6:
        return Navigate();
      case 7:
        return ToggleSaveOnPost();
      case 8:
        return Edit(false);
      default:
        return ToggleFilter();
    }
  }

  void OpenOrClose() {
    const int i = PickView([&](const TView& V) { return V.Closes && !V.Single && Beside(V); });
    if (i < 0) return;
    TView& v = FViews[static_cast<std::size_t>(i)];
    if (v.Open) {
      Note(v.Name + ": Close");
      v.Data->Close();
      v.Open = false;
      v.Filtered.Loaded = false;
    } else {
      Note(v.Name + ": Open");
      OpenView(i);
    }
  }

  void SwitchSource() {
    const int i = PickView([&](const TView& V) { return V.Switches && !V.Single && Beside(V); });
    if (i < 0) return;
    TView& v = FViews[static_cast<std::size_t>(i)];
    // A collection of the pool, or a new query (which reads its rows when
    // first used).
    std::vector<int> fit;
    for (std::size_t p = 0; p < FPool.size(); ++p)
      if (FPool[p].Model.Kind == v.Kind) fit.push_back(static_cast<int>(p));
    int index = FRandom.Pick(fit);
    if (FRandom.Chance(30)) {
      NewPooled(v.Kind, FPool[static_cast<std::size_t>(index)].Query);
      index = static_cast<int>(FPool.size()) - 1;
    }
    TPooled& p = FPool[static_cast<std::size_t>(index)];
    Note(v.Name + ": source #" + std::to_string(index) + " " +
         String(TableOf(v.Kind).Queries[static_cast<std::size_t>(p.Query)].Text).ToUtf8());
    const bool wasOpen = v.Open;
    v.Data->SetSourceCollection(p.Ref);
    // Another source closes the data set; it is opened again as it was.
    if (index != v.Source) v.Open = false;
    v.Source = index;
    if (wasOpen && !v.Data->Active()) {
      v.Data->Open();
      Opened(v);
    }
  }

  void ToggleFilter() {
    const int i = PickView([&](const TView& V) { return V.Switches && !V.Single && Beside(V); });
    if (i < 0) return;
    TView& v = FViews[static_cast<std::size_t>(i)];
    if (v.Filter >= 0) {
      Note(v.Name + ": Filtered off");
      v.Data->SetFiltered(false);
      v.Filter = -1;
    } else {
      const auto& filters = TableOf(v.Kind).Filters;
      const int index = FRandom.Below(static_cast<int>(filters.size()));
      Note(v.Name + ": Filter " + String(filters[static_cast<std::size_t>(index)].Text).ToUtf8());
      v.Data->SetFilterText(filters[static_cast<std::size_t>(index)].Text);
      v.Data->SetFiltered(true);
      v.Filter = index;
    }
    if (!v.Open) return;
    if (v.Viewed())
      FreshView(v);
    else
      Use(FPool[static_cast<std::size_t>(v.Source)].Model);
  }

  void ToggleExpression() {
    const int i = PickView([&](const TView& V) { return Beside(V); });
    if (i < 0) return;
    TView& v = FViews[static_cast<std::size_t>(i)];
    if (v.Single && !v.SingleKey) return;
    if (v.Expression) {
      Note(v.Name + ": ClearFieldExpressions");
      v.Data->ClearFieldExpressions();
      v.Expression = false;
    } else {
      const String text = TableOf(v.Kind).Twice == 0 ? u"Deptno * 2" : u"Sal * 2";
      Note(v.Name + ": AddFieldExpression Twice = " + text.ToUtf8());
      v.Data->AddFieldExpression(String(u"Twice"), text);
      v.Expression = true;
    }
    // The field rebuild closes and opens the data set.
    if (v.Open) Opened(v);
  }

  void Navigate() {
    const int i = PickView([&](const TView& V) { return V.Open && Beside(V); });
    if (i < 0) return;
    TView& v = FViews[static_cast<std::size_t>(i)];
    switch (FRandom.Below(5)) {
      case 0:
        Note(v.Name + ": First");
        v.Data->First();
        break;
      case 1:
        Note(v.Name + ": Last");
        v.Data->Last();
        break;
      case 2:
        Note(v.Name + ": Next");
        v.Data->Next();
        break;
      case 3:
        Note(v.Name + ": Prior");
        v.Data->Prior();
        break;
      default: {
        const int by = FRandom.Below(5) - 2;
        Note(v.Name + ": MoveBy " + std::to_string(by));
        v.Data->MoveBy(by);
      }
    }
  }

  // The key of the record a view shows.
  std::optional<int> CurrentKey(TView& V) {
    if (!V.Open || V.Data->RecordCount() == 0 || (V.Data->Eof() && V.Data->Bof())) return std::nullopt;
    return F(V, TableOf(V.Kind).Columns[0].Name)->AsInteger();
  }

  // Puts the view on the record of Key; false when it shows none.
  bool Locate(TView& V, int Key) {
    if (!V.Open || !Browsing(V)) return false;
    const char16_t* key = TableOf(V.Kind).Columns[0].Name;
    for (V.Data->First(); !V.Data->Eof(); V.Data->Next())
      if (F(V, key)->AsInteger() == Key) return true;
    return false;
  }

  void WriteFields(TView& V, const TRow& Row, const std::vector<bool>& Changed) {
    const TTable& t = TableOf(V.Kind);
    for (std::size_t c = 0; c < t.Columns.size(); ++c) {
      if (!Changed[c]) continue;
      Data::TField* f = F(V, t.Columns[c].Name);
      const TValue& value = Row.V[c];
      // An empty text is a NULL the members show as ''.
      if (std::holds_alternative<std::monostate>(value) || (t.Columns[c].Type == TType::Text && Row.Text(c).empty()))
        f->Clear();
      else if (const int* i = std::get_if<int>(&value))
        f->SetAsInteger(*i);
      else if (const double* d = std::get_if<double>(&value))
        f->SetAsFloat(*d);
      else
        f->SetAsString(String::FromUtf8(std::get<std::string>(value)));
    }
  }

  // Whether a save of Row, the element of Key's change, is refused because
  // another connection deleted its row: an update that matches no row. A
  // plain object equal to the row the context knows has no change to store.
  bool RowGone(TKind Kind, int Key, const TRow& Row) {
    TTableModel& m = M(Kind);
    if (m.New.count(Key) || m.Stored.count(Key) || !m.Known.count(Key)) return false;
    return !FStyle->PlainObjects() || Row != KnownShown(Kind, Key);
  }

  // Whether the database refuses Row's employee: it names a department it
  // does not hold.
  bool MissingDepartment(TKind Kind, const TRow& Row) {
    if (Kind != TKind::Emp) return false;
    const std::optional<int> deptno = Row.Int(EmpDeptno);
    return deptno && !FDepts.Stored.count(*deptno);
  }

  // Fields chosen to change in Before (one at least), a missing department
  // among them when Bad.
  TRow Changes(TKind Kind, const TRow& Before, bool Bad, std::vector<bool>& Changed) {
    const TTable& t = TableOf(Kind);
    TRow row = Before;
    Changed.assign(t.Columns.size(), false);
    for (std::size_t c = 1; c < t.Columns.size(); ++c)
      if (FRandom.Chance(45)) {
        row.V[c] = FRandom.Pick(t.Columns[c].Choices);
        Changed[c] = true;
      }
    if (Bad) {
      row.V[EmpDeptno] = MissingDeptno;
      Changed[EmpDeptno] = true;
    }
    if (row == Before) {
      const auto& choices = t.Columns[1].Choices;
      for (const TValue& v : choices)
        if (v != Before.V[1]) {
          row.V[1] = v;
          break;
        }
      Changed[1] = true;
    }
    return row;
  }

  // An edit of the record a view shows (view Index, else any): posted or
  // cancelled at once, or, when Open allows, left open for the steps that
  // follow.
  void Edit(bool MayStayOpen, int Index = -1) {
    const int i = Index >= 0 ? Index : PickView([&](const TView& V) { return V.Open && Beside(V); });
    if (i < 0) return;
    TView& v = FViews[static_cast<std::size_t>(i)];
    const std::optional<int> key = CurrentKey(v);
    if (!key) return;
    // Another data set's edit meanwhile leaves the element being edited alone.
    if (FEdit && FViews[static_cast<std::size_t>(FEdit->View)].Kind == v.Kind && FEdit->Key == *key) return;
    TTableModel& m = M(v.Kind);
    if (!m.Held.count(*key)) return EditDeleted(v, *key);
    const bool bad = v.Kind == TKind::Emp && FSaveOnPost && FRandom.Chance(10);
    std::vector<bool> changed;
    const TRow row = Changes(v.Kind, m.Held.at(*key), bad, changed);
    BeginEdit(i, *key, row, changed, MayStayOpen && FRandom.Chance(40));
  }

  // Edits the record of Key that view I shows: writes Row's Changed
  // fields, then leaves the edit open (Stays) or posts or cancels it.
  void BeginEdit(int I, int Key, const TRow& Row, const std::vector<bool>& Changed, bool Stays) {
    TView& v = FViews[static_cast<std::size_t>(I)];
    TTableModel& m = M(v.Kind);
    TOpenEdit e;
    e.View = I;
    e.Key = Key;
    e.Before = m.Held.at(Key);
    e.WasModified = m.Modified.count(Key) != 0;
    e.ThroughContext = !m.New.count(Key) && !(FStyle->PlainObjects() ? ChangedLocally(v.Kind, Key) : e.WasModified);
    e.Row = Row;
    e.Changed = Changed;
    Note(v.Name + ": Edit " + Show(e.Before) + " -> " + Show(e.Row) + (Stays ? " (stays open)" : ""));
    v.Data->Edit();
    WriteFields(v, e.Row, e.Changed);
    // The fields go into the element as they are set.
    m.Held[Key] = e.Row;
    m.Modified.insert(Key);
    if (Stays) {
      FEdit = e;
      return;
    }
    FinishEdit(e, FRandom.Chance(20) ? TEnd::Cancel : TEnd::Post);
  }

  // An edit of an element whose deletion is pending (or done) that a data
  // set still shows: refused before anything is stored, and the element
  // keeps its values.
  void EditDeleted(TView& V, int Key) {
    TTableModel& m = M(V.Kind);
    const bool pending = m.Deleted.count(Key) != 0;
    const TRow* before = ExpectedRow(V.Kind, Key);
    if (!before) return Fault(V.Name + " shows " + std::to_string(Key) + ", which the model does not know");
    std::vector<bool> changed;
    const TRow row = Changes(V.Kind, *before, false, changed);
    Note(V.Name + ": Edit " + Show(*before) + " -> " + Show(row) + " (" + (pending ? "pending " : "") +
         "deleted), Post");
    String message;
    try {
      V.Data->Edit();
      WriteFields(V, row, changed);
      V.Data->Post();
    } catch (const Sys::Exception& e) {
      message = e.Message();
    }
    if (V.Data->State() != Data::TDataSetState::dsBrowse) V.Data->Cancel();
    Note("  refused: " + message.ToUtf8());
    if (message.IsEmpty())
      Fault("the edit of a deleted " + std::string(Label(V.Kind)) + " was taken");
    else if (!Contains(message, SDeletedCantBeModified) && (pending || !Contains(message, SAlwaysDeleted)))
      Fault("the edit of a deleted " + std::string(Label(V.Kind)) + " was refused with: " + message.ToUtf8());
  }

  // Marks the key changed as a post of Row leaves it: stored at once, or
  // pending in the context.
  void Posted(TView& V, const TRow& Row, bool IsNew) {
    TTableModel& m = M(V.Kind);
    const int key = Row.Key();
    m.Held[key] = Row;
    if (FSaveOnPost) {
      const bool found = m.Found.count(key) != 0;
      m.Settle(key);
      m.New.erase(key);
      if (IsNew) {
        m.Stored[key] = Written(V.Kind, Row);
        m.Known[key] = Written(V.Kind, Row);
        RowInserted(V.Kind, Written(V.Kind, Row));
        HearAttached(V.Kind, key);
      } else {
        StoreUpdate(V.Kind, key, found);
      }
    } else {
      m.Modified.insert(key);
    }
    // The data set lets its view's element go when it no longer passes.
    if (V.Viewed() && !PassesFullFilter(V, Row)) V.Filtered.Members.erase(key);
  }

  // The open edit or insert ends.
  void EndEdit(TEnd End) {
    TOpenEdit e = *FEdit;
    FEdit.reset();
    FinishEdit(e, End);
  }

  void FinishEdit(TOpenEdit& e, TEnd End) {
    TView& v = FViews[static_cast<std::size_t>(e.View)];
    // The master stays open.
    if (End == TEnd::Close && !v.Closes) End = TEnd::Cancel;
    if (e.Insert) return EndInsert(e, End);
    TTableModel& m = M(v.Kind);
    const char* endName = End == TEnd::Post ? "Post" : End == TEnd::Cancel ? "Cancel" : "Close";
    Note(v.Name + ": " + endName + " the edit of " + std::to_string(e.Key) +
         (e.Deleted ? " (deleted meanwhile)" : e.Settled ? " (settled meanwhile)" : ""));
    if (End == TEnd::Post) {
      if (e.Deleted) return PostRefused(v, "the element was deleted meanwhile");
      // After a settle the post writes the fields changed in the edit into
      // the element again.
      TRow posted = e.Row;
      if (e.Settled) {
        posted = e.SettledRow;
        for (std::size_t c = 0; c < e.Changed.size(); ++c)
          if (e.Changed[c]) posted.V[c] = e.Row.V[c];
      }
      const bool gone = FSaveOnPost && RowGone(v.Kind, e.Key, posted);
      // A plain object equal to the row its context knows stores nothing.
      const bool savesNothing = FStyle->PlainObjects() && !m.New.count(e.Key) && m.Known.count(e.Key) &&
                                posted == KnownShown(v.Kind, e.Key);
      const bool refused = (FSaveOnPost && !savesNothing && MissingDepartment(v.Kind, posted)) || gone;
      try {
        v.Data->Post();
      } catch (const Sys::Exception& x) {
        Note("  refused: " + x.Message().ToUtf8());
        if (!refused) throw;
        if (!Contains(x.Message(), gone ? SRowGone : SForeignKey))
          Fault("the post was refused with: " + x.Message().ToUtf8());
        // The refused save compared the element as posted: a plain object
        // found changed stays marked.
        if (FSaveOnPost) {
          m.Held[e.Key] = posted;
          Compared(v.Kind, e.Key);
        }
        v.Data->Cancel();
        if (e.Settled && FSaveOnPost) {
          // The refused save left what the post wrote pending over an
          // element the context had settled: the cancel settles it again
          // through the context, which reads its row item (another context
          // of the connection may have stored a change of it since).
          ReadRowItem(v.Kind, e.Key);
          m.Settle(e.Key);
          return;
        }
        Cancelled(e);
        return;
      }
      if (refused) Fault("a post naming a missing department was taken");
      Posted(v, posted, m.New.count(e.Key) != 0);
      return;
    }
    if (End == TEnd::Cancel) {
      v.Data->Cancel();
    } else {
      v.Data->Close();
      v.Open = false;
      v.Filtered.Loaded = false;
    }
    Cancelled(e);
  }

  // A cancelled edit: the element has its values back, unless the context
  // settled or deleted it meanwhile, which the cancel leaves as it is.
  void Cancelled(const TOpenEdit& E) {
    TTableModel& m = M(FViews[static_cast<std::size_t>(E.View)].Kind);
    if (E.Deleted) return;
    if (E.Settled) {
      m.Held[E.Key] = E.SettledRow;
      if (m.Known.count(E.Key) && KnownShown(FViews[static_cast<std::size_t>(E.View)].Kind, E.Key) == E.SettledRow)
        m.Settle(E.Key);
      return;
    }
    // Through the context the cancel settles the element, which reads its
    // row item (another context of the connection may have stored a
    // change of it since the edit began); else the data set gives back
    // the values the edit began with, and whatever was pending stays so.
    if (E.ThroughContext) {
      ReadRowItem(FViews[static_cast<std::size_t>(E.View)].Kind, E.Key);
      m.Settle(E.Key);
      return;
    }
    m.Held[E.Key] = E.Before;
  }

  // A post refused because the context deleted the element: nothing is
  // stored, and the cancel ends the edit without raising.
  void PostRefused(TView& V, const std::string& Why) {
    String message;
    try {
      V.Data->Post();
    } catch (const Sys::Exception& x) {
      message = x.Message();
    }
    Note("  refused: " + message.ToUtf8());
    if (message.IsEmpty())
      Fault("a post was taken though " + Why);
    else if (!Contains(message, SDeletedCantBeModified) && !Contains(message, SAlwaysDeleted))
      Fault("a post was refused with: " + message.ToUtf8());
    if (V.Data->State() == Data::TDataSetState::dsBrowse) return Fault("the refused post ended the edit");
    V.Data->Cancel();
  }

  void Insert(bool MayStayOpen, bool Refused = false) {
    const int i = PickView([&](const TView& V) {
      return V.Open && V.Kind == TKind::Emp && !V.Single && Beside(V);
    });
    if (i < 0) return;
    TView& v = FViews[static_cast<std::size_t>(i)];
    TTableModel& m = M(TKind::Emp);
    TOpenEdit e;
    e.View = i;
    e.Insert = true;
    const bool duplicate = !Refused && !m.Held.empty() && FRandom.Chance(12);
    if (duplicate) {
      std::vector<int> keys;
      for (const auto& [key, row] : m.Held) keys.push_back(key);
      e.Key = FRandom.Pick(keys);
    } else {
      e.Key = FNextEmpno++;
    }
    const bool bad = Refused || (!duplicate && FSaveOnPost && FRandom.Chance(12));
    const TTable& t = TableOf(TKind::Emp);
    e.Row.V = {TValue(e.Key), FRandom.Pick(t.Columns[1].Choices), FRandom.Pick(t.Columns[2].Choices), TValue()};
    e.Changed.assign(t.Columns.size(), true);
    // A detail's new record takes its master's key.
    if (v.Master >= 0 && !bad) {
      if (v.MasterKey) e.Row.V[EmpDeptno] = *v.MasterKey;
      e.Changed[EmpDeptno] = false;
    } else {
      e.Row.V[EmpDeptno] = bad ? TValue(MissingDeptno) : FRandom.Pick(t.Columns[EmpDeptno].Choices);
    }
    const bool append = FRandom.Chance(50);
    const bool stays = MayStayOpen && !duplicate && FRandom.Chance(35);
    Note(v.Name + ": " + (append ? "Append " : "Insert ") + Show(e.Row) + (stays ? " (stays open)" : ""));
    if (append)
      v.Data->Append();
    else
      v.Data->Insert();
    WriteFields(v, e.Row, e.Changed);
    if (stays) {
      FEdit = e;
      return;
    }
    FinishEdit(e, !Refused && FRandom.Chance(15) ? TEnd::Cancel : TEnd::Post);
  }

  void EndInsert(TOpenEdit& E, TEnd End) {
    TView& v = FViews[static_cast<std::size_t>(E.View)];
    TTableModel& m = M(TKind::Emp);
    const int key = E.Key;
    const char* endName = End == TEnd::Post ? "Post" : End == TEnd::Cancel ? "Cancel" : "Close";
    Note(v.Name + ": " + endName + " the insert of " + std::to_string(key) +
         (E.Deleted ? " (deleted meanwhile)" : E.Attached ? " (held by the context)" : ""));
    if (End != TEnd::Post) {
      if (End == TEnd::Cancel) {
        v.Data->Cancel();
      } else {
        v.Data->Close();
        v.Open = false;
        v.Filtered.Loaded = false;
      }
      // The context's cancel rejects the element it holds.
      if (E.Attached && !E.Deleted && m.New.count(key)) Rejected(TKind::Emp, key);
      return;
    }
    if (E.Deleted) return PostRefused(v, "the element was deleted meanwhile");
    const bool holds = m.Held.count(key) || m.Deleted.count(key);
    // A key names the row the database holds under it: the element of a
    // row the connection knows is gone gives way to the new one as it is
    // attached, settled as gone.
    const bool givesWay = !E.Attached && holds && m.RowDeleted.count(key) && !m.New.count(key) &&
                          !m.DeletedNew.count(key);
    const bool duplicate = !E.Attached && holds && !givesWay;
    const auto settleOld = [&] {
      if (!givesWay) return;
      Note("  (the element of the gone row " + std::to_string(key) + " gave way)");
      m.Deleted.erase(key);
      m.DeletedNew.erase(key);
      m.Settle(key);
      m.Held.erase(key);
      m.Known.erase(key);
      HearDeleted(TKind::Emp, key);
    };
    const bool refused = duplicate || (FSaveOnPost && MissingDepartment(TKind::Emp, E.Row));
    TCollection& source = FPool[static_cast<std::size_t>(v.Source)].Model;
    // The post puts the new element into the source.
    Use(source);
    try {
      v.Data->Post();
    } catch (const Sys::Exception& x) {
      Note("  refused: " + x.Message().ToUtf8());
      if (!refused) throw;
      if (duplicate) {
        v.Data->Cancel();
        return;
      }
      if (!Contains(x.Message(), SForeignKey)) Fault("the insert was refused with: " + x.Message().ToUtf8());
      if (v.Data->State() != Data::TDataSetState::dsInsert) return Fault("the refused insert ended");
      // A save refused after the attach leaves the element with the
      // context, new; the data set's own collections let it go again.
      if (!E.Attached) {
        settleOld();
        m.Held[key] = E.Row;
        m.New.insert(key);
        m.Modified.insert(key);
        HearAttached(TKind::Emp, key);
        E.Attached = true;
      }
      source.Members.erase(key);
      v.Filtered.Members.erase(key);
      if (!FEdit && (FKeepRefusedInsert || FRandom.Chance(50))) {
        FEdit = E;
        Note("  (the insert stays open)");
        return;
      }
      v.Data->Cancel();
      Rejected(TKind::Emp, key);
      return;
    }
    if (refused) Fault("the insert was taken" + std::string(duplicate ? " with a duplicate key" : ""));
    settleOld();
    source.Members.insert(key);
    if (v.Viewed() && PassesFullFilter(v, E.Row)) v.Filtered.Members.insert(key);
    m.Held[key] = E.Row;
    m.New.insert(key);
    m.Modified.insert(key);
    if (!E.Attached) HearAttached(TKind::Emp, key);
    if (FSaveOnPost) {
      m.Stored[key] = Written(TKind::Emp, E.Row);
      m.Known[key] = Written(TKind::Emp, E.Row);
      RowInserted(TKind::Emp, Written(TKind::Emp, E.Row));
      m.New.erase(key);
      m.Settle(key);
      HearAttached(TKind::Emp, key);
    }
  }

  // A new element the context rejects is deleted, and every collection
  // lets it go.
  void Rejected(TKind Kind, int Key) {
    TTableModel& m = M(Kind);
    m.Held.erase(Key);
    m.New.erase(Key);
    m.Settle(Key);
    HearDeleted(Kind, Key);
  }

  // Whether the database refuses to delete department Key: an employee row
  // names it.
  bool DepartmentInUse(int Key, bool Held) {
    for (const auto& [empno, row] : Held ? FEmps.Held : FEmps.Stored)
      if (row.Int(EmpDeptno) == Key) return true;
    return false;
  }

  // A delete of the record the view shows (any view when Index is -1).
  void Delete(int Index) {
    const int i = Index >= 0 ? Index : PickView([&](const TView& V) {
      return V.Open && Beside(V);
    });
    if (i < 0) return;
    TView& v = FViews[static_cast<std::size_t>(i)];
    const std::optional<int> key = CurrentKey(v);
    if (!key) return;
    TTableModel& m = M(v.Kind);
    const bool live = m.Held.count(*key) != 0;
    // What the delete meets: an element deleted already; a department that
    // employees name (the context itself refuses it when it knows the
    // association and sees the employees, else the database when the
    // deletion is saved).
    TOutcome outcome = TOutcome::Taken;
    if (!live) {
      outcome = TOutcome::Refused;
    } else if (v.Kind == TKind::Dept) {
      const bool stored = DepartmentInUse(*key, false), held = DepartmentInUse(*key, true);
      if (FStyle->KnowsAssociation() && (stored || held))
        outcome = FSaveOnPost && stored ? TOutcome::Refused : TOutcome::Either;
      else if (FSaveOnPost && stored)
        outcome = TOutcome::Refused;
    }
    Note(v.Name + ": Delete " + std::to_string(*key) + (live ? "" : " (deleted already)") +
         (outcome == TOutcome::Refused ? " (refused)" : outcome == TOutcome::Either ? " (may be refused)" : ""));
    if (!v.Single) Use(FPool[static_cast<std::size_t>(v.Source)].Model);
    String message;
    try {
      v.Data->Delete();
    } catch (const Sys::Exception& x) {
      message = x.Message();
      if (message.IsEmpty()) message = u"(no message)";
    }
    if (!message.IsEmpty()) {
      Note("  refused: " + message.ToUtf8());
      if (outcome == TOutcome::Taken) return Fault("the delete was refused: " + message.ToUtf8());
      if (!live ? !Contains(message, SAlwaysDeleted)
                : !Contains(message, SForeignKey) && !Contains(message, SCannotBeDeleted))
        Fault("the delete was refused with: " + message.ToUtf8());
      // A refusal loses nothing: the element is as it was, in every data
      // set that showed it.
      return;
    }
    if (outcome == TOutcome::Refused) return Fault("the delete was taken");
    Deleted(v, *key);
  }

  // The model after a delete through view V was taken.
  void Deleted(TView& V, int Key) {
    TTableModel& m = M(V.Kind);
    if (!V.Single) {
      FPool[static_cast<std::size_t>(V.Source)].Model.Members.erase(Key);
      V.Filtered.Members.erase(Key);
    }
    const TRow row = m.Held.at(Key);
    const bool isNew = m.New.count(Key) != 0;
    m.Held.erase(Key);
    m.New.erase(Key);
    m.Settle(Key);
    if (FEdit && FViews[static_cast<std::size_t>(FEdit->View)].Kind == V.Kind && FEdit->Key == Key)
      FEdit->Deleted = true;
    if (FSaveOnPost) {
      m.Stored.erase(Key);
      m.Known.erase(Key);
      RowGoneFromItem(V.Kind, Key);
      HearDeleted(V.Kind, Key);
    } else {
      m.Deleted[Key] = row;
      if (isNew) m.DeletedNew.insert(Key);
    }
  }

  // A delete through another data set while an edit is open, of the
  // element being edited when one shows it.
  void DeleteBeside() {
    const TKind kind = FViews[static_cast<std::size_t>(FEdit->View)].Kind;
    const int key = FEdit->Key;
    if (!FEdit->Insert || FEdit->Attached) {
      for (std::size_t i = 0; i < FViews.size(); ++i) {
        TView& v = FViews[i];
        if (v.Kind != kind || !Beside(static_cast<int>(i)) || !v.Open) continue;
        // A department that employees name stays out: its refused delete
        // would meet the open edit.
        if (kind == TKind::Dept && (DepartmentInUse(key, false) || DepartmentInUse(key, true))) break;
        if (!M(kind).Held.count(key)) break;
        v.Data->DisableControls();
        const bool found = Locate(v, key);
        v.Data->EnableControls();
        if (found) return Delete(static_cast<int>(i));
      }
    }
    const int i = PickView([&](const TView& V) { return V.Open && Beside(V); });
    if (i < 0) return;
    TView& v = FViews[static_cast<std::size_t>(i)];
    const std::optional<int> current = CurrentKey(v);
    // A department in use while a detail edits would move its master.
    if (!current || (v.Kind == TKind::Dept && FViews[static_cast<std::size_t>(FEdit->View)].Master >= 0)) return;
    if (v.Kind == kind && *current == key && kind == TKind::Dept) return;
    Delete(i);
  }

  // ---------------------------------------------------- the context

  // Whether a submit is refused: an employee it stores names a department
  // the database does not hold (or one whose deletion it stores), or a
  // deletion of a department that stored employees still name (the
  // deletions go first; whether those employees' own deletions come before
  // it is not fixed).
  TOutcome SubmitOutcome() {
    TOutcome outcome = TOutcome::Taken;
    for (TKind kind : {TKind::Dept, TKind::Emp})
      for (int key : M(kind).Modified)
        if (M(kind).Held.count(key) && RowGone(kind, key, M(kind).Held.at(key))) return TOutcome::Refused;
    for (const auto& [key, row] : FEmps.Held)
      if (HasValuesToStore(TKind::Emp, key) && row.Int(EmpDeptno) &&
          !FDepts.Held.count(*row.Int(EmpDeptno)))
        return TOutcome::Refused;
    for (const auto& [deptno, row] : FDepts.Deleted)
      for (const auto& [empno, emp] : FEmps.Stored)
        if (emp.Int(EmpDeptno) == deptno) {
          if (!FEmps.Deleted.count(empno)) return TOutcome::Refused;
          outcome = TOutcome::Either;
        }
    return outcome;
  }

  void Submit() {
    const TOutcome outcome = SubmitOutcome();
    Note(std::string("SubmitChanges") +
         (outcome == TOutcome::Refused ? " (refused)" : outcome == TOutcome::Either ? " (may be refused)" : ""));
    String message;
    int editSettles = -1;
    if (FEdit) {
      TCachedItem* item = nullptr;
      ElementOf(FViews[static_cast<std::size_t>(FEdit->View)].Kind, FEdit->Key, &item);
      if (item) editSettles = item->SettleCount();
    }
    try {
      FCtx->SubmitChanges();
    } catch (const Sys::Exception& x) {
      message = x.Message();
      if (message.IsEmpty()) message = u"(no message)";
    }
    if (message.IsEmpty()) {
      if (outcome == TOutcome::Refused) Fault("the submit was taken");
      for (TKind kind : {TKind::Dept, TKind::Emp}) {
        TTableModel& m = M(kind);
        for (const auto& [key, row] : std::map<int, TRow>(m.Deleted)) StoredDelete(kind, key);
        for (int key : std::set<int>(m.New)) StoredInsert(kind, key);
        for (int key : std::set<int>(m.Modified)) StoredUpdate(kind, key);
      }
      return;
    }
    Note("  refused: " + message.ToUtf8());
    if (outcome == TOutcome::Taken) return Fault("the submit was refused: " + message.ToUtf8());
    if (!Contains(message, SForeignKey) && !Contains(message, SCannotBeDeleted) && !Contains(message, SRowGone) &&
        !(FStyle->KnowsAssociation() && Contains(message, SReferenceMissing)))
      Fault("the submit was refused with: " + message.ToUtf8());
    // The items before the refused one are stored, the rest stay pending:
    // which are which is read back from the database, each one either.
    for (TKind kind : {TKind::Dept, TKind::Emp}) {
      TTableModel& m = M(kind);
      std::map<int, TRow> rows;
      for (const TRow& r : DatabaseRows(kind)) rows[r.Key()] = r;
      for (const auto& [key, row] : std::map<int, TRow>(m.Deleted)) {
        TCachedItem* item = nullptr;
        ElementOf(kind, key, &item);
        // An element never stored, or whose row another connection deleted
        // before, says it itself.
        const bool stored = m.DeletedNew.count(key) || !m.Stored.count(key)
                                ? item && item->UpdateState() != TUpdateState::usModified
                                : !rows.count(key);
        if (stored) StoredDelete(kind, key);
      }
      for (int key : std::set<int>(m.New))
        if (rows.count(key)) {
          if (rows.at(key) != Written(kind, m.Held.at(key)))
            Fault(std::string(Label(kind)) + " " + std::to_string(key) + " stored as " + ShowStored(rows.at(key)) +
                  ", model " + ShowStored(Written(kind, m.Held.at(key))));
          StoredInsert(kind, key);
        }
      for (int key : std::set<int>(m.Modified)) {
        TCachedItem* item = nullptr;
        ElementOf(kind, key, &item);
        const bool edited = FEdit && FViews[static_cast<std::size_t>(FEdit->View)].Kind == kind && FEdit->Key == key;
        // A plain object equal to the row its context knows has nothing to
        // store (also when another connection deleted the row). Found
        // changed, it is settled only if the submit reached it before the
        // refusal; else a submit that reached it settled it, which matters
        // to an edit open over it.
        if (FStyle->PlainObjects() && m.Known.count(key) && m.Held.at(key) == KnownShown(kind, key)) {
          if (m.Found.count(key) ? !StillPending(item)
                                 : !edited || (item && item->SettleCount() != editSettles))
            StoredUpdate(kind, key);
          continue;
        }
        if (!rows.count(key) || !m.Stored.count(key)) continue;
        const bool leaves = UpdateLeaves(kind, key, rows.at(key));
        if (leaves && rows.at(key) != m.Stored.at(key)) {
          StoredUpdate(kind, key);
        } else if (leaves) {
          // Nothing to tell apart: the element's own state says.
          if (item && !StillPending(item)) StoredUpdate(kind, key);
        } else if (rows.at(key) != m.Stored.at(key)) {
          Fault(std::string(Label(kind)) + " " + std::to_string(key) + " stored as " + ShowStored(rows.at(key)) +
                ", model " + ShowStored(m.Stored.at(key)) + " (not stored) or " +
                ShowStored(ExpectedUpdate(kind, key)));
        }
      }
      // The submit compared the plain objects it reached: the one the
      // database refused stays marked.
      if (FStyle->PlainObjects())
        for (int key : m.Modified) {
          TCachedItem* item = nullptr;
          ElementOf(kind, key, &item);
          if (item && item->UpdateState() == TUpdateState::usModified) m.Found.insert(key);
        }
    }
  }

  // Whether the context still holds Item's change after a refused submit:
  // its item is marked modified or, a plain object that the submit did not
  // reach, its members differ from its row.
  bool StillPending(TCachedItem* Item) {
    if (!FStyle->PlainObjects()) return Item->UpdateState() == TUpdateState::usModified;
    return FCtx->GetCacheManager()->CheckModified(Item);
  }

  void StoredDelete(TKind Kind, int Key) {
    TTableModel& m = M(Kind);
    m.Deleted.erase(Key);
    m.DeletedNew.erase(Key);
    m.Stored.erase(Key);
    m.Known.erase(Key);
    RowGoneFromItem(Kind, Key);
    HearDeleted(Kind, Key);
  }
  void StoredInsert(TKind Kind, int Key) {
    TTableModel& m = M(Kind);
    m.Stored[Key] = Written(Kind, m.Held.at(Key));
    m.Known[Key] = Written(Kind, m.Held.at(Key));
    RowInserted(Kind, Written(Kind, m.Held.at(Key)));
    m.New.erase(Key);
    m.Settle(Key);
    HearAttached(Kind, Key);
    SettledOpenEdit(Kind, Key);
  }
  void StoredUpdate(TKind Kind, int Key) {
    const bool found = M(Kind).Found.count(Key) != 0;
    M(Kind).Settle(Key);
    StoreUpdate(Kind, Key, found);
    SettledOpenEdit(Kind, Key);
  }

  // Whether Row is what a stored update of Key leaves in the database: the
  // columns the element changed since the context knew its row (judged in
  // its members' view) have its values as written; the others keep the
  // database's value, or have the known one written again where the
  // members hold it (another connection may have changed them meanwhile).
  // A NULL the members show as '' is no change, and stays NULL.
  bool UpdateLeaves(TKind Kind, int Key, const TRow& Row) {
    TTableModel& m = M(Kind);
    const TRow& held = m.Held.at(Key);
    const TRow written = Written(Kind, held);
    const TRow shownKnown = KnownShown(Kind, Key);
    const TRow& known = m.Known.at(Key);
    const TRow& before = m.Stored.at(Key);
    for (std::size_t c = 0; c < Row.V.size(); ++c) {
      if (held.V[c] != shownKnown.V[c]) {
        if (Row.V[c] != written.V[c]) return false;
      } else if (Row.V[c] != before.V[c] && (Row.V[c] != written.V[c] || written.V[c] != known.V[c])) {
        return false;
      }
    }
    return true;
  }

  // The row UpdateLeaves looks for, as the database holds it: the changed
  // columns as written, the others as the database held them (a column
  // the members hold as known may also have the known value written
  // again).
  TRow ExpectedUpdate(TKind Kind, int Key) {
    TTableModel& m = M(Kind);
    const TRow& held = m.Held.at(Key);
    const TRow written = Written(Kind, held);
    const TRow shownKnown = KnownShown(Kind, Key);
    TRow row = m.Stored.count(Key) ? m.Stored.at(Key) : written;
    for (std::size_t c = 0; c < row.V.size(); ++c)
      if (held.V[c] != shownKnown.V[c]) row.V[c] = written.V[c];
    return row;
  }

  // What a stored update of Key leaves in the first connection's row item:
  // the columns the update wrote take the element's values (as written),
  // the others keep the row item's, whatever the element holds of them.
  // Held: the element's values; Known: the row it read or stored last (the
  // columns that differ are its changes); Assigned: the columns written
  // into an entity since it was settled, where the model knows them;
  // Before and After: the database's row around the update.
  void RowTakesUpdate(TKind Kind, int Key, const TRow& Held, const TRow& Known,
                      const std::set<std::size_t>* Assigned, const TRow& Before, const TRow& After) {
    TTableModel& m = M(Kind);
    auto it = m.Row.find(Key);
    if (it == m.Row.end())
      return Fault(std::string(Label(Kind)) + " " + std::to_string(Key) + " was stored without a row item");
    TRow& row = it->second;
    const TRow written = Written(Kind, Held);
    const TRow shownKnown = Shown(Kind, Known);
    std::optional<TRow> seen;
    for (std::size_t c = 1; c < row.V.size(); ++c) {
      if (Held.V[c] != shownKnown.V[c]) {
        row.V[c] = written.V[c];
        continue;
      }
      // A plain object writes the members that differ from the row it read.
      if (FStyle->PlainObjects()) continue;
      if (Assigned) {
        if (Assigned->count(c)) row.V[c] = written.V[c];
        continue;
      }
      // An entity's attribute written with the value it read is written
      // again; the database tells which were, unless it held that value
      // already (another connection wrote it there since the row item read
      // the row): then the row item itself tells, either being lawful.
      if (row.V[c] == written.V[c] || After.V[c] != written.V[c]) continue;
      if (Before.V[c] != After.V[c]) {
        row.V[c] = written.V[c];
        continue;
      }
      if (!seen) seen = RowItemValues(Kind, Key);
      if (!seen)
        return Fault("the row item of " + std::string(Label(Kind)) + " " + std::to_string(Key) + " is not found");
      const TValue shown = Shown(Kind, *seen).V[c];
      if (shown == Shown(Kind, written).V[c])
        row.V[c] = written.V[c];
      else if (shown != Shown(Kind, row).V[c])
        Fault("the row item of " + std::string(Label(Kind)) + " " + std::to_string(Key) + " holds " + Show(shown) +
              " in column " + std::to_string(c) + " after an update, model " + Show(row.V[c]) + " or " +
              Show(written.V[c]));
    }
  }

  // The row items of the first connection's database context, each with
  // its values (in the database's view) and whether it is live.
  std::vector<std::pair<TRow, bool>> RowItems(TKind Kind) {
    const TTable& t = TableOf(Kind);
    TMetaType* type = FStyle->TypeOf(Kind);
    std::vector<int> index;
    for (const TColumn& c : t.Columns) index.push_back(type->MetaAttributes()->Get(c.Name)->Index());
    std::vector<std::pair<TRow, bool>> rows;
    TCustomCache* cache = FCtx->GetDBContext()->GetCacheManager()->LockCache(type);
    for (int i = 0; i < cache->Count(); ++i) {
      TCachedItem* item = cache->Items(i);
      TEntity* e = item->AsEntity();
      if (!e) continue;
      TRow row;
      for (std::size_t k = 0; k < t.Columns.size(); ++k) {
        const TColumn& c = t.Columns[k];
        TEntityAttribute* a = e->Attributes()->Items(index[k]);
        TValue& value = row.V.emplace_back();
        if (a->IsNull()) continue;
        if (c.Type == TType::Int)
          value = static_cast<int>(a->AsInteger());
        else if (c.Type == TType::Float)
          value = static_cast<double>(a->AsDouble());
        else
          value = a->AsString().ToUtf8();
      }
      rows.emplace_back(std::move(row), item->IsLive());
    }
    cache->Unlock();
    return rows;
  }

  // The values of Key's row item (the live one, else the last one marked
  // deleted); nothing when the connection has none.
  std::optional<TRow> RowItemValues(TKind Kind, int Key) {
    std::optional<TRow> found;
    for (auto& [row, live] : RowItems(Kind)) {
      if (row.Int(0) != Key) continue;
      found = row;
      if (live) break;
    }
    return found;
  }

  // The model after the context stored the element of Key's change: the
  // row read back. A plain object whose members equal the row its context
  // knows has nothing to store; unless the context found it changed
  // before (Found), it has no change and no collection is told. A stored
  // change takes the element into the collections whose condition it
  // satisfies or lets it go.
  void StoreUpdate(TKind Kind, int Key, bool Found) {
    TTableModel& m = M(Kind);
    if (FStyle->PlainObjects() && m.Held.at(Key) == KnownShown(Kind, Key)) {
      if (Found) HearModified(Kind, Key);
      return;
    }
    std::optional<TRow> row;
    for (const TRow& r : DatabaseRows(Kind))
      if (r.Key() == Key) row = r;
    if (!row || !UpdateLeaves(Kind, Key, *row))
      Fault(std::string(Label(Kind)) + " " + std::to_string(Key) + " stored as " +
            (row ? ShowStored(*row) : "no row") + ", model " + ShowStored(ExpectedUpdate(Kind, Key)));
    if (row && m.Stored.count(Key))
      RowTakesUpdate(Kind, Key, m.Held.at(Key), m.Known.at(Key), nullptr, m.Stored.at(Key), *row);
    if (row) m.Stored[Key] = *row;
    m.Known[Key] = Written(Kind, m.Held.at(Key));
    HearModified(Kind, Key);
  }

  // The open edit of Key's element when the context settled it.
  void SettledOpenEdit(TKind Kind, int Key) {
    if (!FEdit || FViews[static_cast<std::size_t>(FEdit->View)].Kind != Kind || FEdit->Key != Key) return;
    if (FEdit->Insert && !FEdit->Attached) return;
    TTableModel& m = M(Kind);
    if (!m.Held.count(Key)) {
      FEdit->Deleted = true;
      return;
    }
    FEdit->Deleted = false;
    FEdit->Settled = true;
    FEdit->SettledRow = m.Held.at(Key);
  }

  void Reject() {
    Note("RejectChanges");
    FCtx->RejectChanges();
    for (TKind kind : {TKind::Dept, TKind::Emp}) {
      TTableModel& m = M(kind);
      std::set<int> keys = m.New;
      for (const auto& [key, row] : m.Deleted) keys.insert(key);
      keys.insert(m.Modified.begin(), m.Modified.end());
      for (int key : keys) CancelledByContext(kind, key);
    }
  }

  // The context's cancel of one element: a new one is rejected, a deleted
  // one comes back (a collection that let it go hears nothing of it), a
  // changed one has its stored values back.
  void CancelledByContext(TKind Kind, int Key) {
    TTableModel& m = M(Kind);
    if (m.New.count(Key)) {
      Rejected(Kind, Key);
    } else if (m.Deleted.count(Key)) {
      // An element never stored is gone with its deletion; a stored one
      // comes back.
      const bool gone = m.DeletedNew.count(Key) != 0;
      if (!gone) ReadRowItem(Kind, Key);
      m.Deleted.erase(Key);
      m.DeletedNew.erase(Key);
      if (gone) HearDeleted(Kind, Key);
    } else if (m.Modified.count(Key)) {
      // The cancel reads the row item, which another context of the
      // connection may have read again or stored since; a plain object
      // with nothing to find keeps its members.
      if (ChangedLocally(Kind, Key)) ReadRowItem(Kind, Key);
      m.Settle(Key);
    } else {
      return;
    }
    SettledOpenEdit(Kind, Key);
  }

  // CancelEntity of the element being edited (Edited) or of another one,
  // pending or not.
  void CancelElement(bool Edited) {
    TKind kind = FRandom.Chance(70) ? TKind::Emp : TKind::Dept;
    int key = 0;
    if (Edited && FEdit && (!FEdit->Insert || FEdit->Attached)) {
      kind = FViews[static_cast<std::size_t>(FEdit->View)].Kind;
      key = FEdit->Key;
      if (!M(kind).Held.count(key) && !M(kind).Deleted.count(key)) return;
    } else {
      TTableModel& m = M(kind);
      std::set<int> keys;
      for (const auto& [k, row] : m.Held) keys.insert(k);
      for (const auto& [k, row] : m.Deleted) keys.insert(k);
      if (keys.empty()) return;
      // Mostly one with something to cancel.
      std::set<int> pending = m.Modified;
      pending.insert(m.New.begin(), m.New.end());
      for (const auto& [k, row] : m.Deleted) pending.insert(k);
      key = FRandom.PickOf(!pending.empty() && FRandom.Chance(75) ? pending : keys);
    }
    Sys::TObject* element = ElementOf(kind, key);
    if (!element) return Fault(std::string(Label(kind)) + " " + std::to_string(key) + " has no element to cancel");
    Note("CancelEntity " + std::string(Label(kind)) + " " + std::to_string(key));
    FCtx->CancelEntity(element, false);
    CancelledByContext(kind, key);
  }

  // A look-up by key through the context: a held key answers its element
  // with the values the model has; an unknown key answers nil.
  void LookUp() {
    const TKind kind = FRandom.Chance(70) ? TKind::Emp : TKind::Dept;
    TTableModel& m = M(kind);
    int key = 0;
    if (m.Held.empty() || FRandom.Chance(10)) {
      key = kind == TKind::Emp ? 7000 + FRandom.Below(10) : 50 + FRandom.Below(10);
    } else {
      std::set<int> keys;
      for (const auto& [k, row] : m.Held) keys.insert(k);
      key = FRandom.PickOf(keys);
    }
    LookUp(kind, key);
  }
  void LookUp(TKind Kind, int Key) {
    TTableModel& m = M(Kind);
    Note("GetEntity " + std::string(Label(Kind)) + " " + std::to_string(Key));
    Sys::TObject* found = FCtx->GetEntity(FStyle->TypeOf(Kind), Sys::Variant(Key));
    if (m.Held.count(Key)) Compared(Kind, Key);
    if (auto it = m.Held.find(Key); it != m.Held.end()) {
      if (!found)
        Fault("GetEntity answered nil for " + std::to_string(Key));
      else if (FStyle->RowOf(Kind, found) != it->second)
        Fault("GetEntity answered " + Show(FStyle->RowOf(Kind, found)) + ", model " + Show(it->second));
      else if (found != ElementOf(Kind, Key))
        Fault("GetEntity answered another element for " + std::to_string(Key));
    } else if (!m.Deleted.count(Key) && !m.Stored.count(Key) && found) {
      Fault("GetEntity answered an element for the unknown Key " + std::to_string(Key));
    }
  }

  void ToggleSaveOnPost() {
    FSaveOnPost = !FSaveOnPost;
    ApplySaveOnPost();
    Note(std::string("SaveOnPost ") + (FSaveOnPost ? "on" : "off"));
  }

  // Undoing input that names a missing department: the edit posted (kept
  // in the context), then every change rejected.
  void BadEditThenReject() {
    if (FSaveOnPost) return;
    const int i = PickView([&](const TView& V) { return V.Open && V.Kind == TKind::Emp && Beside(V); });
    if (i < 0) return;
    TView& v = FViews[static_cast<std::size_t>(i)];
    const std::optional<int> key = CurrentKey(v);
    if (!key || !FEmps.Held.count(*key)) return;
    Note(v.Name + ": Edit Deptno of " + std::to_string(*key) + " to 10, then 99, Post, RejectChanges");
    v.Data->Edit();
    F(v, u"Deptno")->SetAsInteger(10);
    F(v, u"Deptno")->SetAsInteger(MissingDeptno);
    v.Data->Post();
    TRow bad = FEmps.Held.at(*key);
    bad.V[EmpDeptno] = MissingDeptno;
    Posted(v, bad, FEmps.New.count(*key) != 0);
    Reject();
  }

  // A single source data set shows another element (mostly a held one).
  void PointSingle() {
    const int i = PickView([&](const TView& V) { return V.Single && Beside(V); });
    if (i < 0) return;
    TView& v = FViews[static_cast<std::size_t>(i)];
    TTableModel& m = M(v.Kind);
    std::set<int> keys;
    for (const auto& [k, row] : m.Held) keys.insert(k);
    if (FRandom.Chance(15))
      for (const auto& [k, row] : m.Deleted) keys.insert(k);
    if (keys.empty()) return;
    PointSingle(i, FRandom.PickOf(keys));
  }
  void PointSingle(int I, int Key) {
    TView& v = FViews[static_cast<std::size_t>(I)];
    Sys::TObject* element = ElementOf(v.Kind, Key);
    if (!element) return Fault(std::string(Label(v.Kind)) + " " + std::to_string(Key) + " has no element");
    Note(v.Name + ": source " + std::string(Label(v.Kind)) + " " + std::to_string(Key));
    // A plain object brings no context: the one set stays.
    v.Data->SetContextProperty(FCtx);
    v.Data->SetSourceObject(element);
    v.SingleKey = Key;
    v.Open = false;
    v.Data->Open();
    v.Open = true;
  }

  // Over a single source an insert is refused, and nothing changes.
  void InsertIntoSingle() {
    const int i = PickView([&](const TView& V) { return V.Single && V.Open && Beside(V); });
    if (i < 0) return;
    TView& v = FViews[static_cast<std::size_t>(i)];
    Note(v.Name + ": Append (refused)");
    String message;
    try {
      v.Data->Append();
    } catch (const Sys::Exception& x) {
      message = x.Message();
    }
    if (message != u"[TEntityDataSet]\r\n\r\nA data set over a single source entity or object cannot insert records")
      Fault("the append over a single source: " + message.ToUtf8());
    if (!Browsing(v)) Fault("the refused append left the data set editing");
  }

  // Another user changes a row the first context holds (or holds as
  // deleted), on the second connection: with a context of its own, which
  // deletes an employee's row or writes a value and stores it at once, or
  // with plain SQL. The values are names, salaries and departments' names
  // and places, NULL among them; no column a query selects by, so that the
  // first context's queries read the same rows.
  void OtherConnection() {
    const TKind kind = FRandom.Chance(70) ? TKind::Emp : TKind::Dept;
    TTableModel& m = M(kind);
    std::set<int> keys;
    for (const auto& [key, row] : m.Stored)
      if (m.Held.count(key) || m.Deleted.count(key)) keys.insert(key);
    if (keys.empty()) return;
    const int key = FRandom.PickOf(keys);
    const TTable& t = TableOf(kind);
    const int column = 1 + FRandom.Below(2);
    const TColumn& c = t.Columns[static_cast<std::size_t>(column)];
    const TValue value = FRandom.Chance(40) ? TValue() : FRandom.Pick(c.Choices);
    const std::string shown = std::holds_alternative<std::monostate>(value) ? "NULL" : Show(value);
    if (FRandom.Chance(35)) {
      const std::string sql = "update " + String(t.Name).ToUtf8() + " set " + String(c.Column).ToUtf8() + " = " +
                              (c.Type == TType::Text && shown != "NULL" ? "'" + shown + "'" : shown) + " where " +
                              String(t.Columns[0].Column).ToUtf8() + " = " + std::to_string(key);
      Note("other connection: " + sql);
      FReader->ExecuteSQL(String::FromUtf8(sql), nullptr);
      m.Stored[key].V[static_cast<std::size_t>(column)] = value;
      m.Stale.insert(key);
      return;
    }
    Sys::TObject* element = FOther->GetEntity(FStyle->TypeOf(kind), Sys::Variant(key), true);
    if (!element) return Fault("the other context finds no " + std::string(Label(kind)) + " " + std::to_string(key));
    if (kind == TKind::Emp && FRandom.Chance(40)) {
      Note("other connection: DeleteAndSave employee " + std::to_string(key));
      FOther->DeleteAndSave(element, false);
      m.Stored.erase(key);
      m.Stale.insert(key);
      return;
    }
    Note("other connection: " + std::string(Label(kind)) + " " + std::to_string(key) + " " + String(c.Name).ToUtf8() +
         " := " + shown + ", SaveEntity");
    FStyle->Write(kind, element, column, value);
    FOther->SaveEntity(element, false);
    // Nothing is stored where the member shows what it held already (a
    // NULL text is '' in a String member).
    const std::size_t col = static_cast<std::size_t>(column);
    const TRow before = Shown(kind, m.Stored.at(key));
    TRow after = before;
    after.V[col] = value;
    after = Shown(kind, after);
    if (after.V[col] != before.V[col]) m.Stored[key].V[col] = Written(kind, after).V[col];
    m.Stale.insert(key);
  }

  // A salary written with a change of a department (CascadeSave): one of
  // the choices, never null.
  TValue SalaryToWrite() {
    const TValue value = FRandom.Pick(TableOf(TKind::Emp).Columns[2].Choices);
    return std::holds_alternative<std::monostate>(value) ? TValue(800.0) : value;
  }

  // An insert the database refuses with SaveOnPost on (its element then
  // held by the context, new) stays open; the context rejects every
  // change, SaveOnPost goes off, and the insert ends: its post is refused,
  // its cancel ends it.
  void RejectedInsertPosted() {
    if (!FSaveOnPost) ToggleSaveOnPost();
    FKeepRefusedInsert = true;
    Insert(false, true);
    FKeepRefusedInsert = false;
    if (!FEdit || !FEdit->Insert || !FEdit->Attached) return;
    Reject();
    ToggleSaveOnPost();
    EndEdit(FRandom.Chance(70) ? TEnd::Post : TEnd::Cancel);
  }

  // With SaveOnPost off, an edit posted (pending in the context), then an
  // edit that writes the row's values back, left open; the context settles
  // the element meanwhile (a reject, its cancel, a submit), which leaves a
  // plain object equal to its row; the edit ends in later steps.
  void EditBackToItsRow() {
    if (FSaveOnPost) ToggleSaveOnPost();
    const int i = PickView([&](const TView& V) { return V.Open && Beside(V); });
    if (i < 0) return;
    TView& v = FViews[static_cast<std::size_t>(i)];
    TTableModel& m = M(v.Kind);
    const std::optional<int> key = CurrentKey(v);
    if (!key || !m.Held.count(*key) || m.New.count(*key) || m.Modified.count(*key) || !m.Known.count(*key)) return;
    BeginEdit(i, *key, Changes(v.Kind, m.Held.at(*key), false, FChangedScratch), FChangedScratch, false);
    if (FEdit || CurrentKey(v) != key || !m.Held.count(*key)) return;
    const TRow known = KnownShown(v.Kind, *key);
    if (m.Held.at(*key) == known) return;
    std::vector<bool> changed(known.V.size(), false);
    for (std::size_t c = 1; c < known.V.size(); ++c) changed[c] = m.Held.at(*key).V[c] != known.V[c];
    BeginEdit(i, *key, known, changed, true);
    switch (FRandom.Below(3)) {
      case 0:
        return Reject();
      case 1:
        return CancelElement(true);
      default:
        return Submit();
    }
  }

  // Where the model knows the association (code-mapped entities, whose
  // save cascades along it): an employee and its department changed in the
  // context, the department saved with its cascade, which saves its
  // employees in the same transaction. The database refuses the employee's
  // row, the department's, or neither: refused, nothing is stored and
  // every change stays pending; taken, each save the cascade reached is
  // stored, read back from the items' states and the rows.
  void CascadeSave() {
    if (!FStyle->KnowsAssociation()) return;
    std::set<int> keys;
    for (const auto& [key, row] : FEmps.Held) {
      const std::optional<int> deptno = row.Int(EmpDeptno);
      // One whose department its row names too: a member of the
      // department's employees.
      if (FEmps.Stored.count(key) && FEmps.Known.count(key) && !FEmps.New.count(key) && deptno &&
          FEmps.Known.at(key).Int(EmpDeptno) == deptno && FDepts.Held.count(*deptno) &&
          FDepts.Stored.count(*deptno) && !FDepts.New.count(*deptno))
        keys.insert(key);
    }
    if (keys.empty()) return;
    const int empno = FRandom.PickOf(keys);
    const int deptno = *FEmps.Held.at(empno).Int(EmpDeptno);
    Sys::TObject* emp = ElementOf(TKind::Emp, empno);
    Sys::TObject* dept = ElementOf(TKind::Dept, deptno);
    if (!emp || !dept) return Fault("no element for the cascade of " + std::to_string(empno));
    // The changes, through the entities' attributes.
    const TValue sal = SalaryToWrite();
    const TValue loc = FRandom.Pick(TableOf(TKind::Dept).Columns[2].Choices);
    FStyle->Write(TKind::Emp, emp, 2, sal);
    FEmps.Held[empno].V[2] = sal;
    FEmps.Modified.insert(empno);
    static_cast<TEntity*>(dept)->AttributeByName(u"Loc")->SetAsVariant(
        Sys::Variant(String::FromUtf8(std::get<std::string>(loc))));
    FDepts.Held[deptno].V[2] = loc;
    FDepts.Modified.insert(deptno);
    const int refuse = FRandom.Below(3);  // 0: nothing, 1: the employee, 2: the department
    if (refuse) {
      const std::string row = refuse == 1 ? "EMP when OLD.EMPNO = " + std::to_string(empno)
                                          : "DEPT when OLD.DEPTNO = " + std::to_string(deptno);
      FDb->Run(String::FromUtf8("create trigger REFUSE_CASCADE before update on " + row +
                                " begin select raise(abort, 'refused in the cascade'); end"));
    }
    Note("employee " + std::to_string(empno) + " Sal and department " + std::to_string(deptno) +
         " Loc changed, SaveEntity of the department with cascade" +
         (refuse == 1 ? " (the employee refused)" : refuse == 2 ? " (the department refused)" : ""));
    static_cast<TCodeDept*>(dept)->EmpCount();
    String message;
    try {
      FCtx->SaveEntity(dept, true);
    } catch (const Sys::Exception& x) {
      message = x.Message();
      if (message.IsEmpty()) message = u"(no message)";
    }
    if (refuse) FDb->Run(u"drop trigger REFUSE_CASCADE");
    if (!message.IsEmpty()) {
      Note("  refused: " + message.ToUtf8());
      // Another connection may have deleted the row of an employee the
      // cascade reached.
      bool gone = false;
      for (int key : FEmps.Modified)
        if (FEmps.Held.count(key) && RowGone(TKind::Emp, key, FEmps.Held.at(key))) gone = true;
      if (!Contains(message, u"refused in the cascade") && !(gone && Contains(message, SRowGone)))
        Fault("the cascade was refused with: " + message.ToUtf8());
      // Nothing is stored, everything stays pending: the comparison reads
      // the rows and the items' states.
      return;
    }
    if (refuse) return Fault("the refused cascade was taken");
    // The cascade stores the department's pending deletions, insertions
    // and changes of employees as well.
    for (TKind kind : {TKind::Emp, TKind::Dept}) {
      TTableModel& m = M(kind);
      const auto reached = [&](int Key) {
        TCachedItem* item = nullptr;
        ElementOf(kind, Key, &item);
        return item && item->UpdateState() != TUpdateState::usModified;
      };
      for (const auto& [key, row] : std::map<int, TRow>(m.Deleted))
        if (reached(key)) StoredDelete(kind, key);
      for (int key : std::set<int>(m.New))
        if (reached(key)) StoredInsert(kind, key);
      for (int key : std::set<int>(m.Modified))
        if (reached(key)) StoredUpdate(kind, key);
    }
    if (FEmps.Modified.count(empno) || FDepts.Modified.count(deptno)) Fault("the cascade left its changes pending");
  }

  // A refresh reads the data set's collections again.
  void Refresh() {
    const int i = PickView([&](const TView& V) { return V.Open && !V.Single && Beside(V); });
    if (i < 0) return;
    TView& v = FViews[static_cast<std::size_t>(i)];
    Note(v.Name + ": Refresh");
    v.Data->Refresh();
    TCollection& source = FPool[static_cast<std::size_t>(v.Source)].Model;
    source.Loaded = false;
    if (v.Viewed())
      FreshView(v);
    else
      Use(source);
  }

  // The database's row read again over the element of Key (by Road): the
  // element has the row's values with nothing pending (a pending deletion
  // is taken back, as by a cancel, and no collection hears of it). The row
  // gone, the element is settled as gone, whatever road read it: its
  // pending change or deletion is cancelled (a plain object's members
  // written since nothing found them too), it ends deleted with nothing
  // pending, every collection lets it go, and no later submit or reject
  // reaches it.
  void Reread(TKind Kind, int Key, const std::string& Road) {
    TTableModel& m = M(Kind);
    const bool gone = !m.Stored.count(Key);
    const std::string what = std::string(Label(Kind)) + " " + std::to_string(Key);
    // Settled as gone, an element with nothing pending keeps its values;
    // the cancel of a pending change or deletion gives it its row item's.
    const bool pending = m.Deleted.count(Key) || (m.Held.count(Key) && ChangedLocally(Kind, Key));
    const TRow keeps = pending || !m.Held.count(Key) ? RowShown(Kind, Key) : m.Held.at(Key);
    // Of a plain object too, whose state the comparison does not read: its
    // members are its row's, so that no comparison finds a change later.
    TCachedItem* item = nullptr;
    ElementOf(Kind, Key, &item);
    if (item && (item->UpdateState() == TUpdateState::usModified ||
                 (!gone && FStyle->PlainObjects() && StillPending(item))))
      Fault(what + " is pending after " + Road + " read its row again" + (gone ? " (gone)" : ""));
    if (gone && item && item->EntityState() != TEntityState::esDeleted)
      Fault(what + " is live after " + Road + " found its row gone");
    if (gone && item && m.Known.count(Key))
      if (const TRow row = FStyle->RowOf(Kind, item->Entity()); row != keeps)
        Fault(what + " holds " + Show(row) + " after " + Road + " found its row gone, model " + Show(keeps));
    m.Deleted.erase(Key);
    m.DeletedNew.erase(Key);
    m.Settle(Key);
    if (!gone) {
      m.Held[Key] = Shown(Kind, m.Stored.at(Key));
      m.Known[Key] = m.Stored.at(Key);
      RowReread(Kind, Key);
      return;
    }
    RowGoneFromItem(Kind, Key);
    m.Gone[Key] = keeps;
    m.Held.erase(Key);
    m.Known.erase(Key);
    HearDeleted(Kind, Key);
  }

  // A collection's query read again with Reload (Road): every element whose
  // stored row it reads, and every element it holds (one whose own values
  // satisfy its condition, a pending deletion among them) whose row is
  // gone. Then its members are read anew. A collection not read before
  // held no clean element or pending deletion yet: whether its reload
  // looks for their rows is its own affair, read from the element's state.
  void Reloaded(TCollection& C, const std::string& Road, bool WasLoaded) {
    TTableModel& m = M(C.Kind);
    // Every row the query reads again, whoever holds it.
    for (const auto& [key, row] : m.Stored)
      if (C.Holds(row)) RowReread(C.Kind, key);
    for (const auto& [key, row] : std::map<int, TRow>(m.Stored))
      if (C.Holds(row) && (m.Held.count(key) || m.Deleted.count(key))) Reread(C.Kind, key, Road);
    for (int key : GoneInScope(C)) {
      TCachedItem* item = nullptr;
      ElementOf(C.Kind, key, &item);
      if (!WasLoaded && !ChangedLocally(C.Kind, key) && item &&
          (m.Held.count(key) ? item->EntityState() != TEntityState::esDeleted
                             : item->UpdateState() == TUpdateState::usModified))
        continue;
      Reread(C.Kind, key, Road);
    }
    // An element whose own values satisfy C while its stored row does not
    // (its own pending change, or another connection's, moved one of them)
    // has its row asked for: the row item takes it, and so does an element
    // with nothing pending.
    for (int key : MovedOutOfScope(C)) {
      if (m.Deleted.count(key) || ChangedLocally(C.Kind, key))
        RowReread(C.Kind, key);
      else
        Reread(C.Kind, key, Road);
    }
    C.Loaded = false;
    Use(C);
  }
  // The elements of C's table that C holds by their own values and whose
  // stored rows C's query does not select.
  std::vector<int> MovedOutOfScope(const TCollection& C) {
    TTableModel& m = M(C.Kind);
    std::vector<int> keys;
    for (const auto& [key, known] : m.Known) {
      if (!m.Stored.count(key) || m.New.count(key) || C.Holds(m.Stored.at(key))) continue;
      const TRow* row = ExpectedRow(C.Kind, key);
      if (row && C.Holds(*row)) keys.push_back(key);
    }
    return keys;
  }
  // The elements of C's table that C holds and whose rows another
  // connection deleted: stored once, live or pending as deleted, with own
  // values that satisfy C's condition.
  std::vector<int> GoneInScope(const TCollection& C) {
    TTableModel& m = M(C.Kind);
    std::vector<int> keys;
    for (const auto& [key, known] : m.Known) {
      if (m.Stored.count(key) || m.New.count(key)) continue;
      const TRow* row = ExpectedRow(C.Kind, key);
      if (row && C.Holds(*row)) keys.push_back(key);
    }
    return keys;
  }

  // A data set's Reload (view Index, else any). Over a collection, its
  // query reads its rows again (and so does the data set's own view of
  // it), each over its element; over a single element, the context reads
  // that element's row again (a new one has none).
  void ReloadView(int Index = -1) {
    const int i = Index >= 0 ? Index : PickView([&](const TView& V) { return V.Open && Beside(V); });
    if (i < 0) return;
    TView& v = FViews[static_cast<std::size_t>(i)];
    TTableModel& m = M(v.Kind);
    if (v.Single) {
      if (!v.SingleKey) return;
      const int key = *v.SingleKey;
      Note(v.Name + ": Reload (" + Label(v.Kind) + " " + std::to_string(key) + (m.Stored.count(key) ? ")" : ", its row gone)"));
      v.Data->Reload();
      if (m.Known.count(key) && !m.New.count(key)) Reread(v.Kind, key, v.Name + ": Reload (its element)");
      return;
    }
    TCollection& source = FPool[static_cast<std::size_t>(v.Source)].Model;
    Note(v.Name + ": Reload" + GoneNote(source));
    const bool loaded = source.Loaded;
    v.Data->Reload();
    Reloaded(source, v.Name + ": Reload (its collection)", loaded);
    if (v.Viewed()) FreshView(v);
  }

  // The rows gone that a reload of C meets, for the log.
  std::string GoneNote(const TCollection& C) {
    std::string text;
    for (int key : GoneInScope(C)) text += (text.empty() ? " (rows gone: " : ", ") + std::to_string(key);
    return text.empty() ? text : text + ")";
  }

  // A collection of the pool read again through its own Reload (loaded or
  // not, shown by data sets or not).
  void ReloadCollection(int Index = -1) {
    if (Index < 0) Index = FRandom.Below(static_cast<int>(FPool.size()));
    TPooled& p = FPool[static_cast<std::size_t>(Index)];
    const std::string road = "the Reload of collection #" + std::to_string(Index);
    const std::string query = String(TableOf(p.Model.Kind).Queries[static_cast<std::size_t>(p.Query)].Text).ToUtf8();
    Note("collection #" + std::to_string(Index) + (query.empty() ? "" : " " + query) + ": Reload" +
         GoneNote(p.Model));
    auto* collection = dynamic_cast<ICustomCollection<Sys::TObject>*>(p.Ref.Get());
    if (!collection) return Fault("collection #" + std::to_string(Index) + " is no collection");
    const bool loaded = p.Model.Loaded;
    collection->Reload();
    Reloaded(p.Model, road, loaded);
  }

  // One element's row read again: a look-up by key with Reload, or the
  // context's Reload of the element; mostly of one with a change or a
  // deletion pending, or whose row another connection changed or deleted.
  void ReloadElement() {
    const TKind kind = FRandom.Chance(70) ? TKind::Emp : TKind::Dept;
    TTableModel& m = M(kind);
    std::set<int> keys, pending;
    for (const auto& [key, row] : m.Known) {
      if (m.New.count(key) || !(m.Held.count(key) || m.Deleted.count(key))) continue;
      keys.insert(key);
      if (m.Modified.count(key) || m.Deleted.count(key) || !m.Stored.count(key) || m.Stored.at(key) != row)
        pending.insert(key);
    }
    if (keys.empty()) return;
    ReloadElement(kind, FRandom.PickOf(!pending.empty() && FRandom.Chance(70) ? pending : keys));
  }
  // Key's element must have been stored, and be held or pending as deleted.
  void ReloadElement(TKind Kind, int Key, std::optional<bool> LookUp = std::nullopt) {
    TTableModel& m = M(Kind);
    const bool lookUp = LookUp ? *LookUp : FRandom.Chance(50);
    Note(std::string(lookUp ? "GetEntity with Reload " : "Reload ") + Label(Kind) + " " + std::to_string(Key) +
         (m.Stored.count(Key) ? "" : " (its row gone)"));
    if (!lookUp) {
      Sys::TObject* element = ElementOf(Kind, Key);
      if (!element) return Fault(std::string(Label(Kind)) + " " + std::to_string(Key) + " has no element to reload");
      FCtx->Reload(element);
      Reread(Kind, Key, "the context's Reload");
      return;
    }
    Sys::TObject* found = FCtx->GetEntity(FStyle->TypeOf(Kind), Sys::Variant(Key), true);
    Reread(Kind, Key, "GetEntity with Reload");
    if (auto it = m.Held.find(Key); it == m.Held.end()) {
      if (found) Fault("GetEntity with Reload answered an element for the deleted row of " + std::to_string(Key));
    } else if (!found) {
      Fault("GetEntity with Reload answered nil for " + std::to_string(Key));
    } else if (FStyle->RowOf(Kind, found) != it->second) {
      Fault("GetEntity with Reload answered " + Show(FStyle->RowOf(Kind, found)) + ", model " + Show(it->second));
    } else if (found != ElementOf(Kind, Key)) {
      Fault("GetEntity with Reload answered another element for " + std::to_string(Key));
    }
  }

  // A reload over a pending change: with SaveOnPost off, an edit of the
  // record a data set shows, posted (pending in the context), maybe a
  // look-up of its element (which finds a plain object's change), then the
  // Reload of that data set, or of any (which may show the same element),
  // or of the element alone.
  void ReloadOverPending() {
    if (FSaveOnPost) ToggleSaveOnPost();
    const int i = PickView([&](const TView& V) { return V.Open && Beside(V); });
    if (i < 0) return;
    const TKind kind = FViews[static_cast<std::size_t>(i)].Kind;
    const std::optional<int> key = CurrentKey(FViews[static_cast<std::size_t>(i)]);
    Edit(false, i);
    TTableModel& m = M(kind);
    if (key && m.Held.count(*key) && FRandom.Chance(50)) LookUp(kind, *key);
    const int pick = FRandom.Below(3);
    if (pick == 0) return ReloadView(i);
    if (pick == 1) return ReloadView();
    if (key && m.Known.count(*key) && !m.New.count(*key) && (m.Held.count(*key) || m.Deleted.count(*key)))
      ReloadElement(kind, *key);
  }

  // An element whose row another connection deletes, then read again by
  // one of the roads that read rows again: the Reload of a data set over
  // its collection, a collection's own Reload, the Reload of a data set
  // over the element alone, the context's Reload, a look-up with Reload.
  // Before the delete the element is clean, or has a change posted with
  // SaveOnPost off, or a change written into its members directly (for a
  // plain object, a change nothing has found yet), or a pending deletion;
  // or a change that a submit then refuses for the row gone. With another
  // element's change pending, a submit afterwards stores it, and a query
  // read anew lists no element whose row is gone.
  void RereadGoneRow() {
    // A submit the model would refuse for other reasons would hide the
    // one this step is about.
    if (SubmitOutcome() != TOutcome::Taken) Reject();
    TTableModel& m = FEmps;
    // A stored element with nothing pending; one that a data set shows
    // when the change goes through it.
    std::set<int> keys, shown;
    const auto candidates = [&] {
      keys.clear();
      shown.clear();
      for (const auto& [key, row] : m.Held)
        if (m.Stored.count(key) && m.Known.count(key) && !m.New.count(key) && !ChangedLocally(TKind::Emp, key)) {
          keys.insert(key);
          if (ShowingView(TKind::Emp, key, false) >= 0) shown.insert(key);
        }
    };
    candidates();
    // Each run of this step deletes a row: new ones are stored meanwhile.
    if (keys.size() < 3) {
      if (!FSaveOnPost) ToggleSaveOnPost();
      if (PickView([&](const TView& V) { return V.Open && V.Kind == TKind::Emp && !V.Single; }) < 0)
        if (const int closed = PickView([](const TView& V) { return V.Kind == TKind::Emp && !V.Single && !V.Open; });
            closed >= 0) {
          Note(FViews[static_cast<std::size_t>(closed)].Name + ": Open");
          OpenView(closed);
        }
      Insert(false);
      // (A refused insert may stay open.)
      if (FEdit) EndEdit(TEnd::Cancel);
      candidates();
    }
    if (FSaveOnPost) ToggleSaveOnPost();
    if (keys.empty()) return;
    enum class TBefore { Clean, Posted, Members, Deletion, Refused };
    TBefore before = static_cast<TBefore>(FRandom.Below(5));
    const bool throughView = before == TBefore::Posted || before == TBefore::Deletion || before == TBefore::Refused;
    const int key = FRandom.PickOf(throughView && !shown.empty() ? shown : keys);
    // The element's change or deletion, through a data set that shows it,
    // else into its members.
    const int shows = throughView ? ShowingView(TKind::Emp, key) : -1;
    if (before == TBefore::Deletion) {
      if (shows >= 0)
        Delete(shows);
      else
        before = TBefore::Clean;
    } else if (before != TBefore::Clean && shows >= 0) {
      std::vector<bool> changed;
      const TRow row = Changes(TKind::Emp, m.Held.at(key), false, changed);
      BeginEdit(shows, key, row, changed, true);
      EndEdit(TEnd::Post);
    } else if (before != TBefore::Clean && !WriteMembers(key)) {
      before = TBefore::Clean;
    }
    const TRow* own = ExpectedRow(TKind::Emp, key);
    if (!FFault.empty() || !own) return;
    // The road. The collection it reads has been read before the row goes,
    // and holds the element by its own values.
    const int road = FRandom.Below(5);
    int view = -1, pooled = -1;
    if (road == 0)
      view = PickView([&](const TView& V) {
        return V.Kind == TKind::Emp && V.Open && !V.Single && FPool[static_cast<std::size_t>(V.Source)].Model.Holds(*own);
      });
    if (road == 1 || (road == 0 && view < 0)) {
      std::vector<int> fit;
      for (std::size_t p = 0; p < FPool.size(); ++p)
        if (FPool[p].Model.Kind == TKind::Emp && FPool[p].Model.Holds(*own)) fit.push_back(static_cast<int>(p));
      if (fit.empty()) return Fault("no query of every employee in the pool");
      pooled = FRandom.Pick(fit);
      TPooled& p = FPool[static_cast<std::size_t>(pooled)];
      p.Ref->Count();
      Use(p.Model);
    }
    // Another element's change, pending with it.
    std::set<int> others;
    for (const auto& [k, row] : m.Held)
      if (k != key && m.Stored.count(k) && !m.New.count(k)) others.insert(k);
    if (!others.empty() && FRandom.Chance(70)) {
      const int other = FRandom.PickOf(others);
      if (const int shows = ShowingView(TKind::Emp, other); shows >= 0) {
        std::vector<bool> changed;
        const TRow row = Changes(TKind::Emp, m.Held.at(other), false, changed);
        BeginEdit(shows, other, row, changed, true);
        EndEdit(TEnd::Post);
      }
    }
    OtherDeletes(key);
    if (before == TBefore::Refused) Submit();
    if (!FFault.empty()) return;
    switch (road) {
      case 0:
        if (view >= 0) {
          ReloadView(view);
          break;
        }
        [[fallthrough]];
      case 1:
        ReloadCollection(pooled);
        break;
      case 2:
        if (const int single = PickView([](const TView& V) { return V.Kind == TKind::Emp && V.Single; });
            single >= 0 && (m.Held.count(key) || m.Deleted.count(key))) {
          PointSingle(single, key);
          ReloadView(single);
          break;
        }
        [[fallthrough]];
      default:
        if (m.Held.count(key) || m.Deleted.count(key)) ReloadElement(TKind::Emp, key, road == 4);
    }
    Submit();
    ListedAgain();
  }

  // An open data set of Kind (not over one element) that shows Key's
  // element, put on its record (unless only asked whether one shows it);
  // -1 when none does.
  int ShowingView(TKind Kind, int Key, bool Pick = true) {
    std::vector<int> fit;
    for (std::size_t i = 0; i < FViews.size(); ++i) {
      TView& v = FViews[i];
      if (v.Kind != Kind || !v.Open || v.Single || !Browsing(v)) continue;
      const std::set<int>& members =
          v.Viewed() ? v.Filtered.Members : FPool[static_cast<std::size_t>(v.Source)].Model.Members;
      if (members.count(Key)) fit.push_back(static_cast<int>(i));
    }
    if (fit.empty() || !Pick) return fit.empty() ? -1 : fit.front();
    const int i = FRandom.Pick(fit);
    TView& v = FViews[static_cast<std::size_t>(i)];
    if (!Locate(v, Key)) {
      Fault(v.Name + " does not show " + std::to_string(Key));
      return -1;
    }
    return i;
  }

  // A change written into the members of Key's employee directly (an
  // entity's through its attributes): its name or its salary, which no
  // collection that holds it takes as a reason to let it go. False when
  // none fits.
  bool WriteMembers(int Key) {
    TTableModel& m = FEmps;
    Sys::TObject* element = ElementOf(TKind::Emp, Key);
    if (!element) {
      Fault("employee " + std::to_string(Key) + " has no element");
      return false;
    }
    const int column = 1 + FRandom.Below(2);
    TRow row = m.Held.at(Key);
    for (const TValue& value : TableOf(TKind::Emp).Columns[static_cast<std::size_t>(column)].Choices) {
      row.V[static_cast<std::size_t>(column)] = value;
      if (row == m.Held.at(Key)) continue;
      bool keeps = true;
      for (TCollection* c : Listening(TKind::Emp))
        if (c->Members.count(Key) && !c->Holds(row)) keeps = false;
      if (!keeps) continue;
      Note("employee " + std::to_string(Key) + " " +
           String(TableOf(TKind::Emp).Columns[static_cast<std::size_t>(column)].Name).ToUtf8() + " := " +
           Show(value) + " in its members");
      FStyle->Write(TKind::Emp, element, column, value);
      m.Held[Key] = row;
      m.Modified.insert(Key);
      return true;
    }
    return false;
  }

  // Another connection deletes Key's employee row: through a context of its
  // own, or with plain SQL.
  void OtherDeletes(int Key) {
    if (FRandom.Chance(50)) {
      Note("other connection: delete from EMP where EMPNO = " + std::to_string(Key));
      FReader->ExecuteSQL(String::FromUtf8("delete from EMP where EMPNO = " + std::to_string(Key)), nullptr);
    } else {
      Note("other connection: DeleteAndSave employee " + std::to_string(Key));
      Sys::TObject* element = FOther->GetEntity(FStyle->TypeOf(TKind::Emp), Sys::Variant(Key), true);
      if (!element) return Fault("the other context finds no employee " + std::to_string(Key));
      FOther->DeleteAndSave(element, false);
    }
    FEmps.Stored.erase(Key);
    FEmps.Stale.insert(Key);
  }

  // A query of every employee read anew lists the elements the model
  // holds, and none whose row is gone.
  void ListedAgain() {
    TCollection all;
    all.Kind = TKind::Emp;
    all.Holds = Bound(TableOf(TKind::Emp).Queries[0]);
    Use(all);
    Sys::Ref<IObjectEnumerable<Sys::TObject>> query = FCtx->GetEntities(FStyle->TypeOf(TKind::Emp), TExpression());
    std::set<int> listed;
    for (int i = 0, n = query->Count(); i < n; ++i) listed.insert(FStyle->RowOf(TKind::Emp, query->GetItem(i)).Key());
    if (listed == all.Members) return;
    std::string text = "a query read anew lists";
    for (int key : listed) text += " " + std::to_string(key) + (FEmps.Gone.count(key) ? " (gone)" : "");
    text += "; model:";
    for (int key : all.Members) text += " " + std::to_string(key);
    Fault(text);
  }

  // ------------------------------------------------------ the third user

  // A third user works through a second context of the first connection
  // (same model, same connection): its elements are made from the row
  // items the first context's elements were made from. It reads rows by
  // key (with Reload too), by query (a query read anew, a collection's
  // Reload), reads an element again, writes names, salaries, departments'
  // names and places (NULL among them; never a key or a column a query
  // selects by) and stores them at once or with a submit, deletes
  // employees (at once or with a submit) and rejects its changes.

  TThirdTable& T3(TKind Kind) { return Kind == TKind::Emp ? FThirdEmps : FThirdDepts; }
  Sys::TObject* Element3(TKind Kind, int Key, TCachedItem** Item = nullptr) {
    return ElementOf(Kind, Key, Item, FThird);
  }
  // Whether Key's element of the third context has values to store: an
  // entity written since it was settled, a plain object whose members
  // differ from the row it read.
  bool HasValues3(TKind Kind, int Key) {
    TThirdTable& t = T3(Kind);
    if (!t.Modified.count(Key) || !t.Held.count(Key)) return false;
    return !FStyle->PlainObjects() || t.Held.at(Key) != Shown(Kind, t.Known.at(Key));
  }
  bool Changed3(TKind Kind, int Key) { return HasValues3(Kind, Key) || T3(Kind).Found.count(Key); }
  // The third context compared Key's plain object with the row it read.
  void Compared3(TKind Kind, int Key) {
    if (FStyle->PlainObjects() && HasValues3(Kind, Key)) T3(Kind).Found.insert(Key);
  }
  // Key's element of the third context read Row (the database's view):
  // made from it, or read again, with nothing pending.
  void Read3(TKind Kind, int Key, const TRow& Row) {
    TThirdTable& t = T3(Kind);
    t.Held[Key] = Shown(Kind, Row);
    t.Known[Key] = Row;
    t.Deleted.erase(Key);
    t.Dead.erase(Key);
    t.Settle(Key);
  }
  // Key's element of the third context took its row item's values (a
  // cancel of its change or deletion).
  void CancelledTo3(TKind Kind, int Key) {
    TThirdTable& t = T3(Kind);
    t.Held[Key] = RowShown(Kind, Key);
    t.Known[Key] = M(Kind).Row.at(Key);
    t.Deleted.erase(Key);
    t.Settle(Key);
  }
  // Whether the third context holds a live element of Key (a pending
  // deletion among them), one a look-up by key finds.
  bool Holds3(TKind Kind, int Key) { return T3(Kind).Held.count(Key) || T3(Kind).Deleted.count(Key); }

  // A re-read of the third context found Key's row gone: its element is
  // settled as gone (a pending change or deletion cancelled, which gives
  // it its row item's values; else it keeps its own), deleted with
  // nothing pending.
  void Gone3(TKind Kind, int Key, const std::string& Road) {
    TThirdTable& t = T3(Kind);
    const bool pending = t.Deleted.count(Key) || Changed3(Kind, Key);
    const TRow keeps = pending || !t.Held.count(Key) ? RowShown(Kind, Key) : t.Held.at(Key);
    const std::string what = "the third user's " + std::string(Label(Kind)) + " " + std::to_string(Key);
    TCachedItem* item = nullptr;
    Sys::TObject* element = Element3(Kind, Key, &item);
    if (!element) {
      Fault(what + " has no element after " + Road);
    } else if (item->EntityState() != TEntityState::esDeleted || item->UpdateState() != TUpdateState::usNone) {
      Fault(what + " is not settled as gone after " + Road + " found its row gone");
    } else if (const TRow row = FStyle->RowOf(Kind, element); row != keeps) {
      Fault(what + " holds " + Show(row) + " after " + Road + " found its row gone, model " + Show(keeps));
    }
    t.Held.erase(Key);
    t.Known.erase(Key);
    t.Deleted.erase(Key);
    t.Settle(Key);
    t.Dead.insert(Key);
  }

  // Key's row read again by the third context (a look-up with Reload, the
  // element's Reload): the row item takes the database's row, the element
  // its values over any change or deletion pending; the row gone, the
  // row item is marked deleted and the element settled as gone.
  void Reread3(TKind Kind, int Key, const std::string& Road) {
    TTableModel& m = M(Kind);
    if (m.Stored.count(Key)) {
      RowReread(Kind, Key);
      Read3(Kind, Key, m.Stored.at(Key));
      return;
    }
    RowGoneFromItem(Kind, Key);
    if (Holds3(Kind, Key)) Gone3(Kind, Key, Road);
  }

  void ThirdStep() {
    FThirdActed = true;
    switch (FRandom.Below(18)) {
      case 0:
      case 1:
        return ThirdLookUp(false);
      case 2:
        return ThirdLookUp(true);
      case 3:
        return ThirdReloadElement();
      case 4:
      case 5:
        return ThirdList();
      case 6:
        return ThirdReloadCollection();
      case 7:
      case 8:
      case 9:
      case 10:
        return ThirdEdit();
      case 11:
        return ThirdDelete();
      case 12:
      case 13:
        return ThirdSubmit();
      case 14:
        return ThirdReject();
      default:
        return ThirdAfterFirst();
    }
  }

  // A key for a look-up: mostly a row the database holds or an element the
  // third context holds; sometimes a key no row has.
  int ThirdKey(TKind Kind) {
    TTableModel& m = M(Kind);
    TThirdTable& t = T3(Kind);
    std::set<int> keys;
    for (const auto& [key, row] : m.Stored) keys.insert(key);
    for (const auto& [key, row] : t.Held) keys.insert(key);
    for (const auto& [key, row] : t.Deleted) keys.insert(key);
    keys.insert(t.Dead.begin(), t.Dead.end());
    if (keys.empty() || FRandom.Chance(8))
      return Kind == TKind::Emp ? 7000 + FRandom.Below(10) : 50 + FRandom.Below(10);
    return FRandom.PickOf(keys);
  }

  // A look-up by key through the third context, with Reload or without.
  void ThirdLookUp(bool Reload) {
    const TKind kind = FRandom.Chance(70) ? TKind::Emp : TKind::Dept;
    ThirdLookUp(kind, ThirdKey(kind), Reload);
  }
  void ThirdLookUp(TKind Kind, int Key, bool Reload) {
    TTableModel& m = M(Kind);
    TThirdTable& t = T3(Kind);
    const std::string what = std::string(Label(Kind)) + " " + std::to_string(Key);
    Note("third user: GetEntity " + std::string(Reload ? "with Reload " : "") + what);
    Sys::TObject* found = FThird->GetEntity(FStyle->TypeOf(Kind), Sys::Variant(Key), Reload);
    if (Reload) {
      Reread3(Kind, Key, "the third user's GetEntity with Reload");
    } else if (t.Held.count(Key)) {
      Compared3(Kind, Key);
    } else if (t.Deleted.count(Key)) {
      // (What a look-up answers for a pending deletion is not asked here.)
      return;
    } else if (!t.Dead.count(Key) && m.Row.count(Key) && !m.RowDeleted.count(Key)) {
      // A row the connection holds: the element is made from its row item.
      Read3(Kind, Key, m.Row.at(Key));
    }
    if (auto it = t.Held.find(Key); it == t.Held.end()) {
      if (found && !t.Deleted.count(Key)) Fault("the third user's GetEntity answered an element for " + what);
    } else if (!found) {
      Fault("the third user's GetEntity answered nil for " + what);
    } else if (FStyle->RowOf(Kind, found) != it->second) {
      Fault("the third user's GetEntity answered " + Show(FStyle->RowOf(Kind, found)) + ", model " +
            Show(it->second));
    } else if (found != Element3(Kind, Key)) {
      Fault("the third user's GetEntity answered another element for " + what);
    }
  }

  // The third context's Reload of one of its elements.
  void ThirdReloadElement() {
    const TKind kind = FRandom.Chance(70) ? TKind::Emp : TKind::Dept;
    TThirdTable& t = T3(kind);
    std::set<int> keys;
    for (const auto& [key, row] : t.Held) keys.insert(key);
    for (const auto& [key, row] : t.Deleted) keys.insert(key);
    if (keys.empty()) return;
    const int key = FRandom.PickOf(keys);
    const std::string what = std::string(Label(kind)) + " " + std::to_string(key);
    Sys::TObject* element = Element3(kind, key);
    if (!element) return Fault("the third user has no element of " + what);
    Note("third user: Reload " + what + (M(kind).Stored.count(key) ? "" : " (its row gone)"));
    FThird->Reload(element);
    Reread3(kind, key, "the third user's Reload");
    if (auto it = t.Held.find(key); it != t.Held.end() && FStyle->RowOf(kind, element) != it->second)
      Fault("the third user's " + what + " holds " + Show(FStyle->RowOf(kind, element)) + " after its Reload, model " +
            Show(it->second));
  }

  // The rows a query selects: those the database holds that satisfy its
  // condition (by the database's values).
  std::set<int> Selects3(TKind Kind, const std::function<bool(const TRow&)>& Holds) {
    std::set<int> keys;
    for (const auto& [key, row] : M(Kind).Stored)
      if (Holds(Shown(Kind, row))) keys.insert(key);
    return keys;
  }
  // A query of the third context read (Selected: its rows): an element is
  // made from the row item of each row it holds none of; it lists each
  // element of a row read with nothing pending, and each changed element
  // whose own values satisfy the condition (the read compares every
  // plain object first).
  std::set<int> ReadList3(TKind Kind, const std::function<bool(const TRow&)>& Holds, const std::set<int>& Selected) {
    TTableModel& m = M(Kind);
    TThirdTable& t = T3(Kind);
    for (int key : Selected) {
      if (Holds3(Kind, key) || t.Dead.count(key)) continue;
      if (!m.Row.count(key) || m.RowDeleted.count(key)) {
        Fault("model: the database holds " + std::string(Label(Kind)) + " " + std::to_string(key) +
              ", the connection has no row item of it");
        continue;
      }
      Read3(Kind, key, m.Row.at(key));
    }
    for (const auto& [key, row] : t.Held) Compared3(Kind, key);
    std::set<int> members;
    for (const auto& [key, row] : t.Held)
      if (Changed3(Kind, key) ? Holds(row) : Selected.count(key) != 0) members.insert(key);
    return members;
  }
  // What a list of the third context shows against what the model expects.
  void CompareList3(TKind Kind, IObjectEnumerable<Sys::TObject>* List, const std::set<int>& Expected,
                    const std::string& Name) {
    TThirdTable& t = T3(Kind);
    std::map<int, TRow> listed;
    for (int i = 0, n = List->Count(); i < n; ++i) {
      const TRow row = FStyle->RowOf(Kind, List->GetItem(i));
      if (row.V.empty()) return Fault(Name + " lists an element of another class");
      listed[row.Key()] = row;
    }
    std::string text;
    for (const auto& [key, row] : listed) {
      if (!Expected.count(key))
        text += " " + Show(row) + " (not expected)";
      else if (row != t.Held.at(key))
        text += " " + Show(row) + " (model " + Show(t.Held.at(key)) + ")";
    }
    for (int key : Expected)
      if (!listed.count(key)) text += " " + std::to_string(key) + " (missing)";
    if (!text.empty()) Fault(Name + ":" + text);
  }

  // A query of the third context read anew.
  void ThirdList() {
    const TKind kind = FRandom.Chance(65) ? TKind::Emp : TKind::Dept;
    const TTable& table = TableOf(kind);
    const int q = FRandom.Below(static_cast<int>(table.Queries.size()));
    const TCondition& c = table.Queries[static_cast<std::size_t>(q)];
    const std::string name = "the third user's query of " + std::string(table.Label) + "s" +
                             (String(c.Text).IsEmpty() ? "" : " where " + String(c.Text).ToUtf8());
    Note("third user: GetEntities " + String(table.Name).ToUtf8() +
         (String(c.Text).IsEmpty() ? "" : " where " + String(c.Text).ToUtf8()));
    TMetaType* type = FStyle->TypeOf(kind);
    Sys::Ref<IObjectEnumerable<Sys::TObject>> query =
        FThird->GetEntities(type, String(c.Text).IsEmpty() ? TExpression() : FThird->ParseCondition(type, c.Text));
    query->Count();
    const auto holds = Bound(c);
    CompareList3(kind, query.Get(), ReadList3(kind, holds, Selects3(kind, holds)), name);
  }

  // A collection of the third context (one per query, kept for the run;
  // Index, else any) read, then read again through its Reload: the rows it selects are
  // read again over the elements (any change or deletion pending
  // dropped), and each element whose own values satisfy its condition and
  // whose row it did not read is asked for: its row gone, it is settled
  // as gone; there, a change pending stays, and an element with nothing
  // pending keeps its values or takes the database's (either lawful).
  void MakeThirdPool() {
    if (!FThirdPool.empty()) return;
    for (TKind kind : {TKind::Emp, TKind::Dept})
      for (int q = 0; q < static_cast<int>(TableOf(kind).Queries.size()); ++q) {
        const TCondition& c = TableOf(kind).Queries[static_cast<std::size_t>(q)];
        TMetaType* type = FStyle->TypeOf(kind);
        const TExpression condition = String(c.Text).IsEmpty() ? TExpression() : FThird->ParseCondition(type, c.Text);
        FThirdPool.push_back({kind, q, FThird->GetEntities(type, condition), false});
      }
  }
  void ThirdReloadCollection(int Index = -1) {
    MakeThirdPool();
    const int index = Index >= 0 ? Index : FRandom.Below(static_cast<int>(FThirdPool.size()));
    TThirdPooled& p = FThirdPool[static_cast<std::size_t>(index)];
    const TCondition& c = TableOf(p.Kind).Queries[static_cast<std::size_t>(p.Query)];
    const auto holds = Bound(c);
    const std::string name = "the third user's collection #" + std::to_string(index) +
                             (String(c.Text).IsEmpty() ? "" : " " + String(c.Text).ToUtf8());
    if (!p.Loaded) {
      Note("third user: collection #" + std::to_string(index) + " " + String(TableOf(p.Kind).Name).ToUtf8() +
           (String(c.Text).IsEmpty() ? "" : " where " + String(c.Text).ToUtf8()) + ": Count");
      p.Ref->Count();
      p.Loaded = true;
      CompareList3(p.Kind, p.Ref.Get(), ReadList3(p.Kind, holds, Selects3(p.Kind, holds)), name);
      if (!FFault.empty()) return;
    }
    auto* collection = dynamic_cast<ICustomCollection<Sys::TObject>*>(p.Ref.Get());
    if (!collection) return Fault(name + " is no collection");
    TTableModel& m = M(p.Kind);
    TThirdTable& t = T3(p.Kind);
    const std::set<int> selected = Selects3(p.Kind, holds);
    std::map<int, TRow> before = t.Held;
    for (const auto& [key, row] : t.Deleted) before[key] = row;
    std::string gone;
    for (const auto& [key, row] : before)
      if (!selected.count(key) && holds(row) && !m.Stored.count(key)) gone += " " + std::to_string(key);
    Note("third user: collection #" + std::to_string(index) + ": Reload" +
         (gone.empty() ? "" : " (rows gone:" + gone + ")"));
    collection->Reload();
    const std::string road = "the Reload of " + name;
    for (int key : selected) {
      RowReread(p.Kind, key);
      Read3(p.Kind, key, m.Stored.at(key));
    }
    for (const auto& [key, own] : before) {
      if (selected.count(key) || !holds(own)) continue;
      if (!m.Stored.count(key)) {
        RowGoneFromItem(p.Kind, key);
        Gone3(p.Kind, key, road);
        continue;
      }
      // Its row is there and asked for: the row item takes it, and so does
      // an element with nothing pending.
      RowReread(p.Kind, key);
      if (!t.Deleted.count(key) && !Changed3(p.Kind, key)) Read3(p.Kind, key, m.Stored.at(key));
    }
    CompareList3(p.Kind, p.Ref.Get(), ReadList3(p.Kind, holds, selected), name + " read again");
  }

  // A value written into a column of an element: a name, a salary, a
  // department's name or place, NULL among them.
  TValue ThirdValue(TKind Kind, std::size_t Column) {
    if (FRandom.Chance(25)) return TValue();
    return FRandom.Pick(TableOf(Kind).Columns[Column].Choices);
  }

  // The third context writes one or two values into one of its elements
  // (one a look-up made first, when it holds none), then stores it at
  // once or leaves it for a submit.
  void ThirdEdit() {
    const TKind kind = FRandom.Chance(70) ? TKind::Emp : TKind::Dept;
    TThirdTable& t = T3(kind);
    if (t.Held.empty() || FRandom.Chance(20)) {
      std::set<int> keys;
      for (const auto& [key, row] : M(kind).Stored)
        if (!Holds3(kind, key) && !t.Dead.count(key)) keys.insert(key);
      if (!keys.empty()) ThirdLookUp(kind, FRandom.PickOf(keys), false);
    }
    if (t.Held.empty() || !FFault.empty()) return;
    std::set<int> keys;
    for (const auto& [key, row] : t.Held) keys.insert(key);
    const int key = FRandom.PickOf(keys);
    Sys::TObject* element = Element3(kind, key);
    const std::string what = std::string(Label(kind)) + " " + std::to_string(key);
    if (!element) return Fault("the third user has no element of " + what);
    const int writes = FRandom.Chance(30) ? 2 : 1;
    for (int i = 0; i < writes; ++i) {
      const std::size_t column = static_cast<std::size_t>(1 + FRandom.Below(2));
      const TValue value = ThirdValue(kind, column);
      Note("third user: " + what + " " + String(TableOf(kind).Columns[column].Name).ToUtf8() + " := " +
           (std::holds_alternative<std::monostate>(value) ? std::string("NULL") : Show(value)));
      FStyle->Write(kind, element, static_cast<int>(column), value);
      TRow row = t.Held.at(key);
      row.V[column] = value;
      t.Held[key] = Shown(kind, row);
      t.Modified.insert(key);
      t.Assigned[key].insert(column);
    }
    if (FRandom.Chance(50)) ThirdSave(kind, key, element);
  }

  // SaveEntity of the third context's element of Key.
  void ThirdSave(TKind Kind, int Key, Sys::TObject* Element) {
    TThirdTable& t = T3(Kind);
    const std::string what = std::string(Label(Kind)) + " " + std::to_string(Key);
    const bool stores = HasValues3(Kind, Key);
    const bool refused = stores && !M(Kind).Stored.count(Key);
    Note("third user: SaveEntity " + what +
         (refused ? " (refused: its row gone)" : stores ? "" : " (nothing to store)"));
    String message;
    try {
      FThird->SaveEntity(Element, false);
    } catch (const Sys::Exception& x) {
      message = x.Message();
      if (message.IsEmpty()) message = u"(no message)";
    }
    if (!message.IsEmpty()) {
      Note("  refused: " + message.ToUtf8());
      if (!refused) return Fault("the third user's save was refused: " + message.ToUtf8());
      if (!Contains(message, SRowGone)) Fault("the third user's save was refused with: " + message.ToUtf8());
      if (FStyle->PlainObjects()) t.Found.insert(Key);
      return;
    }
    if (refused) return Fault("the third user's save of " + what + " was taken, its row gone");
    if (stores)
      StoredUpdate3(Kind, Key);
    else
      t.Settle(Key);
  }

  // The model after the third context stored its element's change: the
  // database's row takes the columns it wrote (an entity's written
  // attributes, a plain object's members that differ from the row it
  // read) and keeps the others; so does the row item; the element's row
  // is its own.
  void StoredUpdate3(TKind Kind, int Key) {
    TTableModel& m = M(Kind);
    TThirdTable& t = T3(Kind);
    const TRow held = t.Held.at(Key);
    const TRow known = t.Known.at(Key);
    const TRow written = Written(Kind, held);
    const TRow shownKnown = Shown(Kind, known);
    const std::set<std::size_t> assigned = t.Assigned[Key];
    std::vector<bool> writes(held.V.size(), false);
    for (std::size_t c = 1; c < held.V.size(); ++c)
      writes[c] = held.V[c] != shownKnown.V[c] || (!FStyle->PlainObjects() && assigned.count(c));
    std::optional<TRow> after;
    for (const TRow& r : DatabaseRows(Kind))
      if (r.Key() == Key) after = r;
    const TRow before = m.Stored.at(Key);
    TRow expected = before;
    for (std::size_t c = 1; c < held.V.size(); ++c)
      if (writes[c]) expected.V[c] = written.V[c];
    if (!after || *after != expected)
      return Fault("the third user's " + std::string(Label(Kind)) + " " + std::to_string(Key) + " stored as " +
                   (after ? ShowStored(*after) : "no row") + ", model " + ShowStored(expected));
    RowTakesUpdate(Kind, Key, held, known, FStyle->PlainObjects() ? nullptr : &assigned, before, *after);
    m.Stored[Key] = *after;
    TRow read = known;
    for (std::size_t c = 1; c < held.V.size(); ++c)
      if (writes[c]) read.V[c] = written.V[c];
    t.Known[Key] = read;
    t.Settle(Key);
  }

  // The third context deletes one of its employees: pending, or stored at
  // once (a row another connection deleted already counts as deleted).
  void ThirdDelete() {
    TThirdTable& t = FThirdEmps;
    std::set<int> keys;
    for (const auto& [key, row] : t.Held) keys.insert(key);
    if (keys.empty()) return;
    const int key = FRandom.PickOf(keys);
    Sys::TObject* element = Element3(TKind::Emp, key);
    if (!element) return Fault("the third user has no element of employee " + std::to_string(key));
    if (FRandom.Chance(50)) {
      Note("third user: Delete employee " + std::to_string(key));
      FThird->Delete(element);
      t.Deleted[key] = t.Held.at(key);
      t.Held.erase(key);
      t.Settle(key);
      return;
    }
    Note("third user: DeleteAndSave employee " + std::to_string(key) +
         (FEmps.Stored.count(key) ? "" : " (its row gone)"));
    FThird->DeleteAndSave(element, false);
    StoredDelete3(TKind::Emp, key);
  }
  void StoredDelete3(TKind Kind, int Key) {
    TThirdTable& t = T3(Kind);
    M(Kind).Stored.erase(Key);
    RowGoneFromItem(Kind, Key);
    t.Held.erase(Key);
    t.Known.erase(Key);
    t.Deleted.erase(Key);
    t.Settle(Key);
    t.Dead.insert(Key);
  }

  // The third context's submit: refused when a change it stores finds its
  // row gone; the items stored before the refusal are stored, the others
  // stay pending (read back from each item's state).
  void ThirdSubmit() {
    bool refused = false;
    for (TKind kind : {TKind::Dept, TKind::Emp})
      for (int key : T3(kind).Modified)
        if (HasValues3(kind, key) && !M(kind).Stored.count(key)) refused = true;
    // Where the model knows the association, the submit orders its items
    // by their references, which it resolves first: an employee whose own
    // department (as the context holds it) the context can no longer find
    // (no live element, its row item marked deleted) may refuse it.
    bool unresolved = false;
    if (FStyle->KnowsAssociation())
      for (int key : FThirdEmps.Modified) {
        if (!HasValues3(TKind::Emp, key)) continue;
        const std::optional<int> deptno = FThirdEmps.Held.at(key).Int(EmpDeptno);
        if (deptno && !Holds3(TKind::Dept, *deptno) &&
            (!FDepts.Row.count(*deptno) || FDepts.RowDeleted.count(*deptno)))
          unresolved = true;
      }
    Note(std::string("third user: SubmitChanges") + (refused ? " (refused)" : unresolved ? " (may be refused)" : ""));
    String message;
    try {
      FThird->SubmitChanges();
    } catch (const Sys::Exception& x) {
      message = x.Message();
      if (message.IsEmpty()) message = u"(no message)";
    }
    if (!message.IsEmpty()) {
      Note("  refused: " + message.ToUtf8());
      if (!refused && !unresolved) return Fault("the third user's submit was refused: " + message.ToUtf8());
      if (!(refused && Contains(message, SRowGone)) && !(unresolved && Contains(message, SReferenceMissing)))
        return Fault("the third user's submit was refused with: " + message.ToUtf8());
    } else if (refused) {
      return Fault("the third user's submit was taken");
    }
    for (TKind kind : {TKind::Dept, TKind::Emp}) {
      TThirdTable& t = T3(kind);
      for (const auto& [key, row] : std::map<int, TRow>(t.Deleted)) {
        TCachedItem* item = nullptr;
        Element3(kind, key, &item);
        if (message.IsEmpty() || (item && item->UpdateState() != TUpdateState::usModified)) StoredDelete3(kind, key);
      }
      for (int key : std::set<int>(t.Modified)) {
        if (!HasValues3(kind, key)) {
          // A plain object equal to the row it read has nothing to store.
          TCachedItem* item = nullptr;
          Element3(kind, key, &item);
          if (message.IsEmpty() || (item && item->UpdateState() != TUpdateState::usModified)) t.Settle(key);
          continue;
        }
        bool stored = message.IsEmpty();
        if (!stored) {
          TCachedItem* item = nullptr;
          Element3(kind, key, &item);
          if (!item) return Fault("the third user has no element of " + std::to_string(key));
          stored = FStyle->PlainObjects() ? item->UpdateState() != TUpdateState::usModified &&
                                                !FThird->GetCacheManager()->CheckModified(item)
                                          : item->UpdateState() != TUpdateState::usModified;
          if (!stored && FStyle->PlainObjects() && item->UpdateState() == TUpdateState::usModified)
            t.Found.insert(key);
        }
        if (stored) StoredUpdate3(kind, key);
      }
    }
  }

  // The third context rejects its changes: each changed element and each
  // pending deletion takes its row item's values (a plain object with
  // nothing to find keeps its members).
  void ThirdReject() {
    Note("third user: RejectChanges");
    FThird->RejectChanges();
    for (TKind kind : {TKind::Dept, TKind::Emp}) {
      TThirdTable& t = T3(kind);
      for (const auto& [key, row] : std::map<int, TRow>(t.Deleted)) CancelledTo3(kind, key);
      for (int key : std::set<int>(t.Modified)) {
        if (Changed3(kind, key))
          CancelledTo3(kind, key);
        else
          t.Settle(key);
      }
    }
  }

  // Each user stores a change of one row in turn, neither reading the
  // other's: the third context a value of one column, then the first
  // context (through a data set that shows the row, SaveOnPost on) a
  // value of another column; or the other way round. The row item and
  // the database keep what each one stored, and each element what it
  // holds.
  void ThirdAfterFirst() {
    if (FEdit) return ThirdEdit();
    const TKind kind = FRandom.Chance(70) ? TKind::Emp : TKind::Dept;
    TTableModel& m = M(kind);
    TThirdTable& t = T3(kind);
    // A row both hold with nothing pending, that a data set shows.
    std::vector<int> keys;
    for (const auto& [key, row] : m.Held)
      if (m.Stored.count(key) && m.Known.count(key) && !m.New.count(key) && !ChangedLocally(kind, key) &&
          !t.Deleted.count(key) && !t.Dead.count(key) && !(t.Held.count(key) && Changed3(kind, key)) &&
          ShowingView(kind, key, false) >= 0)
        keys.push_back(key);
    if (keys.empty()) return ThirdEdit();
    const int key = FRandom.Pick(keys);
    if (!t.Held.count(key)) ThirdLookUp(kind, key, false);
    if (!FFault.empty() || !t.Held.count(key)) return;
    if (!FSaveOnPost) ToggleSaveOnPost();
    // The first context's value: a name or a salary (a department's name
    // or place), or an employee's department, which leaves the third
    // context's element in a query by department it no longer belongs to.
    const std::size_t mine = static_cast<std::size_t>(1 + FRandom.Below(kind == TKind::Emp ? 3 : 2));
    const std::size_t theirs = mine == 3 ? static_cast<std::size_t>(1 + FRandom.Below(2)) : 3 - mine;
    const bool thirdFirst = FRandom.Chance(50);
    const auto third = [&] {
      Sys::TObject* element = Element3(kind, key);
      if (!element) return Fault("the third user has no element of " + std::to_string(key));
      TValue value = ThirdValue(kind, theirs);
      Note("third user: " + std::string(Label(kind)) + " " + std::to_string(key) + " " +
           String(TableOf(kind).Columns[theirs].Name).ToUtf8() + " := " +
           (std::holds_alternative<std::monostate>(value) ? std::string("NULL") : Show(value)));
      FStyle->Write(kind, element, static_cast<int>(theirs), value);
      TRow row = t.Held.at(key);
      row.V[theirs] = value;
      t.Held[key] = Shown(kind, row);
      t.Modified.insert(key);
      t.Assigned[key].insert(theirs);
      ThirdSave(kind, key, element);
    };
    const auto first = [&] {
      const int shows = ShowingView(kind, key);
      if (shows < 0 || !m.Held.count(key)) return;
      std::vector<bool> changed(TableOf(kind).Columns.size(), false);
      changed[mine] = true;
      TRow row = m.Held.at(key);
      std::vector<TValue> others;
      for (const TValue& v : TableOf(kind).Columns[mine].Choices)
        if (v != row.V[mine]) others.push_back(v);
      row.V[mine] = FRandom.Pick(others);
      BeginEdit(shows, key, row, changed, true);
      EndEdit(TEnd::Post);
    };
    if (thirdFirst) {
      third();
      if (FFault.empty()) first();
    } else {
      first();
      if (FFault.empty() && t.Held.count(key)) third();
    }
    // A department moved: the third context reads again a query by the
    // department its element still names, which the row left.
    if (mine != 3 || !FFault.empty() || !t.Held.count(key) || Changed3(kind, key) || !FRandom.Chance(60)) return;
    MakeThirdPool();
    for (std::size_t i = 0; i < FThirdPool.size(); ++i) {
      const TThirdPooled& p = FThirdPool[i];
      const TCondition& c = TableOf(p.Kind).Queries[static_cast<std::size_t>(p.Query)];
      if (p.Kind == kind && !String(c.Text).IsEmpty() && Bound(c)(t.Held.at(key)))
        return ThirdReloadCollection(static_cast<int>(i));
    }
  }

  // Made with Sys::Make, the model joins the global list that the entity
  // classes find their meta types in.
  TCodeModel* FCodeModel = Sys::Make<TCodeModel>();
  TShape FShape;
  std::string FStyleName;
  uint64_t FSeed;
  TRandom FRandom;
  std::unique_ptr<TStyle> FStyle;
  std::unique_ptr<DataContextSupport::TDemoDatabase> FDb;
  TEntityConnection* FReader = nullptr;
  TDataContext* FCtx = nullptr;
  // A context of its own on the second connection: another user who
  // changes or deletes rows the first context holds.
  TDataContext* FOther = nullptr;
  // The third user: a second context of the first connection, whose
  // elements share the row items of the first context's.
  TDataContext* FThird = nullptr;
  TThirdTable FThirdEmps, FThirdDepts;
  struct TThirdPooled {
    TKind Kind;
    int Query;
    Sys::Ref<IObjectEnumerable<Sys::TObject>> Ref;
    bool Loaded;
  };
  std::vector<TThirdPooled> FThirdPool;
  // What the last check by a fresh context saw of the model, and whether
  // the third user acted since.
  struct TRowsSeen {
    std::map<int, TRow> Row[2];
    std::set<int> RowDeleted[2];
    std::map<int, TRow> Stored[2];
  };
  TRowsSeen FRowsSeen;
  bool FThirdActed = false;
  std::vector<TPooled> FPool;
  std::vector<TView> FViews;
  TTableModel FEmps, FDepts;
  std::optional<TOpenEdit> FEdit;
  bool FSaveOnPost = true;
  int FNextEmpno = 8000;
  // A refused insert stays open (RejectedInsertPosted).
  bool FKeepRefusedInsert = false;
  std::vector<bool> FChangedScratch;
  std::vector<std::string> FLog;
  std::string FFault;
};

void RunSeeds(TShape Shape, const std::string& Style) {
  const int steps = EnvInt("FERRIN_RANDOM_STEPS", 160);
  const int seeds = EnvInt("FERRIN_RANDOM_SEEDS", 4);
  const int first = EnvInt("FERRIN_RANDOM_SEED", 1);
  // Every seed runs: a long run by hand names each one that fails.
  for (int seed = first; seed < first + seeds; ++seed) {
    TestSupport::TTempFolder folder;
    TRandomRun run(Shape, Style, static_cast<uint64_t>(seed), folder);
    run.Run(steps);
  }
}

class EntityDataSetRandomTest : public ::testing::TestWithParam<const char*> {};

}  // namespace EntityDataSetRandomTestSupport

using EntityDataSetRandomTestSupport::EntityDataSetRandomTest;
using EntityDataSetRandomTestSupport::TShape;

TEST_P(EntityDataSetRandomTest, SeveralDataSetsFollowTheirModel) {
  EntityDataSetRandomTestSupport::RunSeeds(TShape::Plain, GetParam());
}

TEST_P(EntityDataSetRandomTest, AMasterDetailPairAndItsNeighboursFollowTheirModel) {
  EntityDataSetRandomTestSupport::RunSeeds(TShape::MasterDetail, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Styles, EntityDataSetRandomTest, ::testing::ValuesIn(EntityDataSetSupport::MappingStyles()),
                         [](const auto& Info) { return std::string(Info.param); });
