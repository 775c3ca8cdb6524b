// The component base: ownership, free notification in the platform's order,
// names, loading and assignment.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Sys.Classes.h"
#include "Sys.Exceptions.h"
#include "TestSupport.h"

using namespace Sys;
using TestSupport::MessageOf;
using enum TComponentStateItem;

namespace {

// Takes the lines of probes built without a log, as when a metaclass creates one from an owner
// alone. It has static storage because such a probe writes to it even from its destructor.
std::vector<std::string> Unlogged;

// A component that writes what happens to it into a shared log.
class TProbe : public TComponent {
  SYS_CLASS(TProbe, TComponent)
 public:
  explicit TProbe(TComponent* AOwner, std::string Tag = "?", std::vector<std::string>* Log = &Unlogged)
      : TComponent(AOwner), FTag(std::move(Tag)), FLog(Log) {}
  // Runs before the base destructor, so the line marks the moment destruction begins. Anything
  // logged ahead of it happened while the object was still a whole TProbe.
  ~TProbe() override { FLog->push_back("~" + FTag); }

  // The state of the last component this one was told about.
  TComponentState SeenState;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override {
    // Null for a component that is not a TProbe, which is then logged as "?". AComponent itself
    // must not be null, since its state is read next.
    const auto* probe = dynamic_cast<TProbe*>(AComponent);
    // Copied now because the component may be gone when the test looks: the first test checks
    // csDestroying after the component has been freed.
    SeenState = AComponent->ComponentState();
    FLog->push_back(FTag + (Operation == TOperation::opInsert ? " +" : " -") + (probe ? probe->FTag : "?"));
    // Called after logging, so that this probe's own line stands ahead of any that the base class
    // causes in other probes.
    inherited::Notification(AComponent, Operation);
  }
  void Loaded() override {
    FLog->push_back("loaded " + FTag);
    inherited::Loaded();
  }

 private:
  std::string FTag;
  // Not owned. The vector must outlive the probe, whose destructor still appends to it.
  std::vector<std::string>* FLog;
};

class ComponentTest : public ::testing::Test {
 protected:
  // A probe made with a null owner must be freed by the test; one with an owner goes when that
  // owner is freed, unless it was removed first.
  TProbe* New(TComponent* AOwner, const char* Tag) { return Make<TProbe>(AOwner, Tag, &Log); }
  std::vector<std::string> Log;
};

using Strings = std::vector<std::string>;

TEST_F(ComponentTest, FreeTellsWatchersThenFreesOwnedThenTellsOwnerTree) {
  TProbe* owner = New(nullptr, "O");
  TProbe* a = New(owner, "A");
  TProbe* b = New(owner, "B");
  New(a, "A1");
  TProbe* watcher = New(nullptr, "W");
  watcher->FreeNotification(a);
  // Drops the "+" lines written while the tree was built, so that the expected list holds only
  // what Free causes.
  Log.clear();

  a->Free();
  // W hears first through its free notification, then A1 is freed without a line to A. Next come O
  // and its components, last first: B, then A itself, which is still listed at that point. A's
  // destructor comes last.
  EXPECT_EQ(Log, (Strings{"W -A", "~A1", "O -A", "B -A", "A -A", "~A"}));
  EXPECT_TRUE(watcher->SeenState.Contains(csDestroying));
  // A has left the list and B has moved from index 1 to 0.
  EXPECT_EQ(owner->ComponentCount(), 1);
  EXPECT_EQ(owner->Components(0), b);

  // The link is gone both ways: freeing the watcher tells nobody.
  Log.clear();
  watcher->Free();
  EXPECT_EQ(Log, (Strings{"~W"}));
  owner->Free();
}

TEST_F(ComponentTest, OwnerFreesWhatItOwnsLastFirstAndListsItInOrder) {
  TProbe* owner = New(nullptr, "O");
  New(owner, "C1");
  TProbe* c2 = New(owner, "C2");
  New(owner, "C3");
  EXPECT_EQ(owner->ComponentCount(), 3);
  EXPECT_EQ(owner->Components(1), c2);
  EXPECT_EQ(c2->ComponentIndex(), 1);
  EXPECT_EQ(owner->ComponentIndex(), -1);
  // Indexes start at zero, so with three components 3 is the first one out of range.
  EXPECT_EQ(MessageOf<EListError>([&] { owner->Components(3); }), u"List index out of bounds (3)");
  Log.clear();

  owner->Free();
  // No "-" lines appear: an owner that is itself being freed is not told about each component it
  // frees, and neither are the remaining siblings.
  EXPECT_EQ(Log, (Strings{"~C3", "~C2", "~C1", "~O"}));
}

TEST_F(ComponentTest, InsertNotifiesOwnerTreeWithTheWholeObject) {
  TProbe* owner = New(nullptr, "O");
  New(owner, "C1");
  Log.clear();
  New(owner, "C2");
  // C2 is already listed when the news goes round, so it hears of its own arrival. The tag proves
  // the object was complete: during the base constructor the cast in Notification would fail and
  // log "+?".
  EXPECT_EQ(Log, (Strings{"O +C2", "C2 +C2", "C1 +C2"}));
  owner->Free();
}

TEST_F(ComponentTest, InsertComponentTakesTheComponentFromItsOwner) {
  TProbe* first = New(nullptr, "F");
  TProbe* second = New(nullptr, "S");
  TProbe* c = New(first, "C");
  Log.clear();

  second->InsertComponent(c);
  // The old owner's side is finished before the new one begins, and C hears both, being still
  // listed in F for the removal and already listed in S for the insertion. No "~C" appears, as the
  // object only moves.
  EXPECT_EQ(Log, (Strings{"F -C", "C -C", "S +C", "C +C"}));
  EXPECT_EQ(c->Owner(), second);
  EXPECT_EQ(first->ComponentCount(), 0);
  EXPECT_EQ(second->ComponentCount(), 1);

  second->RemoveComponent(c);
  EXPECT_EQ(c->Owner(), nullptr);
  EXPECT_EQ(second->ComponentCount(), 0);
  // After RemoveComponent nobody owns C, so it has to be freed on its own.
  for (TProbe* p : {first, second, c}) p->Free();
}

TEST_F(ComponentTest, SiblingsHearOfEachOtherThroughTheOwner) {
  TProbe* owner = New(nullptr, "O");
  TProbe* x = New(owner, "X");
  TProbe* y = New(owner, "Y");
  y->FreeNotification(x);
  EXPECT_TRUE(y->ComponentState().Contains(csFreeNotification));
  Log.clear();

  x->Free();
  // Y is both a sibling and a watcher of X but is told once, through O. A separate call for the
  // link would add a second "Y -X".
  EXPECT_EQ(Log, (Strings{"O -X", "Y -X", "X -X", "~X"}));
  owner->Free();
}

TEST_F(ComponentTest, RemoveFreeNotificationUnlinksBothWays) {
  TProbe* a = New(nullptr, "A");
  TProbe* w = New(nullptr, "W");
  w->FreeNotification(a);
  EXPECT_TRUE(a->ComponentState().Contains(csFreeNotification));
  // Called on the watcher, yet it clears csFreeNotification on both components, as each had only
  // this one link.
  w->RemoveFreeNotification(a);
  EXPECT_FALSE(a->ComponentState().Contains(csFreeNotification));
  EXPECT_FALSE(w->ComponentState().Contains(csFreeNotification));
  Log.clear();
  a->Free();
  w->Free();
  EXPECT_EQ(Log, (Strings{"~A", "~W"}));
}

TEST_F(ComponentTest, OwnerLeavingItsScopeFreesWhatItOwns) {
  {
    // An automatic object, so its destructor rather than Free has to release the components when
    // the inner block ends.
    TComponent owner(nullptr);
    New(&owner, "C1");
    New(&owner, "C2");
    Log.clear();
  }
  EXPECT_EQ(Log, (Strings{"~C2", "~C1"}));
}

TEST_F(ComponentTest, NamesAreIdentifiersUniqueWithinTheOwner) {
  TProbe* owner = New(nullptr, "O");
  TProbe* a = New(owner, "A");
  TProbe* b = New(owner, "B");
  a->SetName(u"Connection1");
  EXPECT_EQ(owner->FindComponent(u"CONNECTION1"), a);
  // An empty name finds nothing, even though B is in the list and still has no name.
  EXPECT_EQ(owner->FindComponent(u""), nullptr);

  struct Case {
    const char16_t* Name;
    const char16_t* Error;
  };
  // The first two break the identifier rule with a leading digit and a blank. The third clashes
  // with A's Connection1, as names are compared without regard to case. A refused name leaves the
  // old one in place.
  for (const Case& c : {Case{u"1abc", u"'1abc' is not a valid component name"},
                        Case{u"a b", u"'a b' is not a valid component name"},
                        Case{u"connection1", u"A component named connection1 already exists"}}) {
    SCOPED_TRACE(String(c.Name).ToUtf8());
    EXPECT_EQ(MessageOf<EComponentError>([&] { b->SetName(c.Name); }), c.Error);
    EXPECT_TRUE(b->Name().IsEmpty());
  }
  // A change of case only is no clash with itself; a free name is taken.
  a->SetName(u"CONNECTION1");
  b->SetName(u"_Query2");
  EXPECT_EQ(owner->FindComponent(u"_query2"), b);
  b->SetName(u"");
  EXPECT_EQ(owner->FindComponent(u"_query2"), nullptr);

  // A named component can join an owner only under a free name.
  TProbe* stranger = New(nullptr, "S");
  stranger->SetName(u"Connection1");
  // The check comes before any change of ownership, so the stranger stays without an owner and the
  // test must free it. The message uses the newcomer's spelling, not the CONNECTION1 already
  // present.
  EXPECT_EQ(MessageOf<EComponentError>([&] { owner->InsertComponent(stranger); }),
            u"A component named Connection1 already exists");
  EXPECT_EQ(stranger->Owner(), nullptr);
  stranger->Free();
  owner->Free();
}

TEST_F(ComponentTest, LoadingMarksTheTreeAndLoadedRunsOwnerFirst) {
  TProbe* owner = New(nullptr, "O");
  TProbe* a = New(owner, "A");
  New(a, "A1");
  TProbe* b = New(owner, "B");
  Log.clear();

  owner->BeginLoading();
  EXPECT_TRUE(owner->ComponentState().Contains(csLoading));
  EXPECT_TRUE(b->ComponentState().Contains(csLoading));
  owner->EndLoading();
  // Each component comes before those it owns, and siblings follow in list order, the reverse of
  // the order used for freeing.
  EXPECT_EQ(Log, (Strings{"loaded O", "loaded A", "loaded A1", "loaded B"}));
  EXPECT_FALSE(a->ComponentState().Contains(csLoading));
  owner->Free();
}

TEST_F(ComponentTest, ClassReferenceCreatesAComponentUnderItsOwner) {
  TProbe* owner = New(nullptr, "O");
  const TComponentClass cls = TProbe::StaticMeta();
  TComponent* made = cls->Create(owner);
  EXPECT_EQ(made->ClassType(), TProbe::StaticClass());
  EXPECT_EQ(made->Owner(), owner);
  EXPECT_EQ(owner->ComponentCount(), 1);
  owner->Free();
}

TEST_F(ComponentTest, AssignWithoutOverrideRaisesTheAssignError) {
  TProbe* a = New(nullptr, "A");
  TComponent* b = Make<TComponent>(nullptr);
  EXPECT_EQ(MessageOf<EConvertError>([&] { a->Assign(b); }), u"Cannot assign a TComponent to a TProbe");
  // A null source is reported as "nil" in the place of the class name instead of being
  // dereferenced.
  EXPECT_EQ(MessageOf<EConvertError>([&] { b->Assign(nullptr); }), u"Cannot assign a nil to a TComponent");
  a->Free();
  b->Free();
}

}  // namespace
