// Small containers the rest of the library builds on: a pointer list that
// owns its objects, and two ordered key-value lists (string keys with
// integer values for the lexer's keyword tables, string keys with string
// values and change notification for connection-string parameters).
//
// Keys compare with CompareText: ASCII letters without regard to case,
// everything else by code unit. Positions count from 0; a position outside
// the list raises EListError.
#pragma once

#include <cstdint>

#include "Sys.Classes.h"

namespace Ferrin {

// A pointer list that frees each object that leaves it as deleted (Delete,
// Remove, Clear, destruction, replacement through Put); Extract hands the
// object back unfreed. Items are Sys::TObject pointers or nil.
class TKSObjectList : public Sys::TList {
  SYS_CLASS(TKSObjectList, Sys::TList)
 public:
  TKSObjectList() = default;
  ~TKSObjectList() override;

 protected:
  void Notify(void* Ptr, Sys::TListNotification Action) override;
};

struct TIntValueItem {
  Sys::String Key;
  int32_t Value = 0;
};

// Ordered (string key, integer value) pairs. Unsorted until Sort; from then
// on Add keeps key order and refuses duplicates.
class TIntValueStringList : public Sys::TObject {
  SYS_CLASS_FACTORY(TIntValueStringList, Sys::TObject)
 public:
  TIntValueStringList() = default;
  ~TIntValueStringList() override;
  TIntValueStringList(const TIntValueStringList&) = delete;
  TIntValueStringList& operator=(const TIntValueStringList&) = delete;

  // Sorted: binary search, Index = the first match or the insertion
  // position. Unsorted: linear search, Index = the first match or -1.
  bool Find(const Sys::String& S, int& Index) const;
  // Unsorted: appends. Sorted: inserts in key order; a present key raises
  // Exception 'String "S" is already in the list'. Returns the position.
  int Add(const Sys::String& S, int32_t Code);
  // At Index, with no order or duplicate check.
  void Insert(int Index, const Sys::String& Key, int32_t Value);
  void Delete(int Index);
  void Clear();
  // Sorts by key and keeps the list sorted from then on.
  void Sort();
  int IndexOf(const Sys::String& Key) const;
  // The value of Key; 0 and false when absent.
  bool TryGetValue(const Sys::String& Key, int32_t& Value) const;
  // Clear, then Add of each pair of Source in order (so a sorted list
  // re-sorts and refuses duplicates). Assigning a list to itself keeps it.
  void Assign(const TIntValueStringList* Source);

  Sys::String GetKey(int Index) const;
  int32_t GetValue(int Index) const;
  // No change hook.
  void SetValue(int Index, int32_t Value);
  Sys::String Keys(int Index) const { return GetKey(Index); }
  int32_t Values(int Index) const { return GetValue(Index); }
  void SetValues(int Index, int32_t Value) { SetValue(Index, Value); }
  int Count() const noexcept { return FCodeStrings.Count(); }
  bool Sorted() const noexcept { return FSorted; }

 protected:
  // Called after every Insert, Delete, Clear and Sort (not SetValue).
  virtual void ListChanged() {}

 private:
  TIntValueItem* Item(int Index) const { return static_cast<TIntValueItem*>(FCodeStrings.Get(Index)); }
  void FreeItems() noexcept;

  Sys::TList FCodeStrings;
  bool FSorted = false;
};

struct TStrValueItem {
  Sys::String Key;
  Sys::String Value;
};

// Ordered (string key, string value) pairs that report changes through
// OnUpdate, except inside BeginUpdate/EndUpdate and during destruction.
class TStrValueStringList : public Sys::TPersistent {
  SYS_CLASS(TStrValueStringList, Sys::TPersistent)
 public:
  TStrValueStringList() = default;
  ~TStrValueStringList() override;
  TStrValueStringList(const TStrValueStringList&) = delete;
  TStrValueStringList& operator=(const TStrValueStringList&) = delete;

  void BeginUpdate() noexcept { ++FUpdateCount; }
  // Ends one level and notifies when none is left.
  void EndUpdate();

  bool Find(const Sys::String& Key, int& Index) const;
  int Add(const Sys::String& Key, const Sys::String& Value);
  void Insert(int Index, const Sys::String& Key, const Sys::String& Value);
  void Delete(int Index);
  // Deletes the pair of Key when present.
  void Remove(const Sys::String& Key);
  void Clear();
  // Sorts by key, without notification.
  void Sort();
  int IndexOf(const Sys::String& Key) const;
  // The value of Key; the empty string and false when absent.
  bool TryGetValue(const Sys::String& Key, Sys::String& Value) const;
  // The lines of a string list as pairs: key = the line's name, value = the
  // text after its first "=" (one notification).
  void AddStrings(const Sys::TStrings* Strings);
  void AddStrings(const TStrValueStringList* Strings);

  Sys::String GetKey(int Index) const;
  Sys::String GetValue(int Index) const;
  void SetValue(int Index, const Sys::String& Value);
  Sys::String Keys(int Index) const { return GetKey(Index); }
  Sys::String Values(int Index) const { return GetValue(Index); }
  void SetValues(int Index, const Sys::String& Value) { SetValue(Index, Value); }
  Sys::String Names(const Sys::String& Key) const { return GetName(Key); }
  void SetNames(const Sys::String& Key, const Sys::String& Value) { SetName(Key, Value); }
  int Count() const noexcept { return FStrValueStrings.Count(); }
  bool Sorted() const noexcept { return FSorted; }
  int UpdateCount() const noexcept { return FUpdateCount; }

  const Sys::TNotifyEvent& OnUpdate() const noexcept { return FOnUpdate; }
  void SetOnUpdate(Sys::TNotifyEvent Value) { FOnUpdate = std::move(Value); }

 protected:
  // Copies the pairs into another TStrValueStringList (one notification
  // there); any other target is refused by the inherited AssignTo.
  void AssignTo(Sys::TPersistent* Dest) override;
  // The value stored under Key, or the empty string.
  virtual Sys::String GetName(const Sys::String& Key) const;
  // Replaces the value of Key, or appends the pair when Key is absent.
  virtual void SetName(const Sys::String& Key, const Sys::String& Value);
  // Told of every pair before it is inserted.
  virtual void BeforeInsertItem(const Sys::String& Key, const Sys::String& Value);
  // Fires OnUpdate with the list as sender when a handler is set.
  virtual void NotifyUpdate();
  // Notifies unless an update is in progress.
  void Changed();

 private:
  TStrValueItem* Item(int Index) const { return static_cast<TStrValueItem*>(FStrValueStrings.Get(Index)); }
  void FreeItems() noexcept;

  Sys::TList FStrValueStrings;
  bool FSorted = false;
  int32_t FUpdateCount = 0;
  Sys::TNotifyEvent FOnUpdate;
};

}  // namespace Ferrin
