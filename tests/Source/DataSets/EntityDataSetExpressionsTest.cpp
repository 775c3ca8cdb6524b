// The entity data set's in-memory expressions over a data context's
// departments and employees on SQLite: field expressions as read-only
// fields that follow edits and are rebuilt while open, Filter texts over
// members and references, and master/detail links that follow integer,
// text, float and date-time master values (also nulls) exactly, whatever
// the decimal separator and date format, show no details for a master
// without a record and leave the detail alone while the master's key stays,
// with MasterReference and the component's error texts.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DataContextSupport.h"
#include "EntityDataSetSupport.h"
#include "Data.DB.h"
#include "Ferrin.Context.h"
#include "Ferrin.Entity.h"
#include "Ferrin.EntityAttributes.h"
#include "Ferrin.EntityDataSet.h"
#include "Ferrin.Enumerable.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Linq.Compiler.h"
#include "Ferrin.Linq.Expression.h"
#include "SchemaModel.h"
#include "Sys.DateUtils.h"
#include "Sys.Format.h"
#include "TestSupport.h"

using namespace Ferrin;
using Sys::String;
using TestSupport::MessageOf;

namespace EntityDataSetExpressionsTestSupport {

using TEntities = Sys::Ref<IObjectEnumerable<Sys::TObject>>;

class EntityDataSetExpressionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Db = std::make_unique<DataContextSupport::TDemoDatabase>("SQLite", Model, Folder, "edsx");
    Conn = Db->Conn;
    for (int id = 1; id <= 4; ++id)
      Db->Run(u"insert into " + Db->Q(u"ALLTYPES") + u" (" + Db->Q(u"ID") + u") values (" + Sys::IntToStr(int64_t{id}) + u")");
    Session = Sys::Make<DataContextSupport::TEntityDataContext>(&Model, Conn);
    Emps = Session->GetEntities(Model.Emp, TExpression());
    Depts = Session->GetEntities(Model.Dept, TExpression());
    DataSet = Sys::Make<TEntityDataSet>(nullptr);
    Master = Sys::Make<TEntityDataSet>(nullptr);
    MasterSource = Sys::Make<Data::TDataSource>(nullptr);
    MasterSource->SetDataSet(Master);
  }
  void TearDown() override {
    Sys::Free(DataSet);
    Sys::Free(MasterSource);
    Sys::Free(Master);
    Emps = nullptr;
    Depts = nullptr;
    Sys::Free(Session);
    Db.reset();
  }
  void OpenEmps() {
    DataSet->SetSourceCollection(Emps);
    DataSet->Open();
  }
  // Detail over Detail's collection linked to the master over Master's.
  void Link(const TEntities& MasterRows, const TEntities& DetailRows, const String& MasterFields,
            const String& DetailFields) {
    Master->SetSourceCollection(MasterRows);
    Master->Open();
    DataSet->SetSourceCollection(DetailRows);
    DataSet->SetMasterSource(MasterSource);
    DataSet->SetMasterFields(MasterFields);
    DataSet->SetDetailFields(DetailFields);
    DataSet->Open();
  }
  Data::TField* F(const char16_t* Name) { return DataSet->FieldByName(Name); }
  // Field Name of every record, separated by blanks.
  std::string Column(const char16_t* Name) {
    std::string text;
    for (DataSet->First(); !DataSet->Eof(); DataSet->Next()) text += F(Name)->AsString().ToUtf8() + " ";
    return text;
  }
  std::string FieldNames() {
    std::string text;
    for (int i = 0; i < DataSet->FieldCount(); ++i) text += DataSet->Fields()->Fields(i)->FieldName().ToUtf8() + " ";
    return text;
  }

  TestSupport::TTempFolder Folder;
  SchemaModel::TSchemaModel Model{SchemaModel::pDemo,
                                  {DataTypes::Double, DataTypes::DateTime, DataTypes::String},
                                  u"EntityDataSetExpressions"};
  std::unique_ptr<DataContextSupport::TDemoDatabase> Db;
  TEntityConnection* Conn = nullptr;
  DataContextSupport::TEntityDataContext* Session = nullptr;
  TEntities Emps, Depts;
  TEntityDataSet* DataSet = nullptr;
  TEntityDataSet* Master = nullptr;
  Data::TDataSource* MasterSource = nullptr;
};

const String Head = u"[TEntityDataSet]\r\n\r\n";

}  // namespace EntityDataSetExpressionsTestSupport

using namespace EntityDataSetExpressionsTestSupport;

TEST_F(EntityDataSetExpressionsTest, FieldExpressionsAreReadOnlyFieldsThatFollowEdits) {
  OpenEmps();
  DataSet->Next();  // ALLEN
  DataSet->AddFieldExpression(String(u"MathExpr"), String(u"SAL + 321"));
  DataSet->AddFieldExpression(String(u"Ename + '!'"));
  EXPECT_EQ(FieldNames(), "Empno Ename Sal Deptno MathExpr Ename + '!' ");
  // The rebuild keeps the record.
  EXPECT_EQ(F(u"Ename")->AsString(), u"ALLEN");
  EXPECT_TRUE(F(u"MathExpr")->ReadOnly());
  EXPECT_EQ(Column(u"MathExpr"), "1121 1921 1571 ");
  EXPECT_EQ(Column(u"Ename + '!'"), "SMITH! ALLEN! WARD! ");

  DataSet->First();
  DataSet->Edit();
  F(u"Sal")->SetAsFloat(1000);
  EXPECT_EQ(F(u"MathExpr")->AsFloat(), 1321);
  F(u"Ename")->SetAsString(u"JONES");
  EXPECT_EQ(F(u"Ename + '!'")->AsString(), u"JONES!");
  DataSet->Cancel();

  DataSet->DeleteFieldExpression(u"MathExpr");
  DataSet->DeleteFieldExpression(u"NoSuchField");
  EXPECT_EQ(FieldNames(), "Empno Ename Sal Deptno Ename + '!' ");
  DataSet->AddFieldExpression(String(u"Twice"), String(u"Sal * 2"));
  DataSet->DeleteFieldExpression(0);
  EXPECT_EQ(FieldNames(), "Empno Ename Sal Deptno Twice ");
  EXPECT_EQ(Column(u"Twice"), "1600 3200 2500 ");
  DataSet->ClearFieldExpressions();
  EXPECT_EQ(FieldNames(), "Empno Ename Sal Deptno ");
  EXPECT_EQ(MessageOf<Sys::EListError>([&] { DataSet->DeleteFieldExpression(0); }), u"List index out of bounds (0)");
}

// With persistent fields the opening makes no field objects: an expression
// field added while open gets one after the others (the attribute fields
// left out stay out), and a deleted one's goes with it.
TEST_F(EntityDataSetExpressionsTest, PersistentFieldsFollowTheExpressionFields) {
  DataSet->SetSourceCollection(Emps);
  DataSet->FieldDefs()->Update();
  for (const char16_t* name : {u"Ename", u"Sal"}) DataSet->FieldDefs()->Find(name)->CreateField(DataSet);
  DataSet->Open();
  DataSet->Next();
  DataSet->AddFieldExpression(String(u"MathExpr"), String(u"SAL + 321"));
  EXPECT_EQ(FieldNames(), "Ename Sal MathExpr ");
  EXPECT_EQ(F(u"Ename")->AsString(), u"ALLEN");
  EXPECT_TRUE(F(u"MathExpr")->ReadOnly());
  EXPECT_EQ(Column(u"MathExpr"), "1121 1921 1571 ");
  DataSet->AddFieldExpression(String(u"Twice"), String(u"Sal * 2"));
  DataSet->DeleteFieldExpression(u"MathExpr");
  EXPECT_EQ(FieldNames(), "Ename Sal Twice ");
  DataSet->Close();
  DataSet->Open();
  EXPECT_EQ(Column(u"Twice"), "1600 3200 2500 ");
}

// A member reached through the employee's department reference reads the
// department that the employee's Deptno names, also while it is edited.
TEST_F(EntityDataSetExpressionsTest, ReferenceMembersFollowTheForeignKey) {
  OpenEmps();
  DataSet->AddFieldExpression(String(u"DName"), String(u"Dept.DName"));
  EXPECT_EQ(Column(u"DName"), "RESEARCH SALES SALES ");
  DataSet->First();
  DataSet->Edit();
  F(u"Deptno")->SetAsInteger(10);
  EXPECT_EQ(F(u"DName")->AsString(), u"ACCOUNTING");
  F(u"Deptno")->Clear();
  EXPECT_TRUE(F(u"DName")->IsNull());
  DataSet->Cancel();
  EXPECT_EQ(F(u"DName")->AsString(), u"RESEARCH");
}

TEST_F(EntityDataSetExpressionsTest, TextExpressionsSurviveACloseAndExpressionObjectsVanish) {
  DataSet->SetSourceCollection(Emps);
  // Before opening: compiled on opening.
  DataSet->AddFieldExpression(String(u"Bonus"), String(u"Sal + 100"));
  DataSet->AddFieldExpression(TExpressionCompiler::CreateCondition(u"Sal * 2", Model.Emp));
  DataSet->Open();
  ASSERT_EQ(DataSet->FieldCount(), 6);
  const String objectName = DataSet->Fields()->Fields(5)->FieldName();
  EXPECT_EQ(DataSet->FieldByName(objectName)->AsFloat(), 1600);
  EXPECT_EQ(F(u"Bonus")->AsFloat(), 900);
  DataSet->Close();
  DataSet->Open();
  EXPECT_EQ(FieldNames(), "Empno Ename Sal Deptno Bonus ");
  EXPECT_EQ(F(u"Bonus")->AsFloat(), 900);

  // An item with neither text nor statement cannot become a field.
  DataSet->Close();
  DataSet->FieldExpressions()->Add()->SetFieldName(u"Nothing");
  EXPECT_EQ(MessageOf<EEntityComponentException>([&] { DataSet->Open(); }),
            Head + u"Invalid expression for the field Nothing");
}

TEST_F(EntityDataSetExpressionsTest, FieldExpressionsCopyOnlyFromTheirOwnClass) {
  TFieldExpressions list;
  TFieldExpression* item = list.Add();
  item->SetFieldName(u"A");
  item->SetExpression(u"Sal");
  item->SetStrictReferences(true);
  TFieldExpression* copy = list.Add();
  copy->Assign(item);
  EXPECT_EQ(copy->FieldName(), u"A");
  EXPECT_EQ(copy->Expression(), u"Sal");
  EXPECT_TRUE(copy->StrictReferences());
  EXPECT_EQ(copy->DisplayName(), u"A");
  EXPECT_EQ(MessageOf<EEntityComponentException>([&] { copy->Assign(&list); }),
            u"[TFieldExpression]\r\n\r\nCan not assign TFieldExpressions to TFieldExpression");
  EXPECT_EQ(MessageOf<Sys::EListError>([&] { list.Items(2); }), u"List index out of bounds (2)");
}

TEST_F(EntityDataSetExpressionsTest, FiltersOverMembersAndReferences) {
  OpenEmps();
  DataSet->SetFilterText(u"Ename = 'WARD'");
  DataSet->SetFiltered(true);
  EXPECT_EQ(Column(u"Ename"), "WARD ");
  DataSet->SetFilterText(u"Deptno = 30");
  EXPECT_EQ(Column(u"Ename"), "ALLEN WARD ");
  DataSet->SetFilterText(u"Sal + 100 >= 1500");
  EXPECT_EQ(Column(u"Ename"), "ALLEN ");
  DataSet->SetFilterText(u"Dept.DName = 'SALES'");
  EXPECT_EQ(Column(u"Ename"), "ALLEN WARD ");
  DataSet->SetFiltered(false);
  EXPECT_EQ(Column(u"Ename"), "SMITH ALLEN WARD ");
}

TEST_F(EntityDataSetExpressionsTest, DetailFollowsItsMasterAloneAndWithAFilter) {
  Link(Depts, Emps, u"Deptno", u"Deptno");
  EXPECT_EQ(DataSet->MDExpression(), u"Deptno=10");
  EXPECT_EQ(Column(u"Ename"), "");
  Master->Next();
  EXPECT_EQ(DataSet->MDExpression(), u"Deptno=20");
  EXPECT_EQ(Column(u"Ename"), "SMITH ");
  Master->Next();
  EXPECT_EQ(Column(u"Ename"), "ALLEN WARD ");
  DataSet->SetFilterText(u"Ename = 'WARD'");
  DataSet->SetFiltered(true);
  EXPECT_EQ(Column(u"Ename"), "WARD ");
  Master->Prior();
  EXPECT_EQ(Column(u"Ename"), "");
  DataSet->SetFilterText(u"Dept.DName = 'RESEARCH'");
  EXPECT_EQ(Column(u"Ename"), "SMITH ");
  Master->Next();
  EXPECT_EQ(Column(u"Ename"), "");
  DataSet->SetFilterText(u"Dept.DName = 'SALES'");
  EXPECT_EQ(Column(u"Ename"), "ALLEN WARD ");
  Master->Prior();
  DataSet->SetFiltered(false);
  EXPECT_EQ(Column(u"Ename"), "SMITH ");
  // Without the link the detail shows the whole collection again.
  DataSet->SetMasterFields(u"");
  EXPECT_EQ(DataSet->RecordCount(), 3);

  EXPECT_EQ(MessageOf<EEntityComponentException>([&] { DataSet->SetMasterFields(u"Nope"); }),
            Head + u"Invalid Master field name: Nope");
  DataSet->SetMasterFields(u"Deptno");
  EXPECT_EQ(MessageOf<EEntityComponentException>([&] { DataSet->SetDetailFields(u" Gone ;Ename"); }),
            Head + u"Invalid Detail field name: Gone");
}

// The master on department 30 changes without a move of its key: the
// detail keeps its record (WARD, the second), and an edit or an insert it
// has open stays open with what was typed, until its own post.
TEST_F(EntityDataSetExpressionsTest, AMasterChangeThatKeepsItsKeyLeavesTheDetailAlone) {
  const struct {
    const char* Name;
    std::function<void()> Change;
  } changes[] = {
      {"the master's window read again", [&] { Master->Resync({}); }},
      {"the master walked with its controls off",
       [&] {
         Master->DisableControls();
         for (Master->First(); !Master->Eof(); Master->Next()) {
         }
         Master->Last();
         Master->EnableControls();
       }},
      {"the master's department renamed and stored by the context",
       [&] {
         Sys::TObject* sales = Master->CurrentObject();
         static_cast<TEntity*>(sales)->AttributeByName(u"Dname")->SetAsString(u"SELLING");
         Session->SaveEntity(sales, false);
       }},
  };
  enum class TState { Browse, Edit, Insert };
  const std::pair<TState, const char*> states[] = {
      {TState::Browse, "browsing"}, {TState::Edit, "editing"}, {TState::Insert, "inserting"}};
  for (const auto& change : changes)
    for (const auto& [state, stateName] : states) {
      SCOPED_TRACE(std::string(change.Name) + ", " + stateName);
      DataSet->Close();
      Master->Close();
      Link(Depts, Emps, u"Deptno", u"Deptno");
      Master->Last();  // 30: ALLEN, WARD
      DataSet->Last();
      ASSERT_EQ(F(u"Ename")->AsString(), u"WARD");
      if (state == TState::Edit) {
        DataSet->Edit();
        F(u"Ename")->SetAsString(u"WARDEN");
      } else if (state == TState::Insert) {
        DataSet->Append();
        F(u"Empno")->SetAsInteger(8000 + static_cast<int>(&change - changes));
        F(u"Ename")->SetAsString(u"NEW");
      }
      change.Change();
      EXPECT_EQ(DataSet->MDExpression(), u"Deptno=30");
      EXPECT_EQ(DataSet->State(), state == TState::Browse  ? Data::TDataSetState::dsBrowse
                                  : state == TState::Edit ? Data::TDataSetState::dsEdit
                                                           : Data::TDataSetState::dsInsert);
      EXPECT_EQ(F(u"Ename")->AsString(),
                state == TState::Browse ? u"WARD" : state == TState::Edit ? u"WARDEN" : u"NEW");
      if (state == TState::Browse) {
        EXPECT_EQ(DataSet->RecNo(), 2);
        continue;
      }
      DataSet->Post();
      EXPECT_EQ(Column(u"Ename"), state == TState::Edit ? "ALLEN WARDEN " : "ALLEN WARD NEW ");
      // Back to ALLEN and WARD for the next case.
      DataSet->Last();
      if (state == TState::Edit) {
        DataSet->Edit();
        F(u"Ename")->SetAsString(u"WARD");
        DataSet->Post();
      } else {
        DataSet->Delete();
      }
    }
}

// A change made elsewhere gives the master another record while the detail
// has an edit or insert open: another data set stores a department that
// joins the master's filtered collection (the master had no record) or
// leaves it (the master goes to another record). The detail keeps its edit
// or insert and the records it shows (no post from inside the other data
// set's save); once the edit ends, posted or cancelled, it shows the
// details of the master's record. The database holds exactly what was
// posted.
TEST_F(EntityDataSetExpressionsTest, ADetailsOpenEditOutlastsAMasterChangeMadeElsewhere) {
  TEntityDataSet* other = Sys::Make<TEntityDataSet>(nullptr);
  other->SetSourceCollection(Depts);
  other->Open();
  const auto rename = [&](const char16_t* Name) {
    other->Last();  // 30
    other->Edit();
    other->FieldByName(u"Dname")->SetAsString(Name);
    other->Post();
  };
  const struct {
    const char* Name;
    const char16_t* Filter;
    const char* Before;  // the detail before the change
    const char16_t* Link;  // the master's link once the edit ended
    const char* After;
  } changes[] = {
      {"the master without a record gets one", u"Dname = 'SELLING'", "", u"Deptno=30", "ALLEN WARD "},
      {"the master's record leaves its collection", u"Dname <> 'SELLING'", "ALLEN WARD ", u"Deptno=20", "SMITH "},
  };
  enum class TState { Edit, Insert };
  int empno = 8000;
  for (const auto& change : changes)
    for (const TState state : {TState::Edit, TState::Insert})
      for (const bool post : {true, false}) {
        if (state == TState::Edit && !*change.Before) continue;
        SCOPED_TRACE(std::string(change.Name) + (state == TState::Edit ? ", an edit" : ", an insert") +
                     (post ? ", posted" : ", cancelled"));
        DataSet->Close();
        Master->Close();
        Master->SetFilterText(change.Filter);
        Master->SetFiltered(true);
        Link(Depts, Emps, u"Deptno", u"Deptno");
        Master->Last();
        ASSERT_EQ(Column(u"Ename"), change.Before);
        const String before = DataSet->MDExpression();
        ++empno;
        if (state == TState::Edit) {
          DataSet->Last();
          DataSet->Edit();
          F(u"Ename")->SetAsString(u"WARDEN");
        } else {
          DataSet->Append();
          F(u"Empno")->SetAsInteger(empno);
          F(u"Ename")->SetAsString(u"NEW");
        }
        rename(u"SELLING");
        EXPECT_EQ(DataSet->State(), state == TState::Edit ? Data::TDataSetState::dsEdit : Data::TDataSetState::dsInsert);
        EXPECT_EQ(F(u"Ename")->AsString(), state == TState::Edit ? u"WARDEN" : u"NEW");
        EXPECT_EQ(DataSet->MDExpression(), before);
        if (post)
          DataSet->Post();
        else
          DataSet->Cancel();
        EXPECT_EQ(DataSet->MDExpression(), change.Link);
        EXPECT_EQ(Column(u"Ename"), change.After);
        const std::string rows = EntityDataSetSupport::KeyNameRows(*Db, u"EMP", u"EMPNO", u"ENAME");
        EXPECT_EQ(rows, std::string("7369:SMITH 7499:ALLEN 7521:") + (post && state == TState::Edit ? "WARDEN" : "WARD") +
                            (post && state == TState::Insert ? " " + std::to_string(empno) + ":NEW " : " "));
        // Back as it was for the next case.
        rename(u"SALES");
        if (post && state == TState::Edit) {
          TEntity* ward = static_cast<TEntity*>(Session->GetEntity(Model.Emp, Sys::Variant(7521)));
          ward->AttributeByName(u"Ename")->SetAsString(u"WARD");
          Session->SaveEntity(ward, false);
        } else if (post) {
          Session->DeleteAndSave(Session->GetEntity(Model.Emp, Sys::Variant(empno)), false);
        }
      }
  Sys::Free(other);
}

// A master without a record has no detail records, whatever way it lost
// them: its empty link field is no null value, so LONELY (7900, of no
// department) stays out. A record back in the master brings its details.
TEST_F(EntityDataSetExpressionsTest, AMasterWithoutARecordShowsNoDetailRecords) {
  TEntity* lonely = Session->New(Model.Emp, 7900);
  lonely->AttributeByName(u"Ename")->SetAsString(u"LONELY");
  Session->SaveEntity(lonely, false);
  const struct {
    const char* Name;
    std::function<void()> Empty, Refill;
    const char* Refilled;  // the detail once the master has a record again
  } ways[] = {
      {"a filter no department passes",
       [&] {
         Master->SetFilterText(u"Deptno = 99");
         Master->SetFiltered(true);
       },
       [&] { Master->SetFiltered(false); }, ""},
      {"a query without rows",
       [&] {
         Master->SetSourceCollection(
             Session->GetEntities(Model.Dept, Session->Types(u"Dept")->AttributeByName(u"Deptno") == 99));
         Master->Open();
       },
       [&] {
         Master->SetSourceCollection(Depts);
         Master->Open();
         Master->Next();
       },
       "SMITH "},
      {"its only record deleted",
       [&] {
         Master->SetFilterText(u"Deptno = 10");
         Master->SetFiltered(true);
         Master->Delete();
       },
       [&] {
         Master->SetFiltered(false);
         Master->Last();
       },
       "ALLEN WARD "},
  };
  Link(Depts, Emps, u"Deptno", u"Deptno");
  for (const auto& way : ways) {
    SCOPED_TRACE(way.Name);
    way.Empty();
    ASSERT_TRUE(Master->IsEmpty());
    EXPECT_EQ(DataSet->MDExpression(), u"False");
    EXPECT_EQ(Column(u"Ename"), "");
    EXPECT_EQ(DataSet->RecordCount(), 0);
    way.Refill();
    EXPECT_EQ(Column(u"Ename"), way.Refilled);
  }
  // A link without a master shows every employee, LONELY too.
  DataSet->SetMasterFields(u"");
  EXPECT_EQ(DataSet->RecordCount(), 4);
}

TEST_F(EntityDataSetExpressionsTest, MasterReferenceSetsTheLinkAttributes) {
  Sys::Ref<IMetaType> emp(Sys::Make<TMetaTypeExpression>(&Model, Model.Emp));
  Sys::Ref<IMetaExpression> dept = emp->ReferenceByName(u"Dept");
  DataSet->SetMasterReference(dept);
  EXPECT_EQ(DataSet->MasterFields(), u"Deptno");
  EXPECT_EQ(DataSet->DetailFields(), u"Deptno");
  EXPECT_THROW(DataSet->SetMasterReference(emp), Sys::EInvalidCast);
}

// A master/detail link over the ALLTYPES rows held in memory: rows 1 and 2
// differ only in the last digits of a float, the milliseconds of a
// date-time and an apostrophe; row 3 holds nulls.
TEST_F(EntityDataSetExpressionsTest, DetailFollowsTypedMasterValuesWhateverTheFormatSettings) {
  TEntities rows = Session->GetEntities(Model.AllTypesType, TExpression());
  ASSERT_EQ(rows->Count(), 4);
  const Sys::TDateTime noon = Sys::EncodeDate(2024, 2, 29) + Sys::EncodeTime(12, 0, 0, 0);
  const auto set = [&](int Row, const char16_t* Name, const Sys::Variant& Value) {
    static_cast<TEntity*>(rows->GetItem(Row))->AttributeByName(Name)->SetAsVariant(Value);
  };
  set(0, u"CDouble", 0.1 + 0.2);
  set(1, u"CDouble", 0.3);
  set(3, u"CDouble", 7.0);
  set(0, u"CDateTime", Sys::IncMilliSecond(noon, 1));
  set(1, u"CDateTime", noon);
  set(3, u"CDateTime", noon);
  set(0, u"CString", String(u"O'NEIL"));
  set(1, u"CString", String(u"ONEIL"));
  set(3, u"CString", String(u"ONEIL"));
  TEntities details = Session->GetEntities(Model.AllTypesType, TExpression());
  Link(rows, details, u"CDouble", u"CDouble");

  struct TCase {
    const char16_t* Fields;
    const char* ForRows[3];  // detail ids for master rows 1, 2, 3
    const char16_t* Text1;   // the condition for master row 1
    const char16_t* Text3;   // and for master row 3
  };
  const TCase cases[] = {
      {u"Id", {"1 ", "2 ", "3 "}, u"Id=1", u"Id=3"},
      {u"CDouble", {"1 ", "2 ", "3 "}, u"CDouble=0.30000000000000004", u"CDouble=NULL"},
      {u"CDateTime", {"1 ", "2 4 ", "3 "}, u"CDateTime='2024-02-29 12:00:00.001'", u"CDateTime=NULL"},
      {u"CString", {"1 ", "2 4 ", "3 "}, u"CString='O''NEIL'", u"CString=NULL"},
      {u"CString;CDouble", {"1 ", "2 ", "3 "}, u"CString='O''NEIL' and CDouble=0.30000000000000004",
       u"CString=NULL and CDouble=NULL"},
  };
  Sys::TFormatSettings comma = Sys::FormatSettings();
  comma.DecimalSeparator = u',';
  comma.DateSeparator = u'.';
  comma.ShortDateFormat = u"dd.mm.yyyy";
  comma.LongTimeFormat = u"hh:nn";
  for (bool changed : {false, true}) {
    std::unique_ptr<Sys::TFormatSettingsOverride> scope;
    if (changed) scope = std::make_unique<Sys::TFormatSettingsOverride>(comma);
    for (const TCase& c : cases) {
      SCOPED_TRACE(String(c.Fields).ToUtf8() + (changed ? " (changed format settings)" : ""));
      DataSet->SetDetailFields(u"");
      DataSet->SetMasterFields(c.Fields);
      DataSet->SetDetailFields(c.Fields);
      for (int row = 0; row < 3; ++row) {
        Master->SetRecNo(row + 1);
        EXPECT_EQ(Column(u"Id"), c.ForRows[row]) << "master row " << row + 1;
        if (row != 1) {
          EXPECT_EQ(DataSet->MDExpression(), row == 0 ? c.Text1 : c.Text3);
        }
      }
    }
  }
}
