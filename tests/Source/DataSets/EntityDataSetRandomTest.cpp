// Seeded random sequences of steps on entity data sets over a code-mapped
// context of departments and employees on SQLite: a plain data set whose
// source is switched between queries, filtered, with a field expression,
// and a master/detail pair. A plain model of the EMP rows (what the
// entities hold, what the database holds, what the source collection
// holds) follows every step, refusals included, and is compared after
// each step with the records, each record's element, the context's
// entities and their modified states, and the rows read through a second
// connection.
//
// The run is deterministic. FERRIN_RANDOM_STEPS (steps per seed),
// FERRIN_RANDOM_SEEDS (number of seeds) and FERRIN_RANDOM_SEED (the first
// seed) make a longer run by hand, for example
//   FERRIN_RANDOM_STEPS=2000 FERRIN_RANDOM_SEEDS=50 test_source
//     --gtest_filter='EntityDataSetRandom*'
// A failure names the seed and the steps that led to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Data.DB.h"
#include "DataContextSupport.h"
#include "Ferrin.Context.h"
#include "Ferrin.DataProvider.Cursor.h"
#include "Ferrin.EntityConnection.h"
#include "Ferrin.EntityContext.h"
#include "Ferrin.EntityDataSet.h"
#include "Ferrin.Enumerable.h"
#include "Ferrin.Linq.Expression.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.NullableTypes.h"
#include "SchemaModel.h"
#include "TestSupport.h"

namespace EntityDataSetRandomTestSupport {

using namespace Ferrin;
using Sys::String;

// ------------------------------------------------------------- the model

class TRandomEmp;

class TRandomDept : public TMappedEntity {
  SYS_CLASS(TRandomDept, TMappedEntity)
 public:
  using inherited::inherited;
  // The cache makes entities with the parameterless constructor.
  TRandomDept() : TMappedEntity(GetMetaModelList()->GetMetaType(StaticClass())) {}

 protected:
  void BindMembers() override {
    TMetaType* t = TEntity::MetaType();
    BindAttributeStorage(&FDeptno, t->MetaAttributes()->Get(u"Deptno"));
    BindAttributeStorage(&FDname, t->MetaAttributes()->Get(u"Dname"));
    BindAttributeStorage(&FLoc, t->MetaAttributes()->Get(u"Loc"));
    Collections()->InitCollectionData(FEmps, t->MetaCollections()->Get(u"Emps"),
                                      TMappedCollection<TRandomEmp>::StaticMeta());
  }

 private:
  int32_t FDeptno = 0;
  String FDname, FLoc;
  TCollectionData FEmps;
};

class TRandomEmp : public TMappedEntity {
  SYS_CLASS(TRandomEmp, TMappedEntity)
 public:
  using inherited::inherited;
  TRandomEmp() : TMappedEntity(GetMetaModelList()->GetMetaType(StaticClass())) {}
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
    References()->InitReferenceData(FDept, t->MetaReferences()->Get(u"Dept"));
  }

 private:
  TReferenceData FDept;
};

// DEPT and EMP as the demonstration has them, mapped in code.
class TRandomModel : public TMetaModel {
  SYS_CLASS(TRandomModel, TMetaModel)
 public:
  TRandomModel() : TMetaModel(u"EntityDataSetRandom") {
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
        1, {}, TRandomDept::StaticClass());
    TAttr sal = attr(u"Sal", u"SAL", DataTypes::Double, true);
    sal.NullableType = true;
    Emp = SchemaModel::TypeOf(
        this, u"EMP", u"Emp",
        {attr(u"Empno", u"EMPNO", Int, false), attr(u"Ename", u"ENAME", Str, true, 10), sal,
         attr(u"Deptno", u"DEPTNO", Int, true)},
        1, {}, TRandomEmp::StaticClass());
    Sys::Make<TMetaAssociationOneToMany>(this, u"Emp.Dept", Dept, ToMetaAttributeArray(Dept->A(u"Deptno")),
                                         u"Dept.Emps", Emp, ToMetaAttributeArray(Emp->A(u"Deptno")),
                                         TSaveRule::srCascade, TDeleteRule::drNone);
  }
  SchemaModel::TRowType *Dept = nullptr, *Emp = nullptr;
};

// ------------------------------------------------------------- the rows

// One EMP row as the plain model keeps it.
struct TEmpRow {
  int Empno = 0;
  std::string Ename;
  std::optional<double> Sal;
  std::optional<int> Deptno;
  bool operator==(const TEmpRow&) const = default;
};

std::string Show(const TEmpRow& Row) {
  std::ostringstream text;
  text << Row.Empno << "/" << Row.Ename << "/";
  if (Row.Sal) text << *Row.Sal; else text << "-";
  text << "/";
  if (Row.Deptno) text << *Row.Deptno; else text << "-";
  return text.str();
}

std::string Show(const std::vector<TEmpRow>& Rows) {
  std::string text;
  for (const TEmpRow& r : Rows) text += Show(r) + " ";
  return text;
}

TEmpRow RowOf(TRandomEmp* E) {
  TEmpRow row;
  row.Empno = E->FEmpno;
  row.Ename = E->FEname.ToUtf8();
  if (E->FSal.HasValue()) row.Sal = E->FSal.GetValue();
  if (E->FDeptno.HasValue()) row.Deptno = E->FDeptno.GetValue();
  return row;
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

 private:
  uint64_t FState;
};

// ------------------------------------------------------------- the run

enum class TShape { Plain, MasterDetail };

struct TSource {
  const char16_t* Condition;  // empty: every employee
  bool (*Holds)(const TEmpRow&);
};

const std::vector<TSource>& Sources() {
  static const std::vector<TSource> sources{
      {u"", [](const TEmpRow&) { return true; }},
      {u"Deptno = 30", [](const TEmpRow& R) { return R.Deptno == 30; }},
      {u"Deptno = 20", [](const TEmpRow& R) { return R.Deptno == 20; }},
  };
  return sources;
}

struct TFilter {
  const char16_t* Text;
  bool (*Holds)(const TEmpRow&);
};

const std::vector<TFilter>& Filters() {
  static const std::vector<TFilter> filters{
      {u"Sal > 1000", [](const TEmpRow& R) { return R.Sal && *R.Sal > 1000; }},
      {u"Deptno = 30", [](const TEmpRow& R) { return R.Deptno == 30; }},
      {u"Ename < 'M'", [](const TEmpRow& R) { return R.Ename < "M"; }},
  };
  return filters;
}

const std::vector<std::string> Names{"ADAMS", "BLAKE", "CLARK", "FORD", "KING", "MILLER", "SCOTT", "TURNER"};
const std::vector<std::optional<double>> Salaries{std::nullopt, 500, 950, 1100, 1500, 2450, 3000};
const std::vector<std::optional<int>> Deptnos{std::nullopt, 10, 20, 30, 40};

class TRandomRun {
 public:
  TRandomRun(TShape AShape, uint64_t ASeed, const TestSupport::TTempFolder& Folder)
      : FShape(AShape), FSeed(ASeed), FRandom(ASeed) {
    FDb = std::make_unique<DataContextSupport::TDemoDatabase>("SQLite", *FModel, Folder, "edsrandom");
    FDb->Run(u"insert into DEPT (DEPTNO, DNAME, LOC) values (40, 'OPERATIONS', 'BOSTON')");
    FReader = Sys::Make<TEntityConnection>(nullptr);
    FReader->Connect(u"Data Provider=dbExpress;SQL Dialect=SQLite;DriverName=Sqlite;Database=" +
                     Folder.File("edsrandom.db3"));
    FCtx = Sys::Make<TCustomEntityContext>(FModel, FDb->Conn);
    // Every employee stays in the cache: a key is refused by the context
    // whatever source the data set shows.
    FAll = FCtx->GetEntities(FModel->Emp, TExpression());
    for (const auto& [empno, ename, sal, deptno] :
         {std::tuple{7369, "SMITH", 800.0, 20}, std::tuple{7499, "ALLEN", 1600.0, 30},
          std::tuple{7521, "WARD", 1250.0, 30}}) {
      const TEmpRow row{empno, ename, sal, deptno};
      FStored[empno] = row;
      FHeld[empno] = row;
    }
    FData = Sys::Make<TEntityDataSet>(nullptr);
    if (FShape == TShape::MasterDetail) {
      FMaster = Sys::Make<TEntityDataSet>(nullptr);
      FMasterSource = Sys::Make<Data::TDataSource>(nullptr);
      FMasterSource->SetDataSet(FMaster);
      FMaster->SetSourceCollection(FCtx->GetEntities(FModel->Dept, TExpression()));
      FMaster->Open();
      FData->SetMasterSource(FMasterSource);
      FData->SetMasterFields(u"Deptno");
      FData->SetDetailFields(u"Deptno");
    }
    SetSource(0);
    FData->Open();
    FOpen = true;
  }
  ~TRandomRun() {
    Sys::Free(FData);
    if (FMasterSource) Sys::Free(FMasterSource);
    if (FMaster) Sys::Free(FMaster);
    FAll = nullptr;
    FSourceCollection = nullptr;
    Sys::Free(FCtx);
    Sys::Free(FReader);
    FDb.reset();
    Sys::Free(FModel);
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
      } catch (const Sys::Exception& e) {
        return Fail(std::string("the step raised ") + e.ClassName().ToUtf8() + ": " + e.Message().ToUtf8());
      }
      diff = Compare();
      if (!diff.empty()) return Fail(diff);
    }
    return true;
  }

 private:
  // ------------------------------------------------------------ helpers

  bool Fail(const std::string& Diff) {
    std::string log;
    const std::size_t from = FLog.size() > 40 ? FLog.size() - 40 : 0;
    for (std::size_t i = from; i < FLog.size(); ++i) log += "  " + std::to_string(i + 1) + ". " + FLog[i] + "\n";
    ADD_FAILURE() << (FShape == TShape::Plain ? "plain" : "master/detail") << " seed " << FSeed << " after step "
                  << FLog.size() << ":\n" << Diff << "\nsteps (last 40):\n" << log;
    return false;
  }
  void Note(const std::string& Text) { FLog.push_back(Text); }

  Data::TField* F(const char16_t* Name) { return FData->FieldByName(Name); }
  bool Browsing() const { return FData->State() == Data::TDataSetState::dsBrowse; }

  void SetSource(int Index) {
    FSourceIndex = Index;
    const TSource& s = Sources()[static_cast<std::size_t>(Index)];
    FSourceCollection = String(s.Condition).IsEmpty() ? FCtx->GetEntities(FModel->Emp, TExpression())
                                                       : FCtx->GetEntities(FModel->Emp, String(s.Condition));
    FData->SetSourceCollection(FSourceCollection);
    // A new query reads its rows when first used (a view of it reads its
    // own).
    FMembers.clear();
    FSourceRead = false;
    FUnsure.clear();
    FreshView();
  }

  // The source collection's first use reads the rows and the local
  // changes that hold.
  void SourceUsed() {
    if (FSourceRead) return;
    FSourceRead = true;
    for (const auto& [empno, row] : FHeld)
      if (InSource(row)) FMembers.insert(empno);
  }

  bool InSource(const TEmpRow& Row) const { return Sources()[static_cast<std::size_t>(FSourceIndex)].Holds(Row); }
  // Whether the records are a view of the source (a filter or a master in
  // force), and whether Row belongs to it.
  bool Viewed() { return FFilter >= 0 || FShape == TShape::MasterDetail; }
  bool InView(const TEmpRow& Row) { return InSource(Row) && PassesFullFilter(Row); }
  // The data set's own test of an element it posts: the filter and the
  // master's values, not the source's condition.
  bool PassesFullFilter(const TEmpRow& Row) {
    if (FFilter >= 0 && !Filters()[static_cast<std::size_t>(FFilter)].Holds(Row)) return false;
    if (FShape == TShape::MasterDetail) {
      const std::optional<int> master = MasterDeptno();
      if (!master || Row.Deptno != master) return false;
    }
    return true;
  }
  // A view made anew reads the rows and the local changes that hold.
  void FreshView() {
    FView.clear();
    FUnsure.clear();
    if (!Viewed()) return;
    for (const auto& [empno, row] : FHeld)
      if (InView(row)) FView.insert(empno);
  }
  // A change stored (or attached) reaches the collections: each takes in
  // or lets go of the element by its condition.
  void StoredChange(int Empno, bool Added) {
    const TEmpRow& row = FHeld.at(Empno);
    FUnsure.erase(Empno);
    // A collection not read yet hears nothing.
    if (FSourceRead && InSource(row))
      FMembers.insert(Empno);
    else if (FSourceRead && !Added)
      FMembers.erase(Empno);
    if (!Viewed()) return;
    if (InView(row))
      FView.insert(Empno);
    else if (!Added)
      FView.erase(Empno);
  }

  std::optional<int> MasterDeptno() {
    if (!FMaster || !FMaster->Active() || FMaster->RecordCount() == 0) return std::nullopt;
    return FMaster->FieldByName(u"Deptno")->AsInteger();
  }

  // The records the data set must show, in key order.
  std::vector<TEmpRow> Expected() {
    if (!Viewed()) SourceUsed();
    std::vector<TEmpRow> rows;
    for (int empno : Viewed() ? FView : FMembers) rows.push_back(FHeld.at(empno));
    return rows;
  }

  TEmpRow RecordRow() {
    TEmpRow row;
    row.Empno = F(u"Empno")->AsInteger();
    row.Ename = F(u"Ename")->AsString().ToUtf8();
    if (!F(u"Sal")->IsNull()) row.Sal = F(u"Sal")->AsFloat();
    if (!F(u"Deptno")->IsNull()) row.Deptno = F(u"Deptno")->AsInteger();
    return row;
  }

  void WriteRow(const std::optional<std::string>& Ename, const std::optional<std::optional<double>>& Sal,
                const std::optional<std::optional<int>>& Deptno) {
    if (Ename) F(u"Ename")->SetAsString(String::FromUtf8(*Ename));
    if (Sal) {
      if (*Sal)
        F(u"Sal")->SetAsFloat(**Sal);
      else
        F(u"Sal")->Clear();
    }
    if (Deptno) {
      if (*Deptno)
        F(u"Deptno")->SetAsInteger(**Deptno);
      else
        F(u"Deptno")->Clear();
    }
  }

  // ------------------------------------------------------- comparison

  std::string Compare() {
    std::ostringstream diff;
    // The database, through a connection of its own.
    {
      std::vector<TEmpRow> stored;
      Sys::Ref<IFRCursor> c =
          FReader->ExecuteCursor(u"select EMPNO, ENAME, SAL, DEPTNO from EMP order by EMPNO", nullptr);
      for (; !c->Eof(); c->Next()) {
        TEmpRow row;
        row.Empno = c->Fields()->Fields(0)->AsInteger();
        row.Ename = c->Fields()->Fields(1)->AsString().ToUtf8();
        if (!c->Fields()->Fields(2)->IsNull()) row.Sal = c->Fields()->Fields(2)->AsFloat();
        if (!c->Fields()->Fields(3)->IsNull()) row.Deptno = c->Fields()->Fields(3)->AsInteger();
        stored.push_back(row);
      }
      std::vector<TEmpRow> expected;
      for (const auto& [empno, row] : FStored) expected.push_back(row);
      if (stored != expected) diff << "database: " << Show(stored) << "\n   model: " << Show(expected) << "\n";
    }
    // The context's entities and their pending states.
    for (const auto& [empno, row] : FHeld) {
      auto* e = static_cast<TRandomEmp*>(FCtx->GetEntity(FModel->Emp, Sys::Variant(empno)));
      if (!e) {
        diff << "entity " << empno << " is not in the context\n";
        continue;
      }
      if (RowOf(e) != row) diff << "entity " << Show(RowOf(e)) << ", model " << Show(row) << "\n";
      const bool pending = FPending.count(empno) != 0;
      if ((e->UpdateState() == TUpdateState::usModified) != pending)
        diff << "entity " << empno << (pending ? " has nothing pending" : " has a change pending") << "\n";
      const bool isNew = FNew.count(empno) != 0;
      if ((e->EntityState() == TEntityState::esNew) != isNew)
        diff << "entity " << empno << " state " << static_cast<int>(e->EntityState()) << "\n";
    }
    if (FOpen != FData->Active()) diff << "data set " << (FOpen ? "closed" : "open") << "\n";
    if (!FOpen || !Browsing()) return diff.str();
    // The records from the first, each with its element.
    const int recNo = FData->RecNo();
    std::vector<TEmpRow> shown;
    for (FData->First(); !FData->Eof(); FData->Next()) {
      const TEmpRow row = RecordRow();
      shown.push_back(row);
      auto* element = dynamic_cast<TRandomEmp*>(FData->CurrentObject());
      if (!element)
        diff << "record " << Show(row) << " has no element\n";
      else if (RowOf(element) != row)
        diff << "record " << Show(row) << " shows element " << Show(RowOf(element)) << "\n";
      if (FExpression) {
        Data::TField* twice = F(u"Twice");
        const bool ok = row.Sal ? !twice->IsNull() && twice->AsFloat() == *row.Sal * 2 : twice->IsNull();
        if (!ok) diff << "record " << Show(row) << " Twice " << twice->AsString().ToUtf8() << "\n";
      }
    }
    std::sort(shown.begin(), shown.end(), [](const TEmpRow& A, const TEmpRow& B) { return A.Empno < B.Empno; });
    // An element the model cannot place (see FUnsure) counts as shown or
    // not, as the data set has it.
    std::vector<TEmpRow> expected = Expected();
    for (const TEmpRow& row : shown)
      if (FUnsure.count(row.Empno) && FHeld.count(row.Empno) &&
          std::none_of(expected.begin(), expected.end(), [&](const TEmpRow& E) { return E.Empno == row.Empno; }))
        expected.push_back(FHeld.at(row.Empno));
    std::erase_if(expected, [&](const TEmpRow& E) {
      return FUnsure.count(E.Empno) &&
             std::none_of(shown.begin(), shown.end(), [&](const TEmpRow& S) { return S.Empno == E.Empno; });
    });
    std::sort(expected.begin(), expected.end(), [](const TEmpRow& A, const TEmpRow& B) { return A.Empno < B.Empno; });
    if (shown != expected) diff << "records: " << Show(shown) << "\n  model: " << Show(expected) << "\n";
    if (FData->RecordCount() != static_cast<int>(expected.size()))
      diff << "record count " << FData->RecordCount() << ", model " << expected.size() << "\n";
    if (recNo >= 1 && recNo <= FData->RecordCount()) FData->SetRecNo(recNo);
    return diff.str();
  }

  // ------------------------------------------------------------ steps

  void Step() {
    if (!FOpen) {
      if (FRandom.Chance(50)) {
        Note("Open");
        FData->Open();
        FOpen = true;
        // Every opening builds the view of a filter or a master anew.
        FreshView();
        if (!Viewed()) SourceUsed();
        return;
      }
    }
    switch (FRandom.Below(20)) {
      case 0:
        if (FOpen) {
          Note("Close");
          FData->Close();
          FOpen = false;
        }
        return;
      case 1:
        SwitchSource();
        return;
      case 2:
        ToggleFilter();
        return;
      case 3:
        ToggleExpression();
        return;
      case 4:
      case 5:
        Navigate();
        return;
      case 6:
      case 7:
      case 8:
        EditRecord();
        return;
      case 9:
      case 10:
        InsertRecord();
        return;
      case 11:
        DeleteRecord();
        return;
      case 12:
        Submit();
        return;
      case 13:
        Reject();
        return;
      case 14:
        FSaveOnPost = !FSaveOnPost;
        FData->Options()->SetSaveOnPost(FSaveOnPost);
        Note(std::string("SaveOnPost ") + (FSaveOnPost ? "on" : "off"));
        return;
      case 15:
        BadEditThenReject();
        return;
      default:
        ScrollMaster();
        return;
    }
  }

  void SwitchSource() {
    if (FShape == TShape::MasterDetail) return;
    const int index = FRandom.Below(static_cast<int>(Sources().size()));
    Note("Source " + String(Sources()[static_cast<std::size_t>(index)].Condition).ToUtf8());
    const bool wasOpen = FOpen;
    SetSource(index);
    // A new source closes the data set; it is opened again as it was.
    if (wasOpen && !FData->Active()) FData->Open();
    FOpen = FData->Active();
    if (FOpen && !Viewed()) SourceUsed();
  }

  void ToggleFilter() {
    if (FFilter >= 0) {
      Note("Filtered off");
      FData->SetFiltered(false);
      FFilter = -1;
      FreshView();
      if (FOpen && !Viewed()) SourceUsed();
      return;
    }
    const int index = FRandom.Below(static_cast<int>(Filters().size()));
    Note("Filter " + String(Filters()[static_cast<std::size_t>(index)].Text).ToUtf8());
    FData->SetFilterText(Filters()[static_cast<std::size_t>(index)].Text);
    FData->SetFiltered(true);
    FFilter = index;
    FreshView();
  }

  void ToggleExpression() {
    if (FExpression) {
      Note("ClearFieldExpressions");
      FData->ClearFieldExpressions();
      FExpression = false;
    } else {
      Note("AddFieldExpression Twice = Sal * 2");
      FData->AddFieldExpression(String(u"Twice"), String(u"Sal * 2"));
      FExpression = true;
    }
    // The field rebuild closes and opens the data set.
    if (FOpen) FreshView();
  }

  void Navigate() {
    if (!FOpen) return;
    switch (FRandom.Below(5)) {
      case 0:
        Note("First");
        FData->First();
        break;
      case 1:
        Note("Last");
        FData->Last();
        break;
      case 2:
        Note("Next");
        FData->Next();
        break;
      case 3:
        Note("Prior");
        FData->Prior();
        break;
      default: {
        const int by = FRandom.Below(5) - 2;
        Note("MoveBy " + std::to_string(by));
        FData->MoveBy(by);
      }
    }
  }

  void ScrollMaster() {
    if (!FMaster) return Navigate();
    const std::optional<int> before = MasterDeptno();
    switch (FRandom.Below(3)) {
      case 0:
        Note("Master Next");
        FMaster->Next();
        break;
      case 1:
        Note("Master Prior");
        FMaster->Prior();
        break;
      default:
        Note("Master First");
        FMaster->First();
    }
    // Another master record filters the detail anew.
    if (MasterDeptno() != before) FreshView();
  }

  // The element of the current record as the model knows it.
  std::optional<int> CurrentEmpno() {
    if (!FOpen || FData->RecordCount() == 0 || (FData->Eof() && FData->Bof())) return std::nullopt;
    return F(u"Empno")->AsInteger();
  }

  // Marks Empno changed as a post of Row leaves it: saved at once, or
  // pending in the context.
  void Posted(const TEmpRow& Row, bool IsNew) {
    FHeld[Row.Empno] = Row;
    if (FSaveOnPost) {
      FStored[Row.Empno] = Row;
      FPending.erase(Row.Empno);
      FNew.erase(Row.Empno);
      StoredChange(Row.Empno, IsNew);
    } else {
      FPending.insert(Row.Empno);
      if (IsNew) FNew.insert(Row.Empno);
    }
  }

  void EditRecord() {
    const std::optional<int> empno = CurrentEmpno();
    if (!empno) return;
    TEmpRow row = FHeld.at(*empno);
    const TEmpRow before = row;
    std::optional<std::string> ename;
    std::optional<std::optional<double>> sal;
    std::optional<std::optional<int>> deptno;
    // A missing department only where the post saves at once, so that the
    // refusal is the post's.
    const bool bad = FSaveOnPost && FRandom.Chance(10);
    if (FRandom.Chance(50)) ename = FRandom.Pick(Names);
    if (FRandom.Chance(50)) sal = FRandom.Pick(Salaries);
    if (FRandom.Chance(40) || bad) deptno = bad ? std::optional<int>(99) : FRandom.Pick(Deptnos);
    if (ename) row.Ename = *ename;
    if (sal) row.Sal = *sal;
    if (deptno) row.Deptno = *deptno;
    if (row == before) {
      row.Ename = before.Ename == "EDITED" ? "CHANGED" : "EDITED";
      ename = row.Ename;
    }
    const bool cancel = FRandom.Chance(20);
    Note("Edit " + Show(before) + " -> " + Show(row) + (cancel ? " Cancel" : " Post"));
    FData->Edit();
    WriteRow(ename, sal, deptno);
    if (cancel) {
      FData->Cancel();
      return;
    }
    try {
      FData->Post();
    } catch (const Sys::Exception& e) {
      Note("  refused: " + e.Message().ToUtf8());
      if (!bad) FLog.back() += " (unexpected)";
      FData->Cancel();
      if (!bad) throw;
      return;
    }
    if (bad) Note("  (a post naming a missing department was taken)");
    Posted(row, FNew.count(row.Empno) != 0);
    // The data set lets a view's element go when it no longer passes.
    if (Viewed() && !PassesFullFilter(row)) FView.erase(row.Empno);
  }

  void InsertRecord() {
    if (!FOpen) return;
    TEmpRow row;
    const bool duplicate = !FHeld.empty() && FRandom.Chance(12);
    if (duplicate) {
      std::vector<int> keys;
      for (const auto& [empno, r] : FHeld) keys.push_back(empno);
      row.Empno = FRandom.Pick(keys);
    } else {
      row.Empno = FNextEmpno++;
    }
    const bool bad = !duplicate && FSaveOnPost && FRandom.Chance(10);
    row.Ename = FRandom.Pick(Names);
    row.Sal = FRandom.Pick(Salaries);
    const std::optional<int> master = MasterDeptno();
    if (FShape == TShape::MasterDetail)
      row.Deptno = bad ? std::optional<int>(99) : master;
    else
      row.Deptno = bad ? std::optional<int>(99) : FRandom.Pick(Deptnos);
    const bool append = FRandom.Chance(50);
    const bool cancel = FRandom.Chance(15);
    Note(std::string(append ? "Append " : "Insert ") + Show(row) + (cancel ? " Cancel" : " Post"));
    if (append)
      FData->Append();
    else
      FData->Insert();
    F(u"Empno")->SetAsInteger(row.Empno);
    WriteRow(row.Ename, row.Sal, FShape == TShape::MasterDetail && !bad ? std::nullopt
                                                                        : std::optional<std::optional<int>>(row.Deptno));
    if (cancel) {
      FData->Cancel();
      return;
    }
    const bool refusal = duplicate || bad;
    // The post puts the new element into the source.
    SourceUsed();
    try {
      FData->Post();
    } catch (const Sys::Exception& e) {
      Note("  refused: " + e.Message().ToUtf8());
      FData->Cancel();
      if (!refusal) throw;
      return;
    }
    if (refusal) Note("  (the refusal did not come)");
    FHeld[row.Empno] = row;
    FMembers.insert(row.Empno);
    if (Viewed() && PassesFullFilter(row)) FView.insert(row.Empno);
    Posted(row, true);
  }

  void DeleteRecord() {
    const std::optional<int> empno = CurrentEmpno();
    if (!empno) return;
    Note("Delete " + Show(FHeld.at(*empno)));
    SourceUsed();
    FData->Delete();
    FMembers.erase(*empno);
    FView.erase(*empno);
    FUnsure.erase(*empno);
    FHeld.erase(*empno);
    if (FNew.count(*empno) && !FSaveOnPost) {
      // A pending new element deleted: nothing is left to store.
      FNew.erase(*empno);
      FPending.erase(*empno);
      return;
    }
    if (FSaveOnPost) {
      FStored.erase(*empno);
      FPending.erase(*empno);
      FNew.erase(*empno);
    } else {
      FDeleted.insert(*empno);
      FPending.erase(*empno);
    }
  }

  void Submit() {
    Note("SubmitChanges");
    FCtx->SubmitChanges();
    for (int empno : FDeleted) FStored.erase(empno);
    FDeleted.clear();
    for (const auto& [empno, row] : FHeld) FStored[empno] = row;
    for (int empno : FPending) StoredChange(empno, FNew.count(empno) != 0);
    FPending.clear();
    FNew.clear();
  }

  void Reject() {
    Note("RejectChanges");
    FCtx->RejectChanges();
    Rejected();
  }

  void Rejected() {
    for (int empno : FNew) {
      FHeld.erase(empno);
      FMembers.erase(empno);
      FView.erase(empno);
    }
    FNew.clear();
    for (const auto& [empno, row] : FStored) {
      // A deleted element comes back to the context; a collection that let
      // it go hears of it only when it reads its rows again (a refresh
      // after a refused post may).
      if (!FHeld.count(empno)) FUnsure.insert(empno);
      FHeld[empno] = row;
    }
    FDeleted.clear();
    FPending.clear();
  }

  // Undoing input that names a missing department: the edit posted (kept
  // in the context), then every change rejected.
  void BadEditThenReject() {
    const std::optional<int> empno = CurrentEmpno();
    if (!empno || FSaveOnPost) return;
    Note("Edit Deptno of " + std::to_string(*empno) + " to 10, then 99, Post, RejectChanges");
    // One edit: a view may let the element go after its post.
    FData->Edit();
    F(u"Deptno")->SetAsInteger(10);
    F(u"Deptno")->SetAsInteger(99);
    FData->Post();
    // A view the element left does not take it back on the reject (a
    // cancel sends the collections no event).
    TEmpRow bad = FHeld.at(*empno);
    bad.Deptno = 99;
    if (Viewed() && !PassesFullFilter(bad)) {
      FView.erase(*empno);
      FUnsure.insert(*empno);
    }
    FCtx->RejectChanges();
    Rejected();
  }

  // Made with Sys::Make, the model joins the global list that the entity
  // classes find their meta types in.
  TRandomModel* FModel = Sys::Make<TRandomModel>();
  TShape FShape;
  uint64_t FSeed;
  TRandom FRandom;
  std::unique_ptr<DataContextSupport::TDemoDatabase> FDb;
  TEntityConnection* FReader = nullptr;
  TCustomEntityContext* FCtx = nullptr;
  Sys::Ref<IObjectEnumerable<Sys::TObject>> FAll, FSourceCollection;
  TEntityDataSet* FData = nullptr;
  TEntityDataSet* FMaster = nullptr;
  Data::TDataSource* FMasterSource = nullptr;

  // The plain model: the rows stored, the rows the context's live
  // entities hold, the keys pending as new, changed or deleted, and the
  // source collection's members.
  std::map<int, TEmpRow> FStored, FHeld;
  std::set<int> FPending, FNew, FDeleted, FMembers, FView;
  // Elements the records may show or not: a rejected change brought them
  // back where no collection event tells the views, until a view is made
  // anew or their change is stored.
  std::set<int> FUnsure;
  int FSourceIndex = 0;
  bool FSourceRead = false;
  int FFilter = -1;
  bool FExpression = false;
  bool FOpen = false;
  bool FSaveOnPost = true;
  int FNextEmpno = 8000;
  std::vector<std::string> FLog;
};

void RunSeeds(TShape Shape) {
  const int steps = EnvInt("FERRIN_RANDOM_STEPS", 120);
  const int seeds = EnvInt("FERRIN_RANDOM_SEEDS", 4);
  const int first = EnvInt("FERRIN_RANDOM_SEED", 1);
  for (int seed = first; seed < first + seeds; ++seed) {
    TestSupport::TTempFolder folder;
    TRandomRun run(Shape, static_cast<uint64_t>(seed), folder);
    if (!run.Run(steps)) return;
  }
}

}  // namespace EntityDataSetRandomTestSupport

TEST(EntityDataSetRandomTest, APlainDataSetFollowsItsModel) {
  EntityDataSetRandomTestSupport::RunSeeds(EntityDataSetRandomTestSupport::TShape::Plain);
}

TEST(EntityDataSetRandomTest, AMasterDetailPairFollowsItsModel) {
  EntityDataSetRandomTestSupport::RunSeeds(EntityDataSetRandomTestSupport::TShape::MasterDetail);
}
