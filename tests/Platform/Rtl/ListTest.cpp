// The pointer list: its notifications, growth, reordering and errors.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Sys.Classes.h"
#include "Sys.Exceptions.h"
#include "TestSupport.h"

using namespace Sys;
using TestSupport::MessageOf;

namespace ListTestSupport {

using TEvent = std::pair<void*, TListNotification>;

// Records every notification it receives.
class TRecordingList : public TList {
  SYS_CLASS(TRecordingList, TList)
 public:
  // Without a sink the recorder writes to its own Events. A caller passes a vector of its own when
  // the notifications must still be readable after the list is gone.
  explicit TRecordingList(std::vector<TEvent>* sink = nullptr) : FSink(sink ? sink : &Events) {}
  std::vector<TEvent> Events;

 protected:
  void Notify(void* Ptr, TListNotification Action) override { FSink->push_back({Ptr, Action}); }

 private:
  // Not owned. A vector handed in must outlive the list, because Free still reports the remaining
  // items through it.
  std::vector<TEvent>* FSink;
};

// Their values are not read; the addresses just serve as eight distinct item pointers, so P takes
// 0 to 7.
int gItems[8];
void* P(int i) { return &gItems[i]; }

constexpr auto Added = TListNotification::lnAdded;
constexpr auto Deleted = TListNotification::lnDeleted;
constexpr auto Extracted = TListNotification::lnExtracted;

// Copies the pointers in list order, nil items included, so that one comparison checks both order
// and count.
std::vector<void*> ItemsOf(const TList& l) {
  std::vector<void*> r;
  for (int i = 0; i < l.Count(); ++i) r.push_back(l.Items(i));
  return r;
}

}  // namespace ListTestSupport

using namespace ListTestSupport;

TEST(ListTest, AddInsertDeleteRemoveExtractNotifyAsThePlatform) {
  TRecordingList l;
  EXPECT_EQ(l.Add(P(0)), 0);
  EXPECT_EQ(l.Add(nullptr), 1);  // stored, never notified
  l.Insert(0, P(1));
  // The list holds three items here, so index 3 equals Count and the insertion appends.
  l.Insert(3, P(2));
  EXPECT_EQ(ItemsOf(l), (std::vector<void*>{P(1), P(0), nullptr, P(2)}));
  EXPECT_EQ(l.Events, (std::vector<TEvent>{{P(0), Added}, {P(1), Added}, {P(2), Added}}));

  l.Events.clear();
  l.Delete(2);                           // the nil item: no notification
  // Remove gives the index where the item stood: after the nil item has gone the list is P(1),
  // P(0), P(2), hence 1.
  EXPECT_EQ(l.Remove(P(0)), 1);          // lnDeleted
  EXPECT_EQ(l.Remove(P(5)), -1);         // absent: nothing
  EXPECT_EQ(l.Extract(P(2)), P(2));      // lnExtracted, not deleted
  EXPECT_EQ(l.Extract(P(5)), nullptr);   // absent: nothing
  EXPECT_EQ(ItemsOf(l), (std::vector<void*>{P(1)}));
  EXPECT_EQ(l.Events, (std::vector<TEvent>{{P(0), Deleted}, {P(2), Extracted}}));
}

TEST(ListTest, ReplacingAnItemNotifiesDeletedThenAdded) {
  TRecordingList l;
  l.Add(P(0));
  l.Add(nullptr);
  l.Events.clear();
  l.SetItems(0, P(1));
  l.SetItems(0, P(1));      // same item: nothing
  l.SetItems(1, P(2));      // nil replaced: only lnAdded
  l.SetItems(0, nullptr);   // replaced by nil: only lnDeleted
  EXPECT_EQ(l.Events,
            (std::vector<TEvent>{{P(0), Deleted}, {P(1), Added}, {P(2), Added}, {P(1), Deleted}}));
}

TEST(ListTest, ClearAndShrinkingCountDeleteLastFirst) {
  TRecordingList l;
  for (int i = 0; i < 4; ++i) l.Add(P(i));
  // The nil at index 1 survives SetCount(2), which drops index 3 and then index 2. Clear later
  // passes over it and the nils added by growing, so P(0) alone is reported.
  l.SetItems(1, nullptr);
  l.Events.clear();
  l.SetCount(2);
  EXPECT_EQ(l.Events, (std::vector<TEvent>{{P(3), Deleted}, {P(2), Deleted}}));

  l.SetCount(4);  // growing adds nil items silently
  EXPECT_EQ(ItemsOf(l), (std::vector<void*>{P(0), nullptr, nullptr, nullptr}));
  l.Events.clear();
  l.Clear();
  EXPECT_EQ(l.Events, (std::vector<TEvent>{{P(0), Deleted}}));
  EXPECT_EQ(l.Count(), 0);
  // Clear gives up the storage as well as the items.
  EXPECT_EQ(l.Capacity(), 0);
}

TEST(ListTest, FreeDeletesTheRemainingItemsThroughTheDescendant) {
  std::vector<TEvent> events;
  // The events go to an outside vector because the list, with its own Events, no longer exists
  // when they are checked after Free.
  auto* l = Make<TRecordingList>(&events);
  l->Add(P(0));
  l->Add(P(1));
  events.clear();
  l->Free();
  EXPECT_EQ(events, (std::vector<TEvent>{{P(1), Deleted}, {P(0), Deleted}}));
}

TEST(ListTest, CapacityGrowsBy4Then16ThenByHalf) {
  TList l;
  std::vector<int> capacities;
  for (int i = 0; i < 100; ++i) {
    l.Add(nullptr);
    // Notes a capacity just when it differs from the last one noted, which leaves the sequence of
    // growth steps.
    if (capacities.empty() || capacities.back() != l.Capacity()) capacities.push_back(l.Capacity());
  }
  // The steps are 4 up to capacity 12, then 16 up to 76, then half the capacity: 76 + 38 = 114,
  // enough for 100 items.
  EXPECT_EQ(capacities, (std::vector<int>{4, 8, 12, 28, 44, 60, 76, 114}));
  // A capacity equal to Count is accepted: the 14 spare places go and the items stay.
  l.SetCapacity(100);
  EXPECT_EQ(l.Capacity(), 100);
  EXPECT_EQ(l.Count(), 100);
}

TEST(ListTest, ExchangeMovePackAndAssign) {
  TRecordingList l;
  for (int i = 0; i < 5; ++i) l.Add(P(i));
  l.Events.clear();
  // Turns 0 1 2 3 4 into 4 1 2 3 0, the order from which the next line starts.
  l.Exchange(0, 4);
  l.Move(1, 3);  // 4 1 2 3 0 -> 4 2 3 1 0
  l.Move(4, 0);  // -> 0 4 2 3 1
  EXPECT_EQ(ItemsOf(l), (std::vector<void*>{P(0), P(4), P(2), P(3), P(1)}));
  EXPECT_EQ(l.First(), P(0));
  EXPECT_EQ(l.Last(), P(1));
  EXPECT_TRUE(l.Events.empty());

  l.SetItems(1, nullptr);
  l.SetItems(3, nullptr);
  l.Events.clear();
  // The list is P(0), nil, P(2), nil, P(1) here. Pack closes the gaps, keeps the order of the rest
  // and notifies nothing.
  l.Pack();
  EXPECT_EQ(ItemsOf(l), (std::vector<void*>{P(0), P(2), P(1)}));
  EXPECT_TRUE(l.Events.empty());

  TRecordingList copy;
  copy.Add(P(7));
  copy.Assign(&l);
  EXPECT_EQ(ItemsOf(copy), ItemsOf(l));
  // Assign empties the target before it copies, so the deletion of P(7) comes ahead of the three
  // additions.
  EXPECT_EQ(copy.Events, (std::vector<TEvent>{{P(7), Added}, {P(7), Deleted}, {P(0), Added}, {P(2), Added},
                                                {P(1), Added}}));
  // Emptying the target first would lose the items here, since source and target are the same
  // list.
  copy.Assign(&copy);  // itself: unchanged
  EXPECT_EQ(ItemsOf(copy), ItemsOf(l));
}

TEST(ListTest, SortIsStableAndAFailingCompareLeavesTheList) {
  // Seq is the original position, which makes the order among equal keys visible after sorting.
  struct TItem {
    int Key;
    int Seq;
  } items[] = {{3, 0}, {1, 1}, {3, 2}, {2, 3}, {1, 4}, {0, 5}, {2, 6}};
  TList l;
  for (auto& it : items) l.Add(&it);
  const auto byKey = [](void* a, void* b) { return static_cast<TItem*>(a)->Key - static_cast<TItem*>(b)->Key; };
  const auto before = ItemsOf(l);
  int calls = 0;
  EXPECT_THROW(l.Sort([&](void* a, void* b) {
    // Sorting seven items takes at least six comparisons, so the fifth is reached and interrupts
    // the sort midway.
    if (++calls == 5) throw EAbort(u"stop");
    return byKey(a, b);
  }),
               EAbort);
  EXPECT_EQ(ItemsOf(l), before);

  l.Sort(byKey);
  std::vector<int> seqs;
  for (int i = 0; i < l.Count(); ++i) seqs.push_back(static_cast<TItem*>(l.Items(i))->Seq);
  // The keys in this order are 0, 1, 1, 2, 2, 3, 3; within each pair the lower Seq comes first.
  EXPECT_EQ(seqs, (std::vector<int>{5, 1, 4, 3, 6, 0, 2}));

  // A comparison that contradicts itself stays within the list.
  l.Sort([](void*, void*) { return -1; });
  EXPECT_EQ(l.Count(), 7);
}

TEST(ListTest, ErrorsCarryThePlatformTexts) {
  TList l;
  l.Add(P(0));
  l.Add(P(1));
  // With two items, reading accepts 0 and 1 while Insert also accepts 2. The text names the
  // offending index, and for Last on an empty list that is Count - 1 = -1.
  const std::pair<std::function<void()>, const char16_t*> cases[] = {
      {[&] { l.Items(2); }, u"List index out of bounds (2)"},
      {[&] { l.Items(-1); }, u"List index out of bounds (-1)"},
      {[&] { l.SetItems(2, nullptr); }, u"List index out of bounds (2)"},
      {[&] { l.Insert(3, nullptr); }, u"List index out of bounds (3)"},
      {[&] { l.Delete(2); }, u"List index out of bounds (2)"},
      {[&] { l.Exchange(0, 5); }, u"List index out of bounds (5)"},
      {[&] { l.Move(0, 2); }, u"List index out of bounds (2)"},
      {[&] { l.Move(-1, 1); }, u"List index out of bounds (-1)"},
      {[&] { l.SetCapacity(1); }, u"List capacity out of bounds"},
      {[&] { l.SetCapacity(-1); }, u"List capacity out of bounds"},
      {[&] { l.SetCount(-1); }, u"List count out of bounds (-1)"},
      {[&] { TList().First(); }, u"List index out of bounds (0)"},
      {[&] { TList().Last(); }, u"List index out of bounds (-1)"},
  };
  for (const auto& [call, text] : cases) EXPECT_EQ(MessageOf<EListError>(call), text);
  // The refused calls must leave items and capacity as they were; 4 is the first growth step.
  EXPECT_EQ(ItemsOf(l), (std::vector<void*>{P(0), P(1)}));
  EXPECT_EQ(l.Capacity(), 4);
}
