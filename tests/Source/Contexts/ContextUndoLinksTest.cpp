// After an undo, of whatever kind, nothing of the element counts as
// changed, its references and collections included, in each mapping style
// (on SQLite, statements counted):
//  - employee 7302 WARD of department 30 (for a data set's insert, a new
//    employee) is moved to department 10 through its reference and the
//    move is undone by every road there is (the context's reject and
//    cancel, a cached item's cancel with and without a cascade, the entity
//    data set's cancel of an edit and of an insert, a look-up with Reload
//    over the change, a re-read that finds the row gone). Department 30 is
//    never read: a submit of an unrelated change afterwards that still
//    took the rejected reference for a change would resolve it, reading
//    department 30 into the context;
//  - a data set's cancel of an edit over an element with a change of its
//    own leaves the element's reference unchanged;
//  - a row found gone leaves its department's collection unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CountingProvider.h"
#include "Data.DB.h"
#include "Ferrin.Cache.h"
#include "Ferrin.Collections.h"
#include "Ferrin.Context.h"
#include "Ferrin.DataProvider.Registry.h"
#include "Ferrin.Entity.h"
#include "Ferrin.EntityConnection.h"
#include "Ferrin.EntityContext.h"
#include "Ferrin.EntityDataSet.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Linq.Expression.h"
#include "SaveRulesSupport.h"
#include "TestSupport.h"

using namespace Ferrin;
using namespace SaveRulesSupport;
using Sys::String;

namespace {

using CountingProvider::OpenedQueries;
using CountingProvider::TCountingProvider;
using DbRoads::TOwned;

class ContextUndoLinksTest : public ::testing::TestWithParam<const char*> {
 public:
  void SetUp() override {
    DataProviderManager()->RegisterDataProvider(TCountingProvider::StaticMeta());
    CodeModel = Sys::Make<TCodeModel>(u"SaveRulesCode");
    Style = MakeStyle(GetParam(), CodeModel);
    Db = std::make_unique<TDatabase>("SQLite", *CodeModel, Folder, TCountingProvider::ProviderName());
    Context = TOwned<TDataContext>(Style->NewContext(Db->Conn));
  }
  void TearDown() override {
    DataSet.reset();
    Context.reset();
    Db.reset();
    Style.reset();
    Sys::Free(CodeModel);
    DataProviderManager()->UnRegisterDataProvider(TCountingProvider::StaticMeta());
  }

  bool Plain() const { return std::string(GetParam()) == "Plain"; }
  Sys::TObject* Get(TKind Kind, int Key, bool Reload = false) {
    return Context->GetEntity(Style->TypeOf(Kind), Sys::Variant(Key), Reload);
  }
  TCachedItem* Item(Sys::TObject* Object) { return Context->ToCachedItem(Object); }
  // The statements a step sends.
  static int Statements(const std::function<void()>& Step) {
    const int before = OpenedQueries;
    Step();
    return OpenedQueries - before;
  }
  // The keys of the departments the context holds, read from its cache.
  std::vector<int> HeldDepts() {
    TCustomCache* cache = Context->GetCacheManager()->GetCache(Style->TypeOf(TKind::Dept));
    std::vector<int> keys;
    for (int i = 0; i < cache->Count(); ++i) keys.push_back(Style->Key(TKind::Dept, cache->Items(i)->Entity()));
    return Sorted(keys);
  }
  // The names of an entity's references and collections whose end is
  // marked changed, without their owner's type ("Dept", "Emps"); with
  // Reported, the references that a submit takes for changed
  // (TEntityReference::IsModified). "" for none, and for a plain object,
  // whose member records keep no mark.
  static std::string ChangedLinks(Sys::TObject* Object, bool Reported = false) {
    auto* entity = dynamic_cast<TMappedEntity*>(Object);
    if (!entity) return "";
    const auto name = [](const String& Full) {
      const std::string text = Full.ToUtf8();
      return text.substr(text.rfind('.') + 1) + " ";
    };
    std::string changed;
    for (int i = 0; i < entity->References()->Count(); ++i)
      if (TMappedReference* r = entity->References()->Items(i); Reported ? r->IsModified() : r->Updater()->IsModified())
        changed += name(r->GetMetaReference()->Name());
    if (Reported) return changed;
    for (int i = 0; i < entity->Collections()->Count(); ++i)
      if (TMappedCollectionCore* c = entity->Collections()->Items(i); c->Updater()->IsModified())
        changed += name(c->MetaCollection()->Name());
    return changed;
  }
  // An employee's department as its reference names it, with the
  // statements its read sends.
  std::string OwnerRead(Sys::TObject* Emp) {
    int owner = 0;
    const int statements = Statements([&] { owner = Style->Owner(TKind::Emp, Emp); });
    return std::to_string(owner) + " (" + std::to_string(statements) + " read)";
  }
  // A data set over Element, open.
  TEntityDataSet* OpenOn(Sys::TObject* Element) {
    DataSet.reset(Sys::Make<TEntityDataSet>(nullptr));
    DataSet->SetContextProperty(Context.get());
    DataSet->SetSourceObject(Element);
    DataSet->Open();
    return DataSet.get();
  }

  TestSupport::TTempFolder Folder;
  TCodeModel* CodeModel = nullptr;
  std::unique_ptr<TStyle> Style;
  std::unique_ptr<TDatabase> Db;
  TOwned<TDataContext> Context;
  TOwned<TEntityDataSet> DataSet;
};

// One road of undoing: it makes the change (Move, which moves the
// element it is given to department 10) and undoes it, answering the
// element it undid.
struct TUndoRoad {
  const char* Name;
  // Whether a plain object's road undoes the move (a plain object's
  // cancel cascades to its one-to-one members only).
  bool Plain;
  std::function<Sys::TObject*(ContextUndoLinksTest&, Sys::TObject* Ward, const std::function<void(Sys::TObject*)>& Move)>
      Undo;
};

const TUndoRoad kUndoRoads[] = {
    {"the context's RejectChanges", true,
     [](ContextUndoLinksTest& T, Sys::TObject* Ward, const auto& Move) {
       Move(Ward);
       T.Context->RejectChanges();
       return Ward;
     }},
    {"the context's CancelEntity", true,
     [](ContextUndoLinksTest& T, Sys::TObject* Ward, const auto& Move) {
       Move(Ward);
       T.Context->CancelEntity(Ward, false);
       return Ward;
     }},
    {"the cached item's Cancel", true,
     [](ContextUndoLinksTest& T, Sys::TObject* Ward, const auto& Move) {
       Move(Ward);
       T.Item(Ward)->Cancel(false);
       return Ward;
     }},
    {"the cached item's Cancel with cascade", true,
     [](ContextUndoLinksTest& T, Sys::TObject* Ward, const auto& Move) {
       Move(Ward);
       T.Item(Ward)->Cancel(true);
       return Ward;
     }},
    {"a Cancel with cascade of the new department, which reaches it", false,
     [](ContextUndoLinksTest& T, Sys::TObject* Ward, const auto& Move) {
       Move(Ward);
       Sys::TObject* accounting = T.Get(TKind::Dept, 10);
       T.Style->SetName(TKind::Dept, accounting, u"ACCT");
       T.Item(accounting)->Cancel(true);
       return Ward;
     }},
    {"an entity data set's cancel of an edit", true,
     [](ContextUndoLinksTest& T, Sys::TObject* Ward, const auto& Move) {
       TEntityDataSet* dataSet = T.OpenOn(Ward);
       dataSet->Edit();
       Move(Ward);
       dataSet->Cancel();
       return Ward;
     }},
    {"an entity data set's cancel of an insert the context holds", true,
     [](ContextUndoLinksTest& T, Sys::TObject*, const auto& Move) {
       T.DataSet.reset(Sys::Make<TEntityDataSet>(nullptr));
       TEntityDataSet* dataSet = T.DataSet.get();
       TMetaType* emp = T.Style->TypeOf(TKind::Emp);
       dataSet->SetSourceCollection(T.Context->GetEntities(emp, T.Context->ParseCondition(emp, u"Empno = 7302")));
       dataSet->Open();
       dataSet->Append();
       // Another program's row has the key: the post attaches the element,
       // and the insert is refused.
       dataSet->FieldByName(u"Empno")->SetAsInteger(7303);
       Sys::TObject* hired = dataSet->CurrentObject();
       const std::string refusal = TestSupport::MessageOf<Sys::Exception>([&] { dataSet->Post(); }).ToUtf8();
       EXPECT_NE(refusal.find("UNIQUE constraint failed"), std::string::npos) << refusal;
       EXPECT_EQ(T.Item(hired)->EntityState(), TEntityState::esNew);
       Move(hired);
       dataSet->Cancel();
       EXPECT_EQ(T.Item(hired)->EntityState(), TEntityState::esDeleted);
       return hired;
     }},
    {"a look-up with Reload over the change", true,
     [](ContextUndoLinksTest& T, Sys::TObject* Ward, const auto& Move) {
       Move(Ward);
       EXPECT_EQ(T.Get(TKind::Emp, 7302, true), Ward);
       return Ward;
     }},
    {"a re-read that finds the row gone", true,
     [](ContextUndoLinksTest& T, Sys::TObject* Ward, const auto& Move) {
       Move(Ward);
       T.Db->DeleteRow(TKind::Emp, 7302);
       EXPECT_EQ(T.Get(TKind::Emp, 7302, true), nullptr);
       EXPECT_EQ(T.Item(Ward)->EntityState(), TEntityState::esDeleted);
       return Ward;
     }},
};

}  // namespace

// Each road leaves the element it undid, and department 10 when the road
// settled it too, with no link that counts as changed. A submit of an
// unrelated change (the employee renamed, or another employee when it is
// gone) then reads nothing, takes no department into the context and
// stores the rename alone; the employee's reference still names
// department 30, which it reads on its first use.
TEST_P(ContextUndoLinksTest, AnUndoneMoveLeavesNoLinkChangedAndTheNextSubmitReadsNothingOfIt) {
  if (!Db->Conn) return;
  for (const TUndoRoad& road : kUndoRoads) {
    SCOPED_TRACE(road.Name);
    if (Plain() && !road.Plain) continue;
    DataSet.reset();
    Context.reset();
    Db->Reset();
    Context = TOwned<TDataContext>(Style->NewContext(Db->Conn));
    Sys::TObject* ward = Get(TKind::Emp, 7302);
    Sys::TObject* accounting = Get(TKind::Dept, 10);
    const uint8_t accountingSettles = Item(accounting)->SettleCount();
    const auto move = [&](Sys::TObject* Emp) {
      Style->SetOwner(TKind::Emp, Emp, accounting);
      if (Plain()) return;
      ASSERT_EQ(Style->Owner(TKind::Emp, Emp), 10);
      ASSERT_EQ(ChangedLinks(Emp), "Dept ");
      ASSERT_EQ(ChangedLinks(accounting), "Emps ");
    };

    Sys::TObject* undone = road.Undo(*this, ward, move);
    EXPECT_EQ(Item(undone)->UpdateState(), TUpdateState::usNone);
    EXPECT_EQ(ChangedLinks(undone), "");
    if (Item(accounting)->SettleCount() != accountingSettles) {
      EXPECT_EQ(ChangedLinks(accounting), "");
    }
    if (DataSet && DataSet->Active()) DataSet->Close();

    const bool gone = Item(ward)->EntityState() == TEntityState::esDeleted;
    Sys::TObject* renamed = gone ? Get(TKind::Emp, 7301) : ward;
    Style->SetName(TKind::Emp, renamed, u"RENAMED");
    const std::vector<int> held = HeldDepts();
    if (!Plain()) {
      EXPECT_EQ(held, std::vector<int>{10});
    }
    EXPECT_EQ(Statements([&] { Context->SubmitChanges(); }), 0);
    EXPECT_EQ(HeldDepts(), held);
    EXPECT_EQ(Db->Rows(TKind::Dept), "10:ACCOUNTING 30:SALES ");
    EXPECT_EQ(Db->Rows(TKind::Emp), gone ? "7101:KING 7301:RENAMED 7303:MARTIN "
                                         : "7101:KING 7301:ALLEN 7302:RENAMED 7303:MARTIN ");
    if (!gone) {
      // (A plain object's reference that moved away loaded department 30.)
      EXPECT_EQ(OwnerRead(ward), Plain() && undone == ward ? "30 (0 read)" : "30 (1 read)");
    }
  }
}

// The entity data set's cancel of an edit whose element held a change of
// its own before the edit puts back the values the edit wrote, and their
// marks, without the context: the element keeps its rename, and its
// reference, whose foreign key holds no change any more, counts as
// unchanged. The submit stores the rename and reads nothing.
TEST_P(ContextUndoLinksTest, ADataSetCancelOfAnEditOverAChangeLeavesTheReferenceUnchanged) {
  if (!Db->Conn) return;
  Sys::TObject* ward = Get(TKind::Emp, 7302);
  Get(TKind::Dept, 10);
  Style->SetName(TKind::Emp, ward, u"WARDEN");
  TEntityDataSet* dataSet = OpenOn(ward);
  dataSet->Edit();
  dataSet->FieldByName(u"Deptno")->SetAsInteger(10);
  if (!Plain()) {
    EXPECT_EQ(Style->Owner(TKind::Emp, ward), 10);
    EXPECT_EQ(ChangedLinks(ward, true), "Dept ");
  }
  dataSet->Cancel();
  dataSet->Close();
  EXPECT_EQ(ChangedLinks(ward, true), "");
  EXPECT_EQ(Style->Name(TKind::Emp, ward), u"WARDEN");
  // (A look-up finds a plain object's change.)
  if (Plain()) {
    EXPECT_EQ(Get(TKind::Emp, 7302), ward);
  }
  EXPECT_EQ(Item(ward)->UpdateState(), TUpdateState::usModified);
  EXPECT_EQ(HeldDepts(), std::vector<int>{10});
  EXPECT_EQ(Statements([&] { Context->SubmitChanges(); }), 0);
  EXPECT_EQ(HeldDepts(), std::vector<int>{10});
  EXPECT_EQ(Db->Rows(TKind::Emp), "7101:KING 7301:ALLEN 7302:WARDEN 7303:MARTIN ");
  EXPECT_EQ(OwnerRead(ward), "30 (1 read)");
}

// A re-read that finds a row gone takes the element out of the loaded
// collection of its department without changing the department: the row
// is gone, as the collection now shows.
TEST_P(ContextUndoLinksTest, ARowFoundGoneLeavesItsDepartmentsCollectionUnchanged) {
  if (!Db->Conn || Plain()) return;
  Sys::TObject* sales = Get(TKind::Dept, 30);
  ASSERT_EQ(Sorted(Style->Members(TKind::Dept, sales)), (std::vector<int>{7301, 7302, 7303}));
  Db->DeleteRow(TKind::Emp, 7302);
  EXPECT_EQ(Get(TKind::Emp, 7302, true), nullptr);
  EXPECT_EQ(Sorted(Style->Members(TKind::Dept, sales)), (std::vector<int>{7301, 7303}));
  EXPECT_EQ(ChangedLinks(sales), "");
}

INSTANTIATE_TEST_SUITE_P(Styles, ContextUndoLinksTest, ::testing::ValuesIn(EntityDataSetSupport::MappingStyles()),
                         [](const auto& Info) { return std::string(Info.param); });
