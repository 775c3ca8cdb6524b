// The owning pointer list and the two key-value string lists.
#include "Ferrin.Common.Types.h"

#include <memory>

#include "Sys.Exceptions.h"

namespace Ferrin {

namespace Detail::CommonTypes {

constexpr const char16_t* SDuplicateKey = u"String \"%s\" is already in the list";

// Key search shared by both key-value lists. A sorted list is searched
// binarily for the first equal key (Index = its position or the insertion
// position); an unsorted one linearly (Index = the first match or -1).
template <class TItem>
bool FindKey(const Sys::TList& List, bool Sorted, const Sys::String& S, int& Index) {
  // The list stores bare pointers, so TItem must be the very type the list was filled with;
  // nothing checks the cast.
  auto keyAt = [&List](int i) -> const Sys::String& { return static_cast<const TItem*>(List.Get(i))->Key; };
  if (!Sorted) {
    // Insert makes no duplicate check, so an unsorted list may hold a key several times; the
    // lowest position wins.
    for (int i = 0; i < List.Count(); ++i) {
      if (Sys::CompareText(keyAt(i), S) == 0) {
        Index = i;
        return true;
      }
    }
    Index = -1;
    return false;
  }
  bool found = false;
  int low = 0, high = List.Count() - 1;
  while (low <= high) {
    // For an absent key, low ends where the key belongs: searching e in b, d, f looks at d (low =
    // 2), then at f (high = 1), and stops with Index = 2, between d and f.
    const int middle = (low + high) / 2;
    const int c = Sys::CompareText(keyAt(middle), S);
    if (c < 0) {
      low = middle + 1;
    } else {
      high = middle - 1;
      if (c == 0) {
        low = middle;
        found = true;
      }
    }
  }
  Index = low;
  return found;
}

// Orders by the same CompareText that FindKey searches with. The two must stay in step, or the
// binary search would miss keys that are present.
template <class TItem>
void SortByKey(Sys::TList& List) {
  List.Sort(
      [](void* a, void* b) { return Sys::CompareText(static_cast<TItem*>(a)->Key, static_cast<TItem*>(b)->Key); });
}

[[noreturn]] inline void RaiseDuplicateKey(const Sys::String& S) {
  throw Sys::Exception(Sys::Format(SDuplicateKey, S));
}

// Puts a freshly allocated item into the list at Index; the item is freed
// when the position is refused.
template <class TItem>
void InsertItem(Sys::TList& List, int Index, std::unique_ptr<TItem> Item) {
  // Ownership passes only after Insert has returned: if it raises, the unique_ptr still frees the
  // item, and once it succeeds release keeps the item from being freed twice.
  List.Insert(Index, Item.get());
  Item.release();
}

// Runs Body inside one BeginUpdate/EndUpdate of List; EndUpdate (and its
// notification) runs also when Body raises.
template <class TBody>
void InUpdate(TStrValueStringList& List, TBody Body) {
  // Updates nest through the counter, so inside a caller's own BeginUpdate this adds a level and
  // the notification waits for the outermost EndUpdate.
  List.BeginUpdate();
  try {
    Body();
  } catch (...) {
    List.EndUpdate();
    throw;
  }
  List.EndUpdate();
}

}  // namespace Detail::CommonTypes

namespace CT = Detail::CommonTypes;

// ---------------------------------------------------------------- TKSObjectList

TKSObjectList::~TKSObjectList() {
  // Free() has cleared already; a list ended by delete or by its scope
  // frees its objects here, while this class's Notify is still reachable.
  Clear();
}

void TKSObjectList::Notify(void* Ptr, Sys::TListNotification Action) {
  // Only lnDeleted frees; other actions, such as extraction, leave the object to whoever takes it.
  // After this line Ptr may be passed on but no longer dereferenced.
  if (Action == Sys::TListNotification::lnDeleted) Sys::Free(static_cast<Sys::TObject*>(Ptr));
  TList::Notify(Ptr, Action);
}

// ---------------------------------------------------------- TIntValueStringList

TIntValueStringList::~TIntValueStringList() { FreeItems(); }

// The inner list holds plain pointers and does not own the items, so they are deleted one by one
// before the pointers are dropped. ListChanged is left to the caller, which lets the destructor
// use this too.
void TIntValueStringList::FreeItems() noexcept {
  for (int i = 0; i < FCodeStrings.Count(); ++i) delete Item(i);
  FCodeStrings.Clear();
}

bool TIntValueStringList::Find(const Sys::String& S, int& Index) const {
  return CT::FindKey<TIntValueItem>(FCodeStrings, FSorted, S, Index);
}

int TIntValueStringList::Add(const Sys::String& S, int32_t Code) {
  // Stands as the append position for an unsorted list, where Find is not called; for a sorted one
  // Find replaces it with the insertion position.
  int index = Count();
  if (FSorted && Find(S, index)) CT::RaiseDuplicateKey(S);
  Insert(index, S, Code);
  return index;
}

// Does not reset FSorted. Whoever inserts directly into a sorted list must choose an Index that
// keeps the key order, because Find goes on searching binarily.
void TIntValueStringList::Insert(int Index, const Sys::String& Key, int32_t Value) {
  CT::InsertItem(FCodeStrings, Index, std::make_unique<TIntValueItem>(TIntValueItem{Key, Value}));
  ListChanged();
}

void TIntValueStringList::Delete(int Index) {
  // Fetched first, so a position outside the list raises before anything changes, and the item is
  // freed only once the list no longer points to it.
  TIntValueItem* item = Item(Index);
  FCodeStrings.Delete(Index);
  delete item;
  ListChanged();
}

// Empties the list but keeps FSorted, so a sorted list goes on inserting in key order.
void TIntValueStringList::Clear() {
  FreeItems();
  ListChanged();
}

void TIntValueStringList::Sort() {
  CT::SortByKey<TIntValueItem>(FCodeStrings);
  FSorted = true;
  ListChanged();
}

int TIntValueStringList::IndexOf(const Sys::String& Key) const {
  int index = -1;
  // For an absent key in a sorted list Find leaves the insertion position in index, so its result
  // decides, not the index.
  return Find(Key, index) ? index : -1;
}

bool TIntValueStringList::TryGetValue(const Sys::String& Key, int32_t& Value) const {
  int index = -1;
  const bool found = Find(Key, index);
  // Value is overwritten in either case; a caller cannot preset a default in it.
  Value = found ? Item(index)->Value : 0;
  return found;
}

void TIntValueStringList::Assign(const TIntValueStringList* Source) {
  if (Source == this) return;  // clearing first would lose the pairs
  // Clears even for a null Source, which therefore empties the list. FSorted of this list stays
  // and Source's is not taken over. If a sorted list meets a duplicate key, Add raises midway and
  // the pairs added so far remain.
  Clear();
  if (!Source) return;
  for (int i = 0; i < Source->Count(); ++i) Add(Source->GetKey(i), Source->GetValue(i));
}

Sys::String TIntValueStringList::GetKey(int Index) const { return Item(Index)->Key; }
int32_t TIntValueStringList::GetValue(int Index) const { return Item(Index)->Value; }
void TIntValueStringList::SetValue(int Index, int32_t Value) { Item(Index)->Value = Value; }

// ---------------------------------------------------------- TStrValueStringList

TStrValueStringList::~TStrValueStringList() {
  FUpdateCount = 1;  // no notification while going away
  FreeItems();
}

void TStrValueStringList::FreeItems() noexcept {
  for (int i = 0; i < FStrValueStrings.Count(); ++i) delete Item(i);
  FStrValueStrings.Clear();
}

// Must pair with a BeginUpdate, since Changed notifies only at a count of exactly 0. The outermost
// call notifies whether or not anything was changed in between.
void TStrValueStringList::EndUpdate() {
  --FUpdateCount;
  Changed();
}

void TStrValueStringList::Changed() {
  if (FUpdateCount == 0) NotifyUpdate();
}

void TStrValueStringList::NotifyUpdate() {
  if (FOnUpdate) FOnUpdate(this);
}

bool TStrValueStringList::Find(const Sys::String& Key, int& Index) const {
  return CT::FindKey<TStrValueItem>(FStrValueStrings, FSorted, Key, Index);
}

int TStrValueStringList::Add(const Sys::String& Key, const Sys::String& Value) {
  int index = Count();
  if (FSorted && Find(Key, index)) CT::RaiseDuplicateKey(Key);
  Insert(index, Key, Value);
  return index;
}

void TStrValueStringList::Insert(int Index, const Sys::String& Key, const Sys::String& Value) {
  // Called before the item exists, so an override that raises leaves the list as it was and sends
  // no notification.
  BeforeInsertItem(Key, Value);
  CT::InsertItem(FStrValueStrings, Index, std::make_unique<TStrValueItem>(TStrValueItem{Key, Value}));
  Changed();
}

void TStrValueStringList::BeforeInsertItem(const Sys::String&, const Sys::String&) {}

void TStrValueStringList::Delete(int Index) {
  TStrValueItem* item = Item(Index);
  FStrValueStrings.Delete(Index);
  delete item;
  Changed();
}

// An absent key changes nothing and sends no notification. With repeated keys only one pair goes
// per call.
void TStrValueStringList::Remove(const Sys::String& Key) {
  int index = -1;
  if (Find(Key, index)) Delete(index);
}

void TStrValueStringList::Clear() {
  FreeItems();
  Changed();
}

void TStrValueStringList::Sort() {
  CT::SortByKey<TStrValueItem>(FStrValueStrings);
  FSorted = true;
}

int TStrValueStringList::IndexOf(const Sys::String& Key) const {
  int index = -1;
  return Find(Key, index) ? index : -1;
}

bool TStrValueStringList::TryGetValue(const Sys::String& Key, Sys::String& Value) const {
  int index = -1;
  const bool found = Find(Key, index);
  Value = found ? Item(index)->Value : Sys::String();
  return found;
}

Sys::String TStrValueStringList::GetKey(int Index) const { return Item(Index)->Key; }
Sys::String TStrValueStringList::GetValue(int Index) const { return Item(Index)->Value; }

void TStrValueStringList::SetValue(int Index, const Sys::String& Value) {
  Item(Index)->Value = Value;
  Changed();
}

// An absent key and a key with an empty value look the same here; TryGetValue tells them apart.
Sys::String TStrValueStringList::GetName(const Sys::String& Key) const {
  Sys::String value;
  TryGetValue(Key, value);
  return value;
}

void TStrValueStringList::SetName(const Sys::String& Key, const Sys::String& Value) {
  int index = -1;
  if (Find(Key, index)) {
    Item(index)->Value = Value;
    Changed();
  } else {
    Insert(Count(), Key, Value);
  }
}

void TStrValueStringList::AddStrings(const Sys::TStrings* Strings) {
  CT::InUpdate(*this, [&] {
    // A null source adds nothing, yet InUpdate still ends with its notification.
    const int n = Strings ? Strings->Count() : 0;
    for (int i = 0; i < n; ++i) {
      const Sys::String line = Strings->Strings(i);
      // Pos counts from 1 and gives 0 when there is no "=". For "Port=80=x" eq is 5 and the copy
      // from 6 on gives "80=x", so later equals signs stay in the value; the overlong count just
      // means the rest of the line.
      const int eq = Sys::Pos(u'=', line);
      Add(Strings->Names(i), eq > 0 ? Sys::Copy(line, eq + 1, line.Length()) : Sys::String());
    }
  });
}

void TStrValueStringList::AddStrings(const TStrValueStringList* Strings) {
  CT::InUpdate(*this, [&] {
    // The count is taken first, so adding a list to itself copies it once.
    const int n = Strings ? Strings->Count() : 0;
    for (int i = 0; i < n; ++i) Add(Strings->GetKey(i), Strings->GetValue(i));
  });
}

void TStrValueStringList::AssignTo(Sys::TPersistent* Dest) {
  // The cast also gives null for a null Dest, which then goes to the inherited AssignTo like any
  // foreign class.
  auto* dest = dynamic_cast<TStrValueStringList*>(Dest);
  if (!dest) {
    TPersistent::AssignTo(Dest);
    return;
  }
  if (dest == this) return;  // clearing first would lose the pairs
  CT::InUpdate(*dest, [&] {
    // Cleared inside the update, so emptying and refilling reach the target's handler as one
    // change. The target keeps its own FSorted, and a sorted one puts the pairs in its own order.
    dest->Clear();
    for (int i = 0; i < Count(); ++i) dest->Add(GetKey(i), GetValue(i));
  });
}

}  // namespace Ferrin
