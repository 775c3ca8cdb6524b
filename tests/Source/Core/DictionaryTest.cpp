// The variant-keyed dictionary: growth, probing and deletion, ownership,
// errors, the typed descendants, and a randomized run against a model.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Ferrin.Dictionary.h"
#include "Ferrin.Errors.h"
#include "TestSupport.h"

using namespace Ferrin;
using Sys::String;
using TestSupport::TCounted;
using Sys::Variant;

namespace {

// Runs the dictionary classes through their calls and compares the outcome with exact
// expectations: counts, slot numbers, error texts, reference counts and a counter raised by freed
// objects. TOpenDictionary opens the table's internals, so that after a run of adds and deletes
// Check can walk the slots and look each stored key up again from its hash code. The fixed cases
// use small tables whose collisions or owners are known beforehand. RunModel applies one random
// stream of calls to a dictionary and to a plain vector, and compares the two at intervals.
class TThing : public Sys::TInterfacedObject {};

// A dictionary of some key and value kinds with its internals open for
// checking.
template <class K, class V>
class TOpenDictionary : public TTypedDictionary<K, V> {
 public:
  using TTypedDictionary<K, V>::TTypedDictionary;
  using TCustomDictionary::Rehash;

  // Every invariant of the table; returns the first violation.
  std::string Check() const {
    // A table has no slots or a power of two from 4 up. A power of two shares no bit with the
    // number below it: 8 & 7 is 0, whereas 12 & 11 is 8 and is reported.
    const int slots = this->Capacity();
    if (slots != 0 && (slots < 4 || (slots & (slots - 1)) != 0)) return "slot count";
    // One slot must stay free, or a search for an absent key would meet no empty slot to stop at.
    // The max lets a table without slots pass, since a count of 0 is below 1.
    if (this->FCount >= std::max(slots, 1)) return "count not below slots";
    int used = 0;
    for (int s = 0; s < slots; ++s) {
      const TDictionaryItem& item = this->FItems[static_cast<std::size_t>(s)];
      if (!item.Used()) continue;
      ++used;
      // FIndex leads from a position in insertion order to a slot, and the item stores its
      // position, so the round trip must end at s. Two items claiming one position are caught
      // here, as the entry can name only one slot.
      if (this->FIndex[static_cast<std::size_t>(item.Index)] != s) return "order index";
      // A search by hash code must end at this very slot. It ends elsewhere if a deletion left a
      // gap in front of the item, or if an equal key sits earlier in the run.
      if (this->FindSlot(item.Key, item.HashCode) != s) return "unreachable key at " + std::to_string(s);
    }
    // Catches an item lost from the slots, or a slot left occupied after its item was removed.
    if (used != this->FCount) return "used slots";
    return "";
  }
};

using TIntIntDictionary = TOpenDictionary<DictionaryTraits::TIntegerKind, DictionaryTraits::TIntegerKind>;
using TStrIntDictionary = TOpenDictionary<DictionaryTraits::TStringKind, DictionaryTraits::TIntegerKind>;

// Reads the keys by position, so the vector shows insertion order whatever slots the keys lie in.
std::vector<int> KeysOf(const TIntIntDictionary& d) {
  std::vector<int> r;
  for (int i = 0; i < d.Count(); ++i) r.push_back(d.GetKey(i));
  return r;
}

}  // namespace

TEST(DictionaryTest, GrowsFromNoSlotsAtThreeQuarters) {
  TIntIntDictionary d;
  EXPECT_EQ(d.Capacity(), 0);
  d.Add(1, 10);
  EXPECT_EQ(d.Capacity(), 4);
  // Three quarters of 4 slots. The threshold is compared before an item is stored, so the third
  // key still fits without growth.
  EXPECT_EQ(d.GrowThreshold(), 3);
  d.Add(2, 20);
  d.Add(3, 30);
  EXPECT_EQ(d.Capacity(), 4);
  d.Add(4, 40);  // count 3 at the threshold: doubles first
  EXPECT_EQ(d.Capacity(), 8);
  EXPECT_EQ(KeysOf(d), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(d.Check(), "");
}

TEST(DictionaryTest, SetCapacityRoundsToAPowerOfTwoWithRoom) {
  // The pairs sit on both sides of the thresholds 3, 6 and 12: asking for 6 fits 8 slots, while 7
  // needs 16, whose threshold is 12. Asking for 1 still gives the minimum of 4.
  const std::pair<int, int> cases[] = {{1, 4}, {3, 4}, {4, 8}, {6, 8}, {7, 16}, {12, 16}, {13, 32}};
  for (auto [asked, slots] : cases) {
    TIntIntDictionary d;
    d.SetCapacity(asked);
    EXPECT_EQ(d.Capacity(), slots) << asked;
  }
  // The constructor's capacity goes through the same rounding as SetCapacity.
  TIntIntDictionary d(6);
  EXPECT_EQ(d.Capacity(), 8);
  d.Add(1, 1);
  d.Add(2, 2);
  d.Remove(1);
  d.Remove(2);
  // Accepted only because both removals brought the count to 0; a capacity below the count is
  // refused. It gives up all 8 slots, not just down to the minimum of 4.
  d.SetCapacity(0);
  EXPECT_EQ(d.Capacity(), 0);
}

TEST(DictionaryTest, CapacityOutOfBoundsIsRefusedWithoutTouchingTheTable) {
  // Below the count, negative at creation, and past what the largest 32-bit
  // power of two of slots holds (where doubling would overflow).
  struct Case {
    const char* name;
    // Held as a function so that the call which raises happens inside MessageOf.
    std::function<void()> run;
  };
  // Shared by the cases through reference capture, so a refused call that changed anything would
  // show in the checks after the loop.
  TIntIntDictionary filled(6);
  filled.Add(1, 1);
  filled.Add(2, 2);
  // 0x30000000 is three quarters of 0x40000000 slots, so 0x30000001 is the first request that
  // would need 2^31 slots, more than a signed 32-bit count can hold.
  const Case cases[] = {
      {"below the count", [&] { filled.SetCapacity(1); }},
      {"negative at creation", [] { TIntIntDictionary bad(-1); }},
      {"MaxInt at creation", [] { TIntIntDictionary bad(INT32_MAX); }},
      {"0x40000001", [&] { filled.SetCapacity(0x40000001); }},
      {"0x30000001", [&] { filled.SetCapacity(0x30000001); }},
      {"MaxInt", [&] { filled.SetCapacity(INT32_MAX); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TestSupport::MessageOf<Sys::EListError>(c.run), u"List capacity out of bounds");
  }
  EXPECT_EQ(filled.Capacity(), 8);
  EXPECT_EQ(KeysOf(filled), (std::vector<int>{1, 2}));
  EXPECT_EQ(filled.Check(), "");
}

TEST(DictionaryTest, DeletingKeepsOrderAndCollidingKeysFindable) {
  TIntIntDictionary d(6);  // 8 slots: 1, 9 and 17 share home slot 2
  d.Add(1, 100);
  d.Add(9, 900);
  d.Add(17, 1700);
  d.Add(2, 200);  // home 3, pushed behind the run
  // Takes a position in insertion order, not a slot. Key 1 leaves home slot 2 empty, and a search
  // for 9 or 17 begins at that slot, so the deletion has to keep the rest of the run reachable.
  d.Delete(0);
  EXPECT_EQ(KeysOf(d), (std::vector<int>{9, 17, 2}));
  for (int k : {9, 17, 2}) EXPECT_TRUE(d.ContainsKey(k)) << k;
  EXPECT_FALSE(d.ContainsKey(1));
  EXPECT_EQ(d.Check(), "");
  // Lays the items out again in 16 slots; the positions must survive although the slots change.
  d.Rehash(16);
  EXPECT_EQ(KeysOf(d), (std::vector<int>{9, 17, 2}));
  EXPECT_EQ(d.GetItem(17), 1700);
  EXPECT_EQ(d.Check(), "");
}

TEST(DictionaryTest, KeyWithMaskedHashZeroIsFound) {
  TIntIntDictionary d;
  // Zero is a legal hash code, so the table must not take an item that carries it for an empty
  // slot. The rest of the test keeps such an item next to a colliding one.
  EXPECT_EQ(d.KeyHashCode(Variant(int32_t{-1})), 0);
  EXPECT_EQ(d.KeyHashCode(Variant(int32_t{0})), 43);  // hash 42
  d.Add(-1, 1);
  d.Add(0, 2);
  d.Add(3, 3);  // home slot 0, as -1's
  // The count is already 3 of 4 slots, so this add doubles the table, and the item with code 0
  // must come through the new layout.
  d.Add(7, 4);
  EXPECT_EQ(d.GetItem(-1), 1);
  EXPECT_EQ(d.GetItem(0), 2);
  EXPECT_EQ(d.GetItem(7), 4);
  EXPECT_EQ(TestSupport::MessageOf<Sys::EListError>([&] { d.Add(-1, 9); }), u"List does not allow duplicates");
  // Removes the key that collided with -1, then -1 itself; after each step the remaining keys must
  // still be found.
  d.Remove(3);
  EXPECT_EQ(d.GetItem(-1), 1);
  d.Remove(-1);
  EXPECT_FALSE(d.ContainsKey(-1));
  EXPECT_EQ(d.GetItem(7), 4);
  EXPECT_EQ(d.Check(), "");
}

TEST(DictionaryTest, PointerKeysHashAndCompareWholeAddresses) {
  TIntDictionary d;
  EXPECT_EQ(d.KeyHashCode(Variant::FromPointer(nullptr)), 1356);  // nil hashes to 1355
  // Two addresses that differ only above bit 31 (never dereferenced).
  const void* low = reinterpret_cast<const void*>(uintptr_t{0x1'0000'0040});
  // Both addresses have 0x40 in their low 32 bits. Hashing or comparing only that half would make
  // the second Add fail as a duplicate.
  const void* high = reinterpret_cast<const void*>(uintptr_t{0x2'0000'0040});
  d.Add(low, 1);
  d.Add(high, 2);
  // Nil is an ordinary key here, with a hash of its own, and is not refused.
  d.Add(nullptr, 3);
  EXPECT_NE(d.KeyHashCode(Variant::FromPointer(low)), d.KeyHashCode(Variant::FromPointer(high)));
  EXPECT_EQ(d.GetItem(low), 1);
  EXPECT_EQ(d.GetItem(high), 2);
  EXPECT_EQ(d.GetItem(nullptr), 3);
  EXPECT_EQ(d.GetKey(1), high);
}

TEST(DictionaryTest, StringKeysAreCaseSensitive) {
  // Declared before the dictionary and so destroyed after it: the value still stored under "name"
  // raises the counter when the dictionary goes.
  int freed = 0;
  TStrKeyDictionary d(TDictionaryOptions{TDictionaryOption::doDestroyValues});
  d.Add(u"Name", new TCounted(&freed));
  d.Add(u"name", new TCounted(&freed));
  EXPECT_EQ(d.Count(), 2);
  EXPECT_NE(d.GetItem(u"Name"), d.GetItem(u"name"));
  Sys::TObject* found = nullptr;
  EXPECT_FALSE(d.TryGetValue(u"NAME", found));
  // The hash has its top bit set. Masking gives 0x1E19BCFD and adding one gives 0x1E19BCFE, so the
  // stored code is not negative.
  EXPECT_EQ(d.KeyHashCode(Variant(String(u"abc"))), (static_cast<int32_t>(0x9E19BCFD) & 0x7FFFFFFF) + 1);
  d.Remove(u"Name");
  EXPECT_EQ(freed, 1);
  try {
    d.GetItem(u"abc");
    FAIL() << "no exception";
  } catch (const EDictionaryException& e) {
    EXPECT_EQ(e.Message(), u"[TStrKeyDictionary]\r\n\r\nA key is not found for abc");
  }
}

TEST(DictionaryTest, AddOrReplaceKeepsThePositionAndFreesNothing) {
  int freed = 0;
  // Created on the heap because the test ends the dictionary with Free and counts what that call
  // releases.
  auto* d = Sys::Make<TDictionary>(TDictionaryOptions{TDictionaryOption::doDestroyValues});
  TCounted keyA(&freed), keyB(&freed);
  auto* first = new TCounted(&freed);
  d->Add(&keyA, first);
  d->Add(&keyB, new TCounted(&freed));
  // The new value takes position 0 and the old one passes back to the caller unfreed, even though
  // the dictionary owns its values.
  d->AddOrReplace(&keyA, new TCounted(&freed));
  EXPECT_EQ(freed, 0);
  EXPECT_EQ(d->GetKey(0), &keyA);
  EXPECT_NE(d->GetValue(0), first);
  delete first;  // no longer the dictionary's
  // Fetched before the removal, since afterwards nothing but this pointer leads to the object and
  // the test must delete it.
  Sys::TObject* replaced = d->GetItem(&keyA);
  d->Remove(&keyA, TDictionaryOptions{});  // options given: this value stays
  // The 1 comes from the test's own delete of first. Deleting replaced makes 2, and Clear then
  // makes 3.
  EXPECT_EQ(freed, 1);
  delete replaced;
  d->Clear();
  EXPECT_EQ(freed, 3);  // the value of keyB, once
  d->Add(&keyA, new TCounted(&freed));
  d->Add(&keyB, nullptr);  // nil values are skipped
  d->Free();
  EXPECT_EQ(freed, 4);
}

TEST(DictionaryTest, ClearWithForceFreesKeyObjects) {
  int freed = 0;
  TDictionary d;
  // Lives on the stack, so it must be out of the dictionary before Clear(true) deletes the keys.
  TCounted kept(&freed);
  d.Add(&kept, nullptr);
  d.Clear(false);  // keys not owned: nothing freed
  EXPECT_EQ(freed, 0);
  d.Add(new TCounted(&freed), nullptr);
  d.Add(new TCounted(&freed), nullptr);
  d.Clear(true);
  EXPECT_EQ(freed, 2);
}

TEST(DictionaryTest, MissesAndBadPositions) {
  TIntIntDictionary d;
  d.Remove(5);  // absent: nothing
  EXPECT_EQ(d.Count(), 0);
  try {
    d.Delete(-1);
    FAIL() << "no exception";
  } catch (const Sys::EListError& e) {
    EXPECT_EQ(e.Message(), u"Index out of range");
  }
  EXPECT_THROW(d.GetKey(0), Sys::EListError);
  int v = 7;
  EXPECT_FALSE(d.TryGetValue(1, v));
  // A miss overwrites the caller's variable with the default of the value type, so the 7 is gone.
  EXPECT_EQ(v, 0);
  Variant empty;
  // Calling through the base class picks the Variant form. On a miss it returns an empty value
  // that still carries the dictionary's value type: integer here, string and interface below.
  EXPECT_FALSE(static_cast<TCustomDictionary&>(d).TryGetValue(Variant(int32_t{1}), empty));
  EXPECT_EQ(empty.VType(), Sys::varInteger);

  TStrDictionary s;
  Variant text;
  EXPECT_FALSE(static_cast<TCustomDictionary&>(s).TryGetValue(Variant::FromPointer(nullptr), text));
  EXPECT_EQ(text.VType(), Sys::varUString);
  TIDictionary i;
  // Starts as an integer so that the change to an interface Variant is visible.
  Variant intf = Variant(int32_t{1});
  EXPECT_FALSE(static_cast<TCustomDictionary&>(i).TryGetValue(Variant::FromPointer(nullptr), intf));
  EXPECT_EQ(intf.VType(), Sys::varUnknown);
}

TEST(DictionaryTest, BaseClassHasNoTypes) {
  try {
    // The base constructor raises because no key and value types were given; the type code in the
    // message is therefore 0.
    TCustomDictionary d;
    FAIL() << "no exception";
  } catch (const EDictionaryException& e) {
    EXPECT_EQ(e.Message(), u"Unsupported dictionary data type\r\nData type: 0");
  }
}

TEST(DictionaryTest, AssignCopiesOrderAndRefusesSharedOwnership) {
  int freed = 0;
  TCounted k1(&freed), k2(&freed), k3(&freed);
  TDictionary src;
  src.Add(&k2, &k1);
  src.Add(&k1, &k3);
  TDictionary dest;
  dest.Add(&k3, nullptr);
  // Replaces the old content: k3 is gone, and the two keys arrive in the order of src.
  dest.Assign(&src);
  ASSERT_EQ(dest.Count(), 2);
  EXPECT_EQ(dest.GetKey(0), &k2);
  EXPECT_EQ(dest.GetItem(&k1), &k3);
  dest.Add(&k3, &k2);  // the first add after Assign doubles the slots
  EXPECT_EQ(dest.Capacity(), 2 * src.Capacity());
  // Assigning a dictionary to itself must return before anything is cleared.
  dest.Assign(&dest);
  EXPECT_EQ(dest.Count(), 3);
  try {
    dest.Assign(nullptr);
    FAIL() << "no exception";
  } catch (const EBaseEntityException& e) {
    // The handler would also accept a subclass, so the exact class is checked separately.
    EXPECT_EQ(e.ClassType(), EBaseEntityException::StaticClass());
    EXPECT_EQ(e.Message(), u"[TDictionary]\r\n\r\nCan not assign nil to TDictionary");
  }

  const TDictionaryOptions owns{TDictionaryOption::doDestroyValues};
  TDictionary owner1(owns), owner2(owns);
  owner1.Add(&k1, new TCounted(&freed));
  owner2.Add(&k2, new TCounted(&freed));
  // Both dictionaries own their values. Sharing the pointers would delete the same object twice,
  // so the call raises before it clears owner2.
  EXPECT_THROW(owner2.Assign(&owner1), EDictionaryException);
  EXPECT_EQ(owner2.Count(), 1);  // untouched, nothing freed
  EXPECT_EQ(freed, 0);
  TStrDictionary otherKind;
  EXPECT_THROW(dest.Assign(&otherKind), EDictionaryException);
}

TEST(DictionaryTest, InterfaceKeysAndValuesHoldReferences) {
  Sys::Ref<TThing> a(Sys::Make<TThing>()), b(Sys::Make<TThing>());
  {
    TIKeyDictionary d;
    d.Add(a.Get(), nullptr);
    // One reference belongs to the variable a and one to the stored key; Remove gives back the
    // second.
    EXPECT_EQ(a->RefCount(), 2);
    d.Add(b.Get(), nullptr);
    d.Remove(a.Get());
    EXPECT_EQ(a->RefCount(), 1);
    EXPECT_TRUE(d.ContainsKey(b.Get()));
    EXPECT_EQ(d.GetKey(0).Get(), static_cast<Sys::IInterface*>(b.Get()));
  }
  // The scope's end destroyed the dictionary, which released the key it still held.
  EXPECT_EQ(b->RefCount(), 1);
  TIDictionary v;
  Sys::TObject key;
  v.Add(&key, a.Get());
  EXPECT_EQ(a->RefCount(), 2);
  EXPECT_TRUE(v.ContainsValue(a.Get()));
  EXPECT_FALSE(v.ContainsValue(b.Get()));
  EXPECT_EQ(v.GetItem(&key).Get(), static_cast<Sys::IInterface*>(a.Get()));
  v.Clear();
  EXPECT_EQ(a->RefCount(), 1);
}

TEST(DictionaryTest, StringValuesAndObjectKeys) {
  TStrDictionary d;
  Sys::TObject a, b;
  d.Add(&a, u"alpha");
  d.AddOrReplace(&b, u"beta");
  EXPECT_TRUE(d.ContainsValue(u"beta"));
  EXPECT_FALSE(d.ContainsValue(u"Beta"));
  String v;
  EXPECT_TRUE(d.TryGetValue(&a, v));
  EXPECT_EQ(v, u"alpha");
  EXPECT_EQ(d.GetValue(1), u"beta");
}

// 10,000 random operations checked against a plain model: every key stays
// findable with its value, and the insertion order is kept.
template <class TDict, class TKeyOf>
void RunModel(TDict& d, TKeyOf keyOf, int keyRange, unsigned seed) {
  // The standard fixes the sequence of mt19937 for a given seed, and plain remainders are used on
  // it, so a failing step can be repeated on another platform.
  std::mt19937 rng(seed);
  std::vector<std::pair<decltype(keyOf(0)), int>> model;  // in insertion order
  auto find = [&model](const auto& k) {
    return std::find_if(model.begin(), model.end(), [&k](const auto& e) { return e.first == k; });
  };
  auto verify = [&](int step) {
    ASSERT_EQ(d.Count(), static_cast<int>(model.size())) << "step " << step;
    for (int i = 0; i < d.Count(); ++i) {
      ASSERT_EQ(d.GetKey(i), model[static_cast<std::size_t>(i)].first) << "step " << step;
      ASSERT_EQ(d.GetValue(i), model[static_cast<std::size_t>(i)].second) << "step " << step;
      ASSERT_EQ(d.GetItem(model[static_cast<std::size_t>(i)].first), model[static_cast<std::size_t>(i)].second);
    }
    ASSERT_EQ(d.Check(), "") << "step " << step;
  };
  for (int step = 0; step < 10000; ++step) {
    const int op = static_cast<int>(rng() % 100);
    // Operation, key and value are drawn in each step, even where the operation ignores one of
    // them.
    const auto key = keyOf(static_cast<int>(rng() % static_cast<unsigned>(keyRange)) - 3);
    const int value = static_cast<int>(rng() % 1000);
    // Found before the dictionary is changed, so it tells whether the key was present when the
    // operation began.
    auto it = find(key);
    if (op < 35) {
      if (it != model.end()) {
        // The refused add must leave the dictionary as it was; the model is not touched either.
        ASSERT_THROW(d.Add(key, value), Sys::EListError);
      } else {
        d.Add(key, value);
        model.emplace_back(key, value);
      }
    } else if (op < 55) {
      // A present key keeps its place, so the model writes into the existing pair instead of
      // erasing and appending.
      d.AddOrReplace(key, value);
      if (it != model.end())
        it->second = value;
      else
        model.emplace_back(key, value);
    } else if (op < 75) {
      d.Remove(key);
      if (it != model.end()) model.erase(it);
    } else if (op < 85) {
      // Skipped for an empty model, because a remainder by zero is undefined.
      if (!model.empty()) {
        const int at = static_cast<int>(rng() % model.size());
        d.Delete(at);
        model.erase(model.begin() + at);
      }
    } else if (op < 97) {
      int got = -1;
      ASSERT_EQ(d.TryGetValue(key, got), it != model.end()) << "step " << step;
      if (it != model.end()) {
        ASSERT_EQ(got, it->second);
      }
    } else {
      // The request is the count plus 0 to 63, never below the count, so it is not refused.
      d.SetCapacity(static_cast<int>(model.size() + rng() % 64));  // re-lays or grows the table
    }
    // Compares everything at steps 0, 50 and so on up to 9950; the call after the loop covers the
    // last steps.
    if (step % 50 == 0) verify(step);
  }
  verify(10000);
}

TEST(DictionaryModelTest, RandomIntegerKeysMatchTheModel) {
  TIntIntDictionary d;
  RunModel(
      d, [](int i) { return i; }, 160, 20261214u);  // keys -3 .. 156, -1 and 0 among them
}

TEST(DictionaryModelTest, RandomStringKeysMatchTheModel) {
  TStrIntDictionary d;
  // Odd numbers give "K" and even ones "k", so 2 and 3 become "k1" and "K1", keys that differ only
  // in case. Division drops the sign of -1, so -1 and 1 both give "K0"; the model compares texts
  // and treats them as one key.
  RunModel(
      d, [](int i) { return Sys::AsciiToString((i % 2 ? "K" : "k") + std::to_string(i / 2)); }, 200, 7u);
}
