// Tests of the sequences: First, Last, Single and their OrDefault forms
// with their error texts, Contains by identity, ToList, the enumerators
// (reset, live count, keeping the sequence alive), filtering and the
// interface query that finds a sequence whatever its element class.
#include <gtest/gtest.h>

#include <vector>

#include "Ferrin.Enumerable.h"
#include "Ferrin.Errors.h"
#include "Ferrin.SQLDialect.h"

namespace Ferrin {
namespace {

// Two sibling classes that add no state of their own. They give the sequences distinct element
// types, and neither derives from the other, which the interface query test relies on.
class TDeptItem : public Sys::TObject {
  SYS_CLASS(TDeptItem, Sys::TObject)
};
class TEmpItem : public Sys::TObject {
  SYS_CLASS(TEmpItem, Sys::TObject)
};

// A sequence over a list the test owns; the filter it is given is kept and
// the filtered sequence holds the same items.
template <class T>
class TListEnumerable : public TObjectEnumerable<T> {
  SYS_CLASS(TListEnumerable, TObjectEnumerable<T>)
 public:
  // The vector is borrowed, not copied: it must outlive the sequence and every enumerator over it,
  // and a later change to it shows through at once.
  explicit TListEnumerable(std::vector<Sys::TObject*>* AItems) : FItems(AItems) {}

  // An index past the end raises std::out_of_range from at(); a negative one turns into a huge
  // size_t and ends the same way.
  Sys::TObject* DoGetItem(int Index) override { return FItems->at(static_cast<size_t>(Index)); }
  int Count() override { return static_cast<int>(FItems->size()); }
  TMetaType* MetaType() override { return nullptr; }

  // Set on the sequence that was asked to filter; the one it returns starts with none.
  Sys::Ref<ICompiledExpressionStatement> LastFilter;

 protected:
  // The filter is recorded but not applied: the result is a new object over the same vector, so
  // filtering {A, B} still ends with B.
  Sys::Ref<IObjectEnumerable<Sys::TObject>> GetFiltered(const Sys::Ref<ICompiledExpressionStatement>& Filter) override {
    LastFilter = Filter;
    return Sys::Ref<IObjectEnumerable<Sys::TObject>>(Sys::Make<TListEnumerable<T>>(FItems));
  }

 private:
  std::vector<Sys::TObject*>* FItems;
};

template <class T>
Sys::Ref<IObjectEnumerable<T>> MakeSequence(std::vector<Sys::TObject*>& Items) {
  // T cannot be deduced from the vector, so callers name it. The non-const reference keeps a
  // temporary vector, which would dangle, from being passed.
  return Sys::Ref<IObjectEnumerable<T>>(Sys::Make<TListEnumerable<T>>(&Items));
}

template <class F>
void ExpectEntityError(F&& Call, const char16_t* Text) {
  // Only EEntityException is caught; any other exception leaves the helper and fails the test
  // through the framework.
  try {
    Call();
    ADD_FAILURE() << "no exception";
  } catch (const EEntityException& E) {
    // The prefix is the class name without its template argument, then an empty line, then the
    // text.
    EXPECT_EQ(E.Message(), Sys::String(u"[TListEnumerable]\r\n\r\n") + Text);
  }
}

class EnumerableTest : public ::testing::Test {
 protected:
  // Plain members, as the sequences only point at their items. They outlive the vectors and
  // sequences local to a test body.
  TEmpItem A, B, C;
};

TEST_F(EnumerableTest, EmptySequenceAnswersNilOrRaisesEnumerationIsEmpty) {
  std::vector<Sys::TObject*> Items;
  auto E = MakeSequence<TEmpItem>(Items);
  EXPECT_EQ(E->FirstOrDefault(), nullptr);
  EXPECT_EQ(E->LastOrDefault(), nullptr);
  EXPECT_EQ(E->SingleOrDefault(), nullptr);
  EXPECT_FALSE(E->Contains(&A));
  EXPECT_TRUE(E->ToList().empty());
  EXPECT_FALSE(E->GetEnumerator()->MoveNext());
  ExpectEntityError([&] { E->First(); }, EnumerableMsg::SEnumerationIsEmpty);
  ExpectEntityError([&] { E->Last(); }, EnumerableMsg::SEnumerationIsEmpty);
  ExpectEntityError([&] { E->Single(); }, EnumerableMsg::SEnumerationIsEmpty);
}

TEST_F(EnumerableTest, OneItemIsFirstLastAndSingle) {
  std::vector<Sys::TObject*> Items{&A};
  auto E = MakeSequence<TEmpItem>(Items);
  EXPECT_EQ(E->First(), &A);
  EXPECT_EQ(E->Last(), &A);
  EXPECT_EQ(E->Single(), &A);
  EXPECT_EQ(E->SingleOrDefault(), &A);
}

TEST_F(EnumerableTest, SeveralItemsRefuseSingle) {
  std::vector<Sys::TObject*> Items{&A, &B, &C};
  auto E = MakeSequence<TEmpItem>(Items);
  EXPECT_EQ(E->First(), &A);
  EXPECT_EQ(E->FirstOrDefault(), &A);
  EXPECT_EQ(E->Last(), &C);
  EXPECT_EQ(E->LastOrDefault(), &C);
  EXPECT_EQ(E->GetItem(1), &B);
  ExpectEntityError([&] { E->Single(); }, EnumerableMsg::SSingleMoreThanOne);
  // The OrDefault form is lenient about an empty sequence only; with three items it raises the
  // same error as Single.
  ExpectEntityError([&] { E->SingleOrDefault(); }, EnumerableMsg::SSingleMoreThanOne);
  EXPECT_EQ(E->ToList(), (std::vector<TEmpItem*>{&A, &B, &C}));
}

TEST_F(EnumerableTest, ContainsComparesIdentityNotValues) {
  std::vector<Sys::TObject*> Items{&A, &B};
  auto E = MakeSequence<TEmpItem>(Items);
  EXPECT_TRUE(E->Contains(&B));
  EXPECT_FALSE(E->Contains(&C));  // of the same class and state, but another object
}

TEST_F(EnumerableTest, EnumeratorReadsTheCountOnEveryStepAndResets) {
  std::vector<Sys::TObject*> Items{&A, &B};
  auto E = MakeSequence<TEmpItem>(Items);
  Sys::Ref<Sys::IEnumerator<TEmpItem>> En = E->GetEnumerator();
  std::vector<TEmpItem*> Seen;
  while (En->MoveNext()) {
    Seen.push_back(En->Current());
    // The append may reallocate the vector, which does no harm because items are read by index
    // through the vector's address. The size check makes it happen once, after A; appending on
    // every step would keep the loop from ending.
    if (Seen.size() == 1) Items.push_back(&C);  // appended behind the current item
  }
  EXPECT_EQ(Seen, (std::vector<TEmpItem*>{&A, &B, &C}));
  EXPECT_EQ(E->Count(), 3);
  EXPECT_EQ(E->Last(), &C);

  En->Reset();
  // Reset goes back to before the first item, so a step is needed before Current is read.
  ASSERT_TRUE(En->MoveNext());
  EXPECT_EQ(En->Current(), &A);
}

TEST_F(EnumerableTest, EnumeratorKeepsItsSequenceAlive) {
  std::vector<Sys::TObject*> Items{&A};
  Sys::Ref<Sys::IEnumerator<Sys::TObject>> En;
  {
    // E goes away with this block, leaving En to hold the sequence, while Items lives on outside.
    auto E = MakeSequence<TEmpItem>(Items);
    En = E->IObjectEnumerable<Sys::TObject>::GetEnumerator();  // the non-generic one
  }
  ASSERT_TRUE(En->MoveNext());  // the sanitizer would catch a freed sequence
  EXPECT_EQ(En->Current(), &A);
  EXPECT_FALSE(En->MoveNext());
}

TEST_F(EnumerableTest, InterfaceQueryFindsTheSequenceWhateverItsElementClass) {
  std::vector<Sys::TObject*> Items{&A};
  Sys::Ref<Sys::IInterface> Emps(MakeSequence<TEmpItem>(Items).Get());
  // The list holds a TEmpItem although the element class is TDeptItem; the loop reads it only as
  // TObject, so the mismatch does not matter.
  Sys::Ref<Sys::IInterface> Depts(MakeSequence<TDeptItem>(Items).Get());
  for (const auto& Seq : {Emps, Depts}) {
    auto Core = Seq.Query<IObjectEnumerable<Sys::TObject>>();
    ASSERT_TRUE(Core);
    EXPECT_EQ(Core->First(), &A);
    EXPECT_TRUE(Seq.Query<Sys::IEnumerable<Sys::TObject>>());
  }
  EXPECT_TRUE(Emps.Query<IObjectEnumerable<TEmpItem>>());
  EXPECT_FALSE(Emps.Query<IObjectEnumerable<TDeptItem>>());
  // On a missing interface Query answers an empty reference, whereas As raises.
  EXPECT_THROW(Emps.As<IObjectEnumerable<TDeptItem>>(), Sys::EIntfCastError);
}

TEST_F(EnumerableTest, WhereHandsTheCompiledFilterToGetFilteredAndStaysTyped) {
  std::vector<Sys::TObject*> Items{&A, &B};
  // The raw pointer is kept to read LastFilter, which the interface does not offer. E holds the
  // object, so Impl is valid only while E lives.
  auto* Impl = Sys::Make<TListEnumerable<TEmpItem>>(&Items);
  Sys::Ref<IObjectEnumerable<TEmpItem>> E(Impl);
  Sys::Ref<ICompiledExpressionStatement> Filter(Sys::Make<TCompiledExpressionStatement>());
  Sys::Ref<IObjectEnumerable<TEmpItem>> Filtered = E->Where(Filter);
  ASSERT_TRUE(Filtered);
  EXPECT_NE(Filtered.Get(), E.Get());
  EXPECT_EQ(Impl->LastFilter.Get(), Filter.Get());
  EXPECT_EQ(Filtered->Last(), &B);
}

}  // namespace
}  // namespace Ferrin
