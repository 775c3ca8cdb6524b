// The library's own hash map, keyed and valued by Variants.
//
// TCustomDictionary is an open-addressing table with linear probing that
// keeps its entries in insertion order (a separate position index) and can
// own object keys and values. Its typed descendants wrap the Variant
// interface in native argument types; they serve as the registries and
// lookup tables of the library (type maps, model registries, the query
// cache).
//
// A slot is used when its Index is 0 or more; the hash code alone does not
// tell, because a key's hash code may be 0 (the Integer key -1 has it).
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "Ferrin.Common.Functions.h"
#include "Ferrin.Types.h"
#include "Sys.Object.h"
#include "Sys.Variants.h"

namespace Ferrin {

enum class TDictionaryOption : uint8_t { doDestroyKeys, doDestroyValues };
using TDictionaryOptions = Sys::TSet<TDictionaryOption, 2>;

// One slot of the table.
struct TDictionaryItem {
  int32_t Index = -1;    // position in insertion order; -1 = empty slot
  int32_t HashCode = 0;  // the key's hash code, 0 .. 0x7FFFFFFF
  Sys::Variant Key;
  Sys::Variant Value;

  bool Used() const noexcept { return Index >= 0; }
};
using TDictionaryItemArray = std::vector<TDictionaryItem>;

class TCustomDictionary : public Sys::TObject {
  SYS_CLASS(TCustomDictionary, Sys::TObject)
 public:
  // Hashers and comparers are bound to the dictionary; a descendant may
  // install its own after construction (to hash keys by content).
  using TDictionaryHasher = int32_t (TCustomDictionary::*)(const Sys::Variant& Value) const;
  using TDictionaryComparer = bool (TCustomDictionary::*)(const Sys::Variant& Left, const Sys::Variant& Right) const;

  // The base class has no key and value types: it always raises the
  // unsupported-type error. Descendants construct through CreateTyped.
  explicit TCustomDictionary(int Capacity = 0, TDictionaryOptions Options = {});
  ~TCustomDictionary() override;
  TCustomDictionary(const TCustomDictionary&) = delete;
  TCustomDictionary& operator=(const TCustomDictionary&) = delete;

  // The value of Key; EDictionaryException "A key is not found for %s".
  Sys::Variant GetItem(const Sys::Variant& Key) const;
  Sys::Variant Items(const Sys::Variant& Key) const { return GetItem(Key); }
  // Key or value at an insertion position; EListError "Index out of range".
  const Sys::Variant& GetKey(int Index) const;
  const Sys::Variant& GetValue(int Index) const;
  const Sys::Variant& Keys(int Index) const { return GetKey(Index); }
  const Sys::Variant& Values(int Index) const { return GetValue(Index); }

  // Adds a new entry at the end of the order; a present key raises
  // EListError "List does not allow duplicates".
  void Add(const Sys::Variant& Key, const Sys::Variant& Value);
  // Adds, or replaces the value of a present key in place (its position
  // kept; an object value it held is not freed).
  void AddOrReplace(const Sys::Variant& Key, const Sys::Variant& Value);
  bool TryGetValue(const Sys::Variant& Key, Sys::Variant& Value) const;
  bool ContainsKey(const Sys::Variant& Key) const;
  // Scans the values in insertion order.
  bool ContainsValue(const Sys::Variant& Value) const;
  // Deletes the entry at an insertion position with the dictionary's
  // options; EListError "Index out of range".
  void Delete(int Index);
  // Deletes the entry of Key with the dictionary's (or the given) options;
  // an absent key is ignored.
  void Remove(const Sys::Variant& Key);
  void Remove(const Sys::Variant& Key, TDictionaryOptions Options);
  // Frees the owned key objects, then the owned value objects (insertion
  // order), and returns to no slots.
  void Clear();
  // Makes this a copy of Source (same key and value types): Clear, then
  // the slots and the order. Refused (EDictionaryException) when both
  // would own the same objects or the types differ; nil Source raises.
  void Assign(const TCustomDictionary* Source);
  // At least ACapacity entries without growing; below Count, or above what
  // 2^30 slots hold (0x30000000), raises EListError "List capacity out of
  // bounds"; 0 clears.
  void SetCapacity(int ACapacity);

  int Count() const noexcept { return FCount; }
  int Capacity() const noexcept { return static_cast<int>(FItems.size()); }
  int GrowThreshold() const noexcept { return FGrowThreshold; }
  DataTypeCode KeyType() const noexcept { return FKeyType; }
  DataTypeCode ValueType() const noexcept { return FValueType; }
  TDictionaryOptions Options() const noexcept { return FOptions; }

  // The hash code of a key (as stored in its slot).
  int32_t KeyHashCode(const Sys::Variant& Key) const;

 protected:
  struct TTypedTag {};
  // Picks hasher and comparers by type code (EDictionaryException for an
  // unsupported one); Capacity below 0 raises EListError first.
  TCustomDictionary(TTypedTag, DataTypeCode AKeyType, DataTypeCode AValueType, int Capacity,
                    TDictionaryOptions Options);

  // Re-lays the table to NewCapacity slots (a power of two), keeping the
  // order.
  virtual void Rehash(int NewCapacity);
  void Grow();
  // The slot of Key; on a miss the bitwise NOT of the empty slot that ended
  // the probe (negative), or 0x80000000 when there are no slots.
  int32_t FindSlot(const Sys::Variant& Key, int32_t HashCode) const;
  void StoreItem(int32_t HashCode, int32_t Slot, const Sys::Variant& Key, const Sys::Variant& Value);
  void DeleteSlot(int32_t Slot, TDictionaryOptions Options);
  // Clears, freeing the key objects when FreeKeys and the value objects when
  // FreeValues (nil ones skipped).
  void ClearOwned(bool FreeKeys, bool FreeValues);
  // What TryGetValue gives for a miss, by value type.
  Sys::Variant EmptyValue() const;
  bool OwnsKeyObjects(TDictionaryOptions Options) const noexcept;
  // The key functions are still the ones the key type chose.
  bool UsesTypeKeyFunctions() const noexcept { return FKeyHasher == FTypeHasher && FKeyComparer == FTypeComparer; }
  bool OwnsValueObjects(TDictionaryOptions Options) const noexcept;

  // Hashers and comparers by type.
  int32_t HashInteger(const Sys::Variant& V) const;
  int32_t HashString(const Sys::Variant& V) const;
  int32_t HashAnsiString(const Sys::Variant& V) const;
  int32_t HashWideString(const Sys::Variant& V) const;
  int32_t HashPointer(const Sys::Variant& V) const;
  int32_t HashInterface(const Sys::Variant& V) const;
  bool SameInteger(const Sys::Variant& L, const Sys::Variant& R) const;
  bool SameString(const Sys::Variant& L, const Sys::Variant& R) const;
  bool SameAnsiString(const Sys::Variant& L, const Sys::Variant& R) const;
  bool SameWideString(const Sys::Variant& L, const Sys::Variant& R) const;
  bool SamePointer(const Sys::Variant& L, const Sys::Variant& R) const;
  bool SameInterface(const Sys::Variant& L, const Sys::Variant& R) const;

  TDictionaryItemArray FItems;
  std::vector<int32_t> FIndex;  // insertion position -> slot
  int32_t FCount = 0;
  int32_t FGrowThreshold = 0;
  TDictionaryOptions FOptions;
  DataTypeCode FKeyType = 0;
  TDictionaryHasher FKeyHasher = nullptr;
  TDictionaryComparer FKeyComparer = nullptr;
  DataTypeCode FValueType = 0;
  TDictionaryComparer FValueComparer = nullptr;

 private:
  TDictionaryHasher FTypeHasher = nullptr;
  TDictionaryComparer FTypeComparer = nullptr;
};

// ------------------------------------------------------- typed descendants

namespace Detail::Dictionary {

// The 31-bit hash code of a raw key hash.
inline int32_t HashCodeOf(uint32_t h) noexcept { return static_cast<int32_t>(((h & 0x7FFFFFFFu) + 1) & 0x7FFFFFFFu); }

// Pointer mix over the whole address (both halves folded), 42 for nil.
inline uint32_t PointerMix(const void* p) noexcept {
  const auto a = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
  uint32_t q = static_cast<uint32_t>(a) ^ static_cast<uint32_t>(a >> 32);
  if (q == 0) q = 42;
  const uint32_t y = q ^ (q >> 5);
  return y ^ (y << 5);
}

// The characters behind a string handle held in a Variant.
template <class CharT>
std::basic_string_view<CharT> HandleView(const void* h) noexcept {
  if (!h) return {};
  const auto* p = static_cast<const CharT*>(h);
  return {p, static_cast<std::size_t>(Sys::Detail::HeaderOf(p)->Length)};
}

inline int32_t IntegerOf(const Sys::Variant& V) {
  return V.VType() == Sys::varInteger ? V.Data().VInteger : V.AsInteger();
}

inline void* PointerOf(const Sys::Variant& V) { return V.VType() == Sys::varByRef ? V.Data().VPointer : V.AsPointer(); }

inline Sys::IInterface* InterfaceOf(const Sys::Variant& V) {
  const Sys::TVarType t = V.VType();
  if (t == Sys::varUnknown || t == Sys::varDispatch) return V.Data().VUnknown;
  return V.AsInterface().Get();
}

}  // namespace Detail::Dictionary

namespace DictionaryTraits {

// How a native argument type sits in the dictionary's Variants. View makes
// a borrowed Variant image (no reference taken) for lookups; FromVariant
// reads a stored one back.
// Hash and Same repeat the dictionary's own hasher and comparer for the
// kind on a native key, so typed lookups need no Variant.
struct TObjectKind {
  using Native = Sys::TObject*;
  static constexpr DataTypeCode Code = DataTypes::Object;
  static Sys::TVarData View(Native P) noexcept;
  static Native FromVariant(const Sys::Variant& V);
  static uint32_t Hash(Native P) noexcept { return Detail::Dictionary::PointerMix(P); }
  static bool Same(Native P, const Sys::Variant& Stored) { return Detail::Dictionary::PointerOf(Stored) == P; }
};
struct TPointerKind {
  using Native = const void*;
  static constexpr DataTypeCode Code = DataTypes::Pointer;
  static Sys::TVarData View(Native P) noexcept;
  static void* FromVariant(const Sys::Variant& V);
  static uint32_t Hash(Native P) noexcept { return Detail::Dictionary::PointerMix(P); }
  static bool Same(Native P, const Sys::Variant& Stored) { return Detail::Dictionary::PointerOf(Stored) == P; }
};
struct TIntegerKind {
  using Native = int32_t;
  static constexpr DataTypeCode Code = DataTypes::Integer;
  static Sys::TVarData View(Native V) noexcept;
  static int32_t FromVariant(const Sys::Variant& V);
  static uint32_t Hash(Native V) noexcept { return V == 0 ? 42u : static_cast<uint32_t>(V); }
  static bool Same(Native V, const Sys::Variant& Stored) { return Detail::Dictionary::IntegerOf(Stored) == V; }
};
struct TStringKind {
  using Native = const Sys::String&;
  static constexpr DataTypeCode Code = DataTypes::String;
  static Sys::TVarData View(Native S) noexcept;
  static Sys::String FromVariant(const Sys::Variant& V);
  static uint32_t Hash(Native S) { return static_cast<uint32_t>(HashUnicodeString(S, 0)); }
  static bool Same(Native S, const Sys::Variant& Stored) {
    if (Stored.VType() == Sys::varUString)
      return Detail::Dictionary::HandleView<char16_t>(Stored.Data().VUString) == S.View();
    return Stored.AsString() == S;
  }
};
struct TInterfaceKind {
  using Native = Sys::IInterface*;
  static constexpr DataTypeCode Code = DataTypes::Interface;
  static Sys::TVarData View(Native I) noexcept;
  static Sys::Ref<Sys::IInterface> FromVariant(const Sys::Variant& V);
  static uint32_t Hash(Native I) noexcept { return Detail::Dictionary::PointerMix(I); }
  static bool Same(Native I, const Sys::Variant& Stored) { return Detail::Dictionary::InterfaceOf(Stored) == I; }
};

}  // namespace DictionaryTraits

// The native face of a dictionary with fixed key and value kinds.
template <class K, class V>
class TTypedDictionary : public TCustomDictionary {
 public:
  using KeyArg = typename K::Native;
  using ValueArg = typename V::Native;
  using KeyResult = decltype(K::FromVariant(std::declval<const Sys::Variant&>()));
  using ValueResult = decltype(V::FromVariant(std::declval<const Sys::Variant&>()));

  explicit TTypedDictionary(int Capacity = 0, TDictionaryOptions Options = {})
      : TCustomDictionary(TTypedTag{}, K::Code, V::Code, Capacity, Options) {}
  explicit TTypedDictionary(TDictionaryOptions Options) : TTypedDictionary(0, Options) {}

  ValueResult GetItem(KeyArg Key) const {
    const int32_t slot = FindKey(Key);
    if (slot < 0) return V::FromVariant(TCustomDictionary::GetItem(KeyView(Key)));  // raises
    return V::FromVariant(FItems[static_cast<std::size_t>(slot)].Value);
  }
  ValueResult Items(KeyArg Key) const { return GetItem(Key); }
  KeyResult GetKey(int Index) const { return K::FromVariant(TCustomDictionary::GetKey(Index)); }
  ValueResult GetValue(int Index) const { return V::FromVariant(TCustomDictionary::GetValue(Index)); }
  KeyResult Keys(int Index) const { return GetKey(Index); }
  ValueResult Values(int Index) const { return GetValue(Index); }
  void Add(KeyArg Key, ValueArg Value) { TCustomDictionary::Add(KeyView(Key), ValueView(Value)); }
  void AddOrReplace(KeyArg Key, ValueArg Value) { TCustomDictionary::AddOrReplace(KeyView(Key), ValueView(Value)); }
  void Remove(KeyArg Key) { TCustomDictionary::Remove(KeyView(Key)); }
  bool ContainsKey(KeyArg Key) const { return FindKey(Key) >= 0; }
  bool ContainsValue(ValueArg Value) const { return TCustomDictionary::ContainsValue(ValueView(Value)); }
  bool TryGetValue(KeyArg Key, ValueResult& Value) const {
    const int32_t slot = FindKey(Key);
    if (slot < 0) {
      Value = ValueResult{};
      return false;
    }
    Value = V::FromVariant(FItems[static_cast<std::size_t>(slot)].Value);
    return true;
  }

 protected:
  // A borrowed image lives in a temporary TVarData for the duration of the
  // call; it is never destroyed as a Variant, so it takes no reference.
  struct TView {
    Sys::TVarData Data;
    operator const Sys::Variant&() const noexcept { return Sys::Variant::FromData(Data); }
  };
  static TView KeyView(KeyArg Key) noexcept { return TView{K::View(Key)}; }
  // FindSlot for a native key: hashed and compared inline unless a
  // descendant installed key functions of its own.
  int32_t FindKey(KeyArg Key) const {
    if (!UsesTypeKeyFunctions()) {
      const TView view = KeyView(Key);
      const Sys::Variant& key = view;
      return FindSlot(key, KeyHashCode(key));
    }
    if (FItems.empty()) return INT32_MIN;
    const int32_t hash = Detail::Dictionary::HashCodeOf(K::Hash(Key));
    const uint32_t mask = static_cast<uint32_t>(FItems.size()) - 1;
    for (uint32_t slot = static_cast<uint32_t>(hash) & mask;; slot = (slot + 1) & mask) {
      const TDictionaryItem& item = FItems[slot];
      if (!item.Used()) return ~static_cast<int32_t>(slot);
      if (item.HashCode == hash && K::Same(Key, item.Key)) return static_cast<int32_t>(slot);
    }
  }
  static TView ValueView(ValueArg Value) noexcept { return TView{V::View(Value)}; }
};

// Object keys, object values.
class TDictionary : public TTypedDictionary<DictionaryTraits::TObjectKind, DictionaryTraits::TObjectKind> {
  SYS_CLASS(TDictionary, TCustomDictionary)
 public:
  using TTypedDictionary::Remove;
  using TTypedDictionary::TTypedDictionary;
  // Deletes Key's entry with the given options instead of the dictionary's.
  void Remove(Sys::TObject* Key, TDictionaryOptions Options);
  using TCustomDictionary::Clear;
  // As Clear; key objects are also freed when Force is set.
  void Clear(bool Force);
};

// Pointer (or object) keys, integer values.
class TIntDictionary : public TTypedDictionary<DictionaryTraits::TPointerKind, DictionaryTraits::TIntegerKind> {
  SYS_CLASS(TIntDictionary, TCustomDictionary)
 public:
  using TTypedDictionary::TTypedDictionary;
};

// Object keys, string values.
class TStrDictionary : public TTypedDictionary<DictionaryTraits::TObjectKind, DictionaryTraits::TStringKind> {
  SYS_CLASS(TStrDictionary, TCustomDictionary)
 public:
  using TTypedDictionary::TTypedDictionary;
};

// Interface keys, object values.
class TIKeyDictionary : public TTypedDictionary<DictionaryTraits::TInterfaceKind, DictionaryTraits::TObjectKind> {
  SYS_CLASS(TIKeyDictionary, TCustomDictionary)
 public:
  using TTypedDictionary::TTypedDictionary;
};

// String keys, object values.
class TStrKeyDictionary : public TTypedDictionary<DictionaryTraits::TStringKind, DictionaryTraits::TObjectKind> {
  SYS_CLASS(TStrKeyDictionary, TCustomDictionary)
 public:
  using TTypedDictionary::TTypedDictionary;
};

// Object keys, interface values (base of the compiled-query cache).
class TIDictionary : public TTypedDictionary<DictionaryTraits::TObjectKind, DictionaryTraits::TInterfaceKind> {
  SYS_CLASS(TIDictionary, TCustomDictionary)
 public:
  using TTypedDictionary::TTypedDictionary;
};

}  // namespace Ferrin
