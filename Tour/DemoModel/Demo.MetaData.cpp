// The code-built model "Demo": tables, meta types with their attributes,
// generators and keys, the association, and the unit's start-up.
#include "Demo.MetaData.h"

#include <iterator>

#include "Demo.Classes.h"

namespace Demo {

using namespace Ferrin;
using Sys::String;

// Builds the model from two constant row tables, which supply both the column names of the
// database tables and the attributes of the meta types. The model's constructor makes tables, meta
// types and association in that order, because each stage reads pointers set by the one before.
// The unit functions at the end create the single shared instance and free it.
TDemoModel* GlobalDemoModel = nullptr;

namespace {

// One attribute of a code-built meta type: none is read-only, unique or
// has a default value; a length is given only where there is one.
struct TAttributeRow {
  DataTypeCode DataType;
  // Separate from CanBeNull: DNAME may be null in the database but has a plain String field, so
  // this is false, while MGR has an IntegerNullable field and sets both.
  bool NullableType;
  const char16_t* Column;
  bool CanBeNull;
  int32_t Length;
  const char16_t* ServerDataType;
};

// Row order must match DeptMembers and TDeptMember, since rows, names and fields are joined by
// position alone.
constexpr TAttributeRow DeptAttributes[] = {
    {DataTypes::Integer, false, u"DEPTNO", false, NotGiven, u"INTEGER NOT NULL"},
    {DataTypes::String, false, u"DNAME", true, 14, u"VARCHAR(14)"},
    {DataTypes::String, false, u"LOC", true, 13, u"VARCHAR(13)"},
};
constexpr TAttributeRow EmpAttributes[] = {
    {DataTypes::Integer, false, u"EMPNO", false, NotGiven, u"INTEGER NOT NULL"},
    {DataTypes::String, false, u"ENAME", true, 10, u"VARCHAR(10)"},
    {DataTypes::String, false, u"JOB", true, 9, u"VARCHAR2(9)"},
    {DataTypes::Integer, true, u"MGR", true, NotGiven, u"INTEGER"},
    {DataTypes::DateTime, true, u"HIREDATE", true, NotGiven, u"TIMESTAMP"},
    {DataTypes::Double, true, u"SAL", true, NotGiven, u"REAL"},
    {DataTypes::Double, true, u"COMM", true, NotGiven, u"REAL"},
    {DataTypes::Integer, true, u"DEPTNO", true, NotGiven, u"INTEGER"},
};
// Compares the counts only; keeping the order the same is up to whoever edits the rows.
static_assert(std::size(DeptAttributes) == std::size(DeptMembers));
static_assert(std::size(EmpAttributes) == std::size(EmpMembers));

// The columns by name only: no data type, length or scale.
template <std::size_t N>
void AddColumns(TMetaTable* Table, const TAttributeRow (&Rows)[N]) {
  // The new column is not kept here; it is reached through the table passed to its constructor.
  for (const TAttributeRow& s : Rows) Sys::Make<TMetaColumn>(Table, s.Column);
}

// The attributes of Type in the order of their table, each stored in its field.
template <std::size_t N>
void CreateAttributes(TMappedMetaType* Type, const TAttributeRow (&Rows)[N], const char16_t* const (&Names)[N],
                      TMappedAttribute** const (&Fields)[N]) {
  // N is deduced from all three arrays, so lists of different lengths do not compile. For Dept, i
  // = 1 joins the DNAME row, the name "Dname" and &FDname, so FDname receives that attribute.
  for (std::size_t i = 0; i < N; ++i) {
    const TAttributeRow& s = Rows[i];
    // Arguments not named here keep the defaults of TMetaAttributeArgs.
    TMetaAttributeArgs args{.MappedName = s.Column,
                            .CanBeNull = s.CanBeNull,
                            .Length = s.Length,
                            .ServerDataType = s.ServerDataType,
                            .NullableType = s.NullableType};
    *Fields[i] = Sys::Make<TMappedAttribute>(Type, Names[i], s.DataType, args);
  }
}

}  // namespace

// ------------------------------------------------------------------ tables

TDeptTable::TDeptTable(TMetaModel* AModel, const String& AName) : TMetaTable(AModel, AName) {
  AddColumns(this, DeptAttributes);
}

TEmpTable::TEmpTable(TMetaModel* AModel, const String& AName) : TMetaTable(AModel, AName) {
  AddColumns(this, EmpAttributes);
}

// -------------------------------------------------------------- meta types

TDeptMetaType::TDeptMetaType(TDemoModel* AModel)
    : TMappedMetaType(AModel, AModel->DBDept(), DeptTypeName, Classes::TDept::StaticClass()) {}

void TDeptMetaType::CreateMetaAttributes() {
  CreateAttributes(this, DeptAttributes, DeptMembers, {&FDeptno, &FDname, &FLoc});
  // Must follow the call above, which fills FDeptno; before it the generator would be given a null
  // attribute.
  Sys::Make<TTableMetaKeyGenerator>(Model(), u"", FDeptno, TGeneratorFires::gfOnCreate);
}

// Reads FDeptno, so the attributes must have been created before the key.
void TDeptMetaType::CreateMetaKey() { Sys::Make<TMetaKey>(this, u"", ToMetaAttributeArray(FDeptno)); }

TMappedAttribute* TDeptMetaType::Attribute(TDeptMember Member) const noexcept {
  // The order must follow TDeptMember, whose value is the index: Loc is 2 and picks FLoc. The
  // array is filled from the fields on each call, so a member whose attribute is not yet created
  // gives null.
  TMappedAttribute* const fields[] = {FDeptno, FDname, FLoc};
  return fields[static_cast<int>(Member)];
}

TEmpMetaType::TEmpMetaType(TDemoModel* AModel)
    : TMappedMetaType(AModel, AModel->DBEmp(), EmpTypeName, Classes::TEmp::StaticClass()) {}

void TEmpMetaType::CreateMetaAttributes() {
  CreateAttributes(this, EmpAttributes, EmpMembers,
                   {&FEmpno, &FEname, &FJob, &FMgr, &FHiredate, &FSal, &FComm, &FDeptno});
  Sys::Make<TTableMetaKeyGenerator>(Model(), u"", FEmpno, TGeneratorFires::gfOnCreate);
}

void TEmpMetaType::CreateMetaKey() { Sys::Make<TMetaKey>(this, u"", ToMetaAttributeArray(FEmpno)); }

TMappedAttribute* TEmpMetaType::Attribute(TEmpMember Member) const noexcept {
  // Indexed by TEmpMember in the same way: Sal is 5 and picks FSal.
  TMappedAttribute* const fields[] = {FEmpno, FEname, FJob, FMgr, FHiredate, FSal, FComm, FDeptno};
  return fields[static_cast<int>(Member)];
}

// ------------------------------------------------------------- association

TDeptEmpsAssociation::TDeptEmpsAssociation(TDemoModel* AModel)
    : TMetaAssociationOneToMany(AModel, u"Emp.Dept", AModel->Dept(), ToMetaAttributeArray(AModel->Dept()->Deptno()),
                                u"Dept.Emps", AModel->Emp(), ToMetaAttributeArray(AModel->Emp()->Deptno()),
                                TSaveRule::srCascade, TDeleteRule::drCascade) {}

// ------------------------------------------------------------------- model

TDemoModel::TDemoModel(const String& AName) : TMetaModel(AName) {
  // The tables come first because the meta type constructors read them back through DBDept and
  // DBEmp, and these fields have no initial value.
  FDBDept = Sys::Make<TDeptTable>(this);
  FDBEmp = Sys::Make<TEmpTable>(this);
  FDept = Sys::Make<TDeptMetaType>(this);
  FEmp = Sys::Make<TEmpMetaType>(this);
  // Its constructor takes the Deptno attributes of both meta types, so both must be complete by
  // now.
  auto* association = Sys::Make<TDeptEmpsAssociation>(this);
  // The link fields of both types stay null until these two lines. The parent side of the
  // association is Emp's reference to its department, the child side Dept's collection of
  // employees.
  FEmp->FDept = association->ParentReference();
  FDept->FEmps = association->ChildCollection();
}

// ------------------------------------------------------------------- unit

void InitDemoMetaDataUnit() {
  // A repeated call keeps the existing model, so pointers into it stay valid.
  if (!GlobalDemoModel) GlobalDemoModel = Sys::Make<TDemoModel>(u"Demo");
}

// Clearing the pointer as well lets a later start-up build a fresh model.
void FinalizeDemoMetaDataUnit() noexcept { Sys::FreeAndNil(GlobalDemoModel); }

}  // namespace Demo
