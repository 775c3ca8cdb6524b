// The member records of plain objects on SQLite, PostgreSQL and MariaDB: a
// session over the demonstration model moves employees between departments,
// deletes with cascade and with set null, and links employees and projects
// through junction objects, while both ends, the foreign-key members and
// the rows agree after every submit and every cancel; then the records' own
// rules (duplicates, index range, released and unwired records,
// FieldChanged).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CompilerTestSupport.h"
#include "Data.DB.h"
#include "Ferrin.DataProvider.Cursor.h"
#include "Ferrin.Errors.h"
#include "ObjectContextSupport.h"
#include "Platform/DbRoads.h"
#include "TestSupport.h"

using namespace Ferrin;
using namespace ObjectContextSupport;
using Sys::String;
using TestSupport::MessageOf;

namespace {

struct TFree {
  void operator()(Sys::TObject* o) const { o->Free(); }
};

// A session over the road's database with the model built from the classes
// registered in the test's own scope.
class ObjectMembersTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    RegisterClasses(Rule());
    Manager.reset(new TObjectMetaEntityManager(TEntityMappingType::mtLayout));
    Manager->Init();
    Server.Open(GetParam(), "objmembers");
    if (!Server.Conn) return;
    CreateTables(Server);
    Ctx = Sys::Make<TTestObjectContext>(GetMetaModelList()->Find(ObjModel), Server.Conn, Manager.get());
  }
  void TearDown() override {
    if (Ctx) Sys::Free(Ctx);
    if (Server.Conn) DBContextManager()->FreeDBContexts(Server.Conn);
    Server.Close();
    Manager.reset();
    if (TMetaModel* m = GetMetaModelList()->Find(ObjModel)) m->Free();
  }
  virtual TDeleteRule Rule() const { return TDeleteRule::drCascade; }

  // "first:second" of every row, in the order of the first column; a null
  // shows as "-".
  std::string Rows(const char16_t* Table, const char16_t* First, const char16_t* Second) {
    Sys::Ref<IFRCursor> c = Server.Conn->ExecuteCursor(u"select " + Server.Q(First) + u", " + Server.Q(Second) +
                                                           u" from " + Server.Q(Table) + u" order by 1, 2",
                                                       nullptr);
    std::string text;
    for (; !c->Eof(); c->Next()) {
      for (int i = 0; i < 2; ++i) {
        Data::TField* f = c->Fields()->Fields(i);
        text += f->IsNull() ? std::string("-") : f->AsString().ToUtf8();
        text += i == 0 ? ":" : " ";
      }
    }
    return text;
  }
  std::string EmpRows() { return Rows(u"EMP", u"EMPNO", u"DEPTNO"); }
  std::string LinkRows() { return Rows(u"EMPPROJ", u"EMPNO", u"PROJNO"); }
  // The employee numbers of a department's collection, in its order.
  static std::string Members(TDept* D) {
    std::string text;
    for (int i = 0; i < D->FEmps.Count(); ++i) text += std::to_string(D->FEmps.Items(i)->FEmpno) + " ";
    return text;
  }
  static std::string Projects(TEmp* E) {
    std::string text;
    for (int i = 0; i < E->FProjs.Count(); ++i) text += std::to_string(E->FProjs.Items(i)->FProjno) + " ";
    return text;
  }
  static std::string Staff(TProj* P) {
    std::string text;
    for (int i = 0; i < P->FEmps.Count(); ++i) text += std::to_string(P->FEmps.Items(i)->FEmpno) + " ";
    return text;
  }
  // The employee's reference, its foreign-key member and the collections
  // of the three departments agree.
  void ExpectAgreed(TEmp* E, TDept* Dept) {
    SCOPED_TRACE(E->FEmpno);
    EXPECT_EQ(E->Dept(), Dept);
    if (Dept) {
      EXPECT_EQ(E->FDeptno, IntegerNullable(Dept->FDeptno));
    } else {
      EXPECT_FALSE(E->FDeptno.HasValue());
    }
    for (int no : {10, 20, 30}) {
      TDept* d = Ctx->Get<TDept>(no);
      if (!d) continue;
      EXPECT_EQ(d->FEmps.Contains(E), d == Dept) << "department " << no;
    }
  }

  Sys::Rtti::TRegistrationScope Scope;
  std::unique_ptr<TCustomMetaEntityManager, TFree> Manager;
  CompilerTestSupport::TServerConnection Server;
  TTestObjectContext* Ctx = nullptr;
};

class SetNullObjectMembersTest : public ObjectMembersTest {
 protected:
  TDeleteRule Rule() const override { return TDeleteRule::drSetNull; }
};

// ------------------------------------------------------------ the session

TEST_P(ObjectMembersTest, DepartmentsAndEmployeesGoThroughOneSession) {
  if (!Ctx) return;
  TDept* accounting = Ctx->Get<TDept>(10);
  TDept* research = Ctx->Get<TDept>(20);
  TDept* sales = Ctx->Get<TDept>(30);
  EXPECT_EQ(Members(sales), "7499 7521 ");
  // A member read through the collection points back at its owner.
  TEmp* allen = sales->FEmps.Items(0);
  EXPECT_EQ(allen->Dept(), sales);
  ExpectAgreed(allen, sales);

  // Create: a new employee joins a department through its collection.
  TEmp* scott = Ctx->New<TEmp>(7788);
  scott->FEname = u"SCOTT";
  research->FEmps.Add(scott);
  ExpectAgreed(scott, research);
  Ctx->SubmitChanges();
  EXPECT_EQ(EmpRows(), "7369:20 7499:30 7521:30 7788:20 ");
  ExpectAgreed(scott, research);

  // Modify a plain member: the change is found by comparing with the row.
  research->FDname = u"LAB";
  Ctx->SubmitChanges();
  EXPECT_EQ(Rows(u"DEPT", u"DEPTNO", u"DNAME"), "10:ACCOUNTING 20:LAB 30:SALES ");

  // Move through the reference, through the collection and through the
  // foreign-key member.
  allen->SetDept(accounting);
  ExpectAgreed(allen, accounting);
  TEmp* ward = Ctx->Get<TEmp>(7521);
  research->FEmps.Add(ward);
  ExpectAgreed(ward, research);
  // (A reference never read has no old department to tell: that one's
  // loaded collection lets go of the employee once its row is stored.)
  TEmp* smith = Ctx->Get<TEmp>(7369);
  smith->SetDeptno(IntegerNullable(30));
  EXPECT_EQ(smith->Dept(), sales);
  Ctx->SubmitChanges();
  EXPECT_EQ(EmpRows(), "7369:30 7499:10 7521:20 7788:20 ");
  ExpectAgreed(allen, accounting);
  ExpectAgreed(ward, research);
  ExpectAgreed(smith, sales);

  // A cancelled move goes back on both ends; so does a cancelled removal.
  allen->SetDept(sales);
  research->FEmps.Remove(scott);
  ExpectAgreed(scott, nullptr);
  Ctx->RejectChanges();
  ExpectAgreed(allen, accounting);
  ExpectAgreed(scott, research);
  EXPECT_EQ(EmpRows(), "7369:30 7499:10 7521:20 7788:20 ");

  // A cancelled new employee leaves its department.
  TEmp* adams = Ctx->New<TEmp>(7876);
  sales->FEmps.Add(adams);
  EXPECT_EQ(Members(sales), "7369 7876 ");
  Ctx->RejectChanges();
  EXPECT_EQ(Members(sales), "7369 ");

  // Deleted with its cascade: the department's employees go too.
  Ctx->DeleteAndSave(research, true);
  EXPECT_EQ(EmpRows(), "7369:30 7499:10 ");
  EXPECT_EQ(Rows(u"DEPT", u"DEPTNO", u"DNAME"), "10:ACCOUNTING 30:SALES ");
  EXPECT_EQ(Ctx->State(ward), TEntityState::esDeleted);
  EXPECT_EQ(Ctx->State(scott), TEntityState::esDeleted);

  // Deleting an employee takes it out of its department at once.
  Ctx->Delete(smith);
  EXPECT_EQ(Members(sales), "");
  Ctx->SubmitChanges();
  EXPECT_EQ(EmpRows(), "7499:10 ");
}

TEST_P(SetNullObjectMembersTest, DeletingADepartmentLetsItsEmployeesGo) {
  if (!Ctx) return;
  TDept* sales = Ctx->Get<TDept>(30);
  TEmp* allen = Ctx->Get<TEmp>(7499);
  EXPECT_EQ(allen->Dept(), sales);
  Ctx->DeleteAndSave(sales, true);
  EXPECT_EQ(EmpRows(), "7369:20 7499:- 7521:- ");
  EXPECT_EQ(Rows(u"DEPT", u"DEPTNO", u"DNAME"), "10:ACCOUNTING 20:RESEARCH ");
  ExpectAgreed(allen, nullptr);
  ExpectAgreed(Ctx->Get<TEmp>(7521), nullptr);
}

// A deletion saved by DeleteAndSaveOrUndo that the database refuses (a
// badge row names ALLEN) is taken back: ALLEN is as before the call, his
// unsaved move to ACCOUNTING still pending on both ends, his project kept,
// and the submit stores the move and no delete.
TEST_P(ObjectMembersTest, ADeleteAndSaveOrUndoTheDatabaseRefusesLeavesTheObjectAsItWas) {
  if (!Ctx) return;
  Server.Conn->ExecuteSQL(u"create table " + Server.Q(u"BADGE") + u" (" + Server.Q(u"ID") + u" integer primary key, " +
                              Server.Q(u"EMPNO") + u" integer references " + Server.Q(u"EMP") + u" (" +
                              Server.Q(u"EMPNO") + u"))",
                          nullptr);
  Server.Conn->ExecuteSQL(u"insert into " + Server.Q(u"BADGE") + u" values (1, 7499)", nullptr);
  TDept* accounting = Ctx->Get<TDept>(10);
  TEmp* allen = Ctx->Get<TEmp>(7499);
  ExpectAgreed(allen, Ctx->Get<TDept>(30));
  EXPECT_EQ(Projects(allen), "1 ");
  allen->SetDept(accounting);
  EXPECT_THROW(Ctx->DeleteAndSaveOrUndo(allen), Sys::Exception);
  EXPECT_EQ(EmpRows(), "7369:20 7499:30 7521:30 ");
  EXPECT_EQ(Ctx->State(allen), TEntityState::esNormal);
  ExpectAgreed(allen, accounting);
  EXPECT_EQ(Projects(allen), "1 ");
  Ctx->SubmitChanges();
  EXPECT_EQ(EmpRows(), "7369:20 7499:10 7521:30 ");
  EXPECT_EQ(LinkRows(), "7499:1 ");
}

TEST_P(ObjectMembersTest, JunctionObjectsLinkEmployeesAndProjects) {
  if (!Ctx) return;
  TEmp* allen = Ctx->Get<TEmp>(7499);
  TEmp* smith = Ctx->Get<TEmp>(7369);
  TProj* alpha = Ctx->Get<TProj>(1);
  TProj* beta = Ctx->Get<TProj>(2);
  EXPECT_EQ(Projects(allen), "1 ");
  EXPECT_EQ(Staff(alpha), "7499 ");
  EXPECT_EQ(Projects(smith), "");

  // Added from one end: both ends see it, the row follows on submit.
  beta->FEmps.Add(smith);
  EXPECT_EQ(Projects(smith), "2 ");
  EXPECT_EQ(Staff(beta), "7369 ");
  EXPECT_EQ(MessageOf<EMetaEntityException>([&] { smith->FProjs.Add(beta); }),
            u"[TEmp]\r\n\r\nDuplicates are not allowed");
  Ctx->SubmitChanges();
  EXPECT_EQ(LinkRows(), "7369:2 7499:1 ");
  EXPECT_EQ(Projects(smith), "2 ");

  // Removed: the junction is deleted, both ends drop it at once.
  allen->FProjs.Remove(alpha);
  EXPECT_EQ(Projects(allen), "");
  EXPECT_EQ(Staff(alpha), "");
  Ctx->SubmitChanges();
  EXPECT_EQ(LinkRows(), "7369:2 ");

  // A cancelled link goes from both ends.
  allen->FProjs.Insert(0, beta);
  EXPECT_EQ(Staff(beta), "7369 7499 ");
  Ctx->RejectChanges();
  EXPECT_EQ(Projects(allen), "");
  EXPECT_EQ(Staff(beta), "7369 ");

  // A junction to an unsaved project waits until the project is stored.
  TProj* gamma = Ctx->New<TProj>(3);
  gamma->FPname = u"GAMMA";
  allen->FProjs.Add(gamma);
  Ctx->SaveEntity(allen, false);
  EXPECT_EQ(LinkRows(), "7369:2 ");
  Ctx->SaveEntity(gamma, false);
  EXPECT_EQ(LinkRows(), "7369:2 7499:3 ");

  // A junction whose far end was deleted goes with the next save.
  Ctx->DeleteAndSave(beta, false);
  Ctx->SaveEntity(smith, false);
  EXPECT_EQ(LinkRows(), "7499:3 ");
  EXPECT_EQ(Projects(smith), "");
}

// A member removed and added back before a submit is a member again
// through its one junction: after the submit exactly one row joins the two
// ends, whichever side removed it; removed once more, none.
TEST_P(ObjectMembersTest, AMemberRemovedAndAddedBackKeepsOneJunction) {
  if (!Ctx) return;
  TEmp* allen = Ctx->Get<TEmp>(7499);
  TProj* alpha = Ctx->Get<TProj>(1);
  const struct {
    const char* Name;
    std::function<void()> Change;
    const char* Rows;
  } cases[] = {
      {"removed and added back", [&] { alpha->FEmps.Remove(allen); alpha->FEmps.Add(allen); }, "7499:1 "},
      {"removed at the far end and added back", [&] { allen->FProjs.Remove(alpha); alpha->FEmps.Add(allen); }, "7499:1 "},
      {"removed, added back and removed again",
       [&] {
         alpha->FEmps.Remove(allen);
         alpha->FEmps.Insert(0, allen);
         allen->FProjs.Remove(alpha);
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_EQ(LinkRows(), "7499:1 ");
    c.Change();
    Ctx->SubmitChanges();
    EXPECT_EQ(LinkRows(), c.Rows);
    const bool member = *c.Rows != 0;
    EXPECT_EQ(Staff(alpha), member ? "7499 " : "");
    EXPECT_EQ(Projects(allen), member ? "1 " : "");
  }
  // Rejected: the stored junction stays the one member.
  alpha->FEmps.Add(allen);
  Ctx->SubmitChanges();
  alpha->FEmps.Remove(allen);
  alpha->FEmps.Add(allen);
  Ctx->RejectChanges();
  EXPECT_EQ(Staff(alpha), "7499 ");
  Ctx->SubmitChanges();
  EXPECT_EQ(LinkRows(), "7499:1 ");
}

// A context of another model refuses the classes this model maps before
// they reach its caches (the process-wide manager finds their meta types
// whatever the context's model).
TEST_P(ObjectMembersTest, AClassOfAnotherModelIsRefused) {
  if (!Ctx) return;
  std::unique_ptr<TMetaModel, TFree> other(Sys::Make<TMetaModel>(u"OtherObjects"));
  for (const char16_t* table : {u"DEPT", u"EMP"}) Sys::Make<TMetaTable>(other.get(), table);
  std::unique_ptr<TTestObjectContext, TFree> elsewhere(
      Sys::Make<TTestObjectContext>(other.get(), Server.Conn, Manager.get()));
  const String refused = u"[TTestObjectContext]\r\n\r\nThe " + Ctx->GetClassMetaType(TEmp::StaticClass())->Name() +
                         u" metatype belongs to the ObjDemo model, not to the context's OtherObjects model";
  EXPECT_EQ(MessageOf<EDataContextException>([&] { elsewhere->Get<TEmp>(7369); }), refused);
  EXPECT_EQ(MessageOf<EDataContextException>([&] { elsewhere->New<TEmp>(9000); }), refused);
}

// ------------------------------------------------------------ the records

TEST_P(ObjectMembersTest, CollectionsRefuseDuplicatesAndIndexesOutOfRange) {
  if (!Ctx) return;
  TDept* sales = Ctx->Get<TDept>(30);
  TEmp* allen = Ctx->Get<TEmp>(7499);
  EXPECT_EQ(MessageOf<EMetaEntityException>([&] { sales->FEmps.Add(allen); }),
            u"[TDept]\r\n\r\nDuplicates are not allowed");
  EXPECT_EQ(MessageOf<EMetaEntityException>([&] { sales->FEmps.Items(2); }), u"[TDept]\r\n\r\nIndex is out of range");
  EXPECT_EQ(MessageOf<EMetaEntityException>([&] { sales->FEmps.Delete(2); }), u"[TDept]\r\n\r\nIndex is out of range");
  EXPECT_EQ(Members(sales), "7499 7521 ");

  // Removing an employee that is not a member still clears its reference.
  TDept* research = Ctx->Get<TDept>(20);
  research->FEmps.Remove(allen);
  ExpectAgreed(allen, nullptr);
  sales->FEmps.Delete(0);
  ExpectAgreed(Ctx->Get<TEmp>(7521), nullptr);
}

TEST_P(ObjectMembersTest, ForeignKeyChangesReachLoadedReferencesOnly) {
  if (!Ctx) return;
  TEmp* allen = Ctx->Get<TEmp>(7499);
  TDept* sales = Ctx->Get<TDept>(30);
  EXPECT_EQ(allen->Dept(), sales);
  allen->SetDeptno(IntegerNullable(10));
  EXPECT_EQ(allen->FDept.FValue, Ctx->Get<TDept>(10));
  EXPECT_FALSE(sales->FEmps.Contains(allen));
  EXPECT_EQ(Ctx->ToCachedItem(allen)->UpdateState(), TUpdateState::usModified);

  // Never read: nothing is loaded until it is.
  TEmp* smith = Ctx->Get<TEmp>(7369);
  smith->SetDeptno(IntegerNullable(30));
  EXPECT_EQ(smith->FDept.FLoadState, TLoadState::lsNone);
  EXPECT_EQ(smith->FDept.FValue, nullptr);
  EXPECT_EQ(smith->Dept(), sales);
}

// Undoing takes back plain objects whose foreign key names a missing
// department, alone or among good changes, by a reject or a cancel of each
// object; the rows stay and a later submit stores.
TEST_P(ObjectMembersTest, ChangesNamingAMissingDepartmentAreUndone) {
  if (!Ctx) return;
  const std::string stored = "7369:20 7499:30 7521:30 ";
  struct TCase {
    const char* Name;
    std::function<std::vector<Sys::TObject*>()> Change;
  };
  const TCase cases[] = {
      {"key to a cached department, then to a missing one",
       [&] {
         TEmp* smith = Ctx->Get<TEmp>(7369);
         smith->Dept();
         Ctx->Get<TDept>(10);
         smith->SetDeptno(IntegerNullable(10));
         smith->SetDeptno(IntegerNullable(99));
         return std::vector<Sys::TObject*>{smith};
       }},
      {"new employee naming a missing department, among good changes",
       [&] {
         TEmp* adams = Ctx->New<TEmp>(7876);
         adams->SetDept(Ctx->Get<TDept>(10));
         adams->SetDeptno(IntegerNullable(99));
         TEmp* allen = Ctx->Get<TEmp>(7499);
         allen->SetDept(Ctx->Get<TDept>(10));
         TEmp* ward = Ctx->Get<TEmp>(7521);
         Ctx->Delete(ward);
         return std::vector<Sys::TObject*>{adams, allen, ward};
       }},
  };
  for (const char* road : {"reject", "cancel each"}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(road) + ": " + c.Name);
      const std::vector<Sys::TObject*> touched = c.Change();
      if (std::string(road) == "reject") {
        EXPECT_NO_THROW(Ctx->RejectChanges());
      } else {
        for (auto it = touched.rbegin(); it != touched.rend(); ++it) EXPECT_NO_THROW(Ctx->Cancel(*it, true));
      }
      EXPECT_EQ(EmpRows(), stored);
      for (Sys::TObject* o : touched) EXPECT_EQ(Ctx->ToCachedItem(o)->UpdateState(), TUpdateState::usNone);
      for (int no : {7369, 7499, 7521}) {
        TEmp* e = Ctx->Get<TEmp>(no);
        EXPECT_EQ(Ctx->State(e), TEntityState::esNormal);
        ExpectAgreed(e, Ctx->Get<TDept>(no == 7369 ? 20 : 30));
      }
      EXPECT_NO_THROW(Ctx->SubmitChanges());
      EXPECT_EQ(EmpRows(), stored);
    }
  }
  TEmp* smith = Ctx->Get<TEmp>(7369);
  smith->SetDept(Ctx->Get<TDept>(10));
  Ctx->SubmitChanges();
  EXPECT_EQ(EmpRows(), "7369:10 7499:30 7521:30 ");
}

TEST_P(ObjectMembersTest, ReloadedObjectsMoveTheirLinksAndChangeNothing) {
  if (!Ctx) return;
  TDept* sales = Ctx->Get<TDept>(30);
  TDept* research = Ctx->Get<TDept>(20);
  TEmp* allen = Ctx->Get<TEmp>(7499);
  TEmp* ward = Ctx->Get<TEmp>(7521);
  ASSERT_EQ(allen->Dept(), sales);
  ASSERT_EQ(ward->Dept(), sales);
  ASSERT_EQ(Members(sales), "7499 7521 ");
  ASSERT_EQ(Members(research), "7369 ");
  auto moveElsewhere = [&](int Empno, const char16_t* Deptno) {
    std::unique_ptr<TEntityConnection, TFree> other(Server.OpenAnother());
    other->ExecuteSQL(u"update " + Server.Q(u"EMP") + u" set " + Server.Q(u"DEPTNO") + u" = " + Deptno + u" where " +
                          Server.Q(u"EMPNO") + u" = " + Sys::IntToStr(int64_t{Empno}),
                      nullptr);
  };
  auto expectUnchanged = [&](TEmp* E) {
    SCOPED_TRACE(E->FEmpno);
    EXPECT_EQ(Ctx->ToCachedItem(E)->UpdateState(), TUpdateState::usNone);
  };

  // Another application moves an employee; reloading it moves its loaded
  // reference and both loaded collections with the row.
  moveElsewhere(7499, u"20");
  Ctx->Reload(allen);
  ExpectAgreed(allen, research);
  EXPECT_EQ(Members(sales), "7521 ");
  expectUnchanged(allen);

  // A collection reloaded with its cached objects: one employee now has no
  // department, the other one that is not cached yet.
  moveElsewhere(7521, u"null");
  moveElsewhere(7499, u"10");
  Ctx->GetEntities(TEmp::StaticClass()).As<ICustomCollection<Sys::TObject>>()->Reload();
  ExpectAgreed(ward, nullptr);
  ExpectAgreed(allen, Ctx->Get<TDept>(10));
  EXPECT_EQ(Members(sales), "");
  expectUnchanged(allen);
  expectUnchanged(ward);
  // Nothing is left to store.
  Ctx->SubmitChanges();
  EXPECT_EQ(EmpRows(), "7369:20 7499:10 7521:- ");
}

TEST_P(ObjectMembersTest, ReleasedReferencesIgnoreTheFarEnd) {
  if (!Ctx) return;
  TEmp* allen = Ctx->Get<TEmp>(7499);
  TDept* accounting = Ctx->Get<TDept>(10);
  allen->FDept.Release();  // never used: stays as it is
  EXPECT_EQ(allen->FDept.FFlag, 0u);
  EXPECT_EQ(allen->Dept(), Ctx->Get<TDept>(30));
  allen->FDept.Release();
  allen->FDept.Notify(accounting, 1);
  EXPECT_EQ(allen->FDept.FValue, nullptr);
  EXPECT_EQ(allen->FDeptno, IntegerNullable(30));
  // A direct use makes it live again.
  EXPECT_EQ(allen->Dept(), Ctx->Get<TDept>(30));
  allen->FDept.Notify(accounting, 1);
  EXPECT_EQ(allen->Dept(), accounting);

  // A released collection drops its members and hears nothing until it is
  // used again, when it loads afresh.
  EXPECT_EQ(Members(accounting), "7499 ");
  accounting->FEmps.Release();
  EXPECT_EQ(accounting->FEmps.FValue, nullptr);
  TEmp* ward = Ctx->Get<TEmp>(7521);
  ward->SetDept(accounting);
  EXPECT_EQ(accounting->FEmps.FValue, nullptr);
  EXPECT_EQ(Members(accounting), "7499 7521 ");
}

INSTANTIATE_TEST_SUITE_P(Roads, ObjectMembersTest, ::testing::Values("SQLite", "PostgreSQL", "MariaDB"));
INSTANTIATE_TEST_SUITE_P(Roads, SetNullObjectMembersTest, ::testing::Values("SQLite", "PostgreSQL", "MariaDB"));

// Records that no context wired: the reference keeps what it is given, the
// collection reads as empty and refuses changes.
TEST(ObjectMemberRecordTest, UnwiredRecordsStoreValuesAndRefuseChanges) {
  TDept dept;
  TEmp emp;
  emp.FDept.SetValue(&dept);
  EXPECT_EQ(emp.FDept.FValue, &dept);
  emp.FDept.Notify(nullptr, 0);
  EXPECT_EQ(emp.FDept.FValue, nullptr);
  emp.FDept.FieldChanged(true);
  EXPECT_EQ(emp.FDept.FFlag, MemberLive);
  EXPECT_EQ(dept.FEmps.Count(), 0);
  EXPECT_FALSE(dept.FEmps.Contains(&emp));
  EXPECT_EQ(MessageOf<EMetaEntityException>([&] { dept.FEmps.Add(&emp); }),
            u"The collection has no members to change: its owner is not in an object context or its owner's key is "
            u"not set");
  EXPECT_EQ(MessageOf<Sys::EAssertionFailed>([&] { emp.FDept.GetValue(); }).ToUtf8().rfind(
                "Reference<T>.GetValue: the reference owner is not initialized (Ferrin.ObjectContext", 0),
            0u);
}

}  // namespace
