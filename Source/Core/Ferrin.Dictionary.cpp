// The variant-keyed dictionary: probing, growth, deletion with the probe
// invariant restored, ownership of object keys and values, and the typed
// descendants' conversions.
//
// Invariants: Count is below the slot count (at most three quarters of it);
// every key is reached by probing forward from its home slot (HashCode and
// (slots - 1)) without passing an empty slot; FIndex[p] is the slot whose
// Index is p for every position p below Count.
#include "Ferrin.Dictionary.h"

#include <string_view>
#include <utility>

#include "Ferrin.Common.Functions.h"
#include "Ferrin.Errors.h"
#include "Sys.Exceptions.h"
#include "Sys.Format.h"

namespace Ferrin {

namespace Detail::Dictionary {

constexpr const char16_t* SKeyNotFound = u"A key is not found for %s";
constexpr const char16_t* SUnsupportedType = u"Unsupported dictionary data type\r\nData type: %s";
constexpr const char16_t* SCannotAssign = u"Can not assign %s to %s";
constexpr const char16_t* SNil = u"nil";
// Table sizes start here and only double, so they stay powers of two and "hash and (slots - 1)"
// can stand in for a modulo. Four slots take three items before the table grows.
constexpr int32_t MinCapacity = 4;
// The largest table has the largest power of two a 32-bit slot count holds;
// it takes items up to its three-quarter threshold. Anything larger is a
// capacity error, never a doubling that overflows.
constexpr int32_t MaxSlots = 0x40000000;
// Adding a half and a quarter stays within 32 bits, where 3 * MaxSlots would overflow before the
// division. The result is 805306368 items.
constexpr int32_t MaxCapacity = MaxSlots / 2 + MaxSlots / 4;

// Text of a key: straight from a Unicode-string Variant, else converted
// (the converted text is kept in Holder).
std::u16string_view UnicodeText(const Sys::Variant& V, Sys::String& Holder) {
  // The view points either into V's own string or into Holder, so both must outlive it; that is
  // why callers declare the holder beside the view.
  if (V.VType() == Sys::varUString) return HandleView<char16_t>(V.Data().VUString);
  Holder = V.AsString();
  return Holder.View();
}

std::u16string_view WideText(const Sys::Variant& V, Sys::WideString& Holder) {
  if (V.VType() == Sys::varOleStr) return HandleView<char16_t>(V.Data().VOleStr);
  Holder = V.AsWideString();
  return Holder.View();
}

std::string_view AnsiText(const Sys::Variant& V, Sys::AnsiString& Holder) {
  if (V.VType() == Sys::varString) return HandleView<char>(V.Data().VString);
  Holder = V.AsAnsiString();
  return Holder.View();
}

// Nothing here checks that the pointer is an object. Callers ask OwnsKeyObjects or
// OwnsValueObjects first, or work with a kind whose variants hold objects.
inline Sys::TObject* ObjectOf(const Sys::Variant& V) { return static_cast<Sys::TObject*>(PointerOf(V)); }

// The key as the error message shows it.
Sys::String KeyText(const Sys::Variant& Key) {
  switch (Key.VType()) {
    case Sys::varByRef:
      return u"$" + Sys::IntToHex(reinterpret_cast<uintptr_t>(Key.Data().VPointer), 16);
    case Sys::varUnknown:
    case Sys::varDispatch:
      return u"$" + Sys::IntToHex(reinterpret_cast<uintptr_t>(Key.Data().VUnknown), 16);
    default:
      // A key with no text form is named by its variant type, so the caller still gets the "key is
      // not found" error and not a conversion error raised while building it.
      try {
        return Sys::VarToStr(Key);
      } catch (const Sys::Exception&) {
        return Sys::VarTypeAsText(Key.VType());
      }
  }
}

[[noreturn]] void RaiseUnsupportedType(DataTypeCode Code) {
  throw CreateFmt<EDictionaryException>(nullptr, SUnsupportedType, Sys::IntToStr(static_cast<int>(Code)));
}

[[noreturn]] void RaiseIndexOutOfRange() { throw Sys::EListError(Sys::Msg::SIndexOutOfRange); }

// True when the home slot of an entry does not lie cyclically after Gap and
// at or before Slot, so the entry may move back into Gap.
inline bool MayFillGap(uint32_t Home, uint32_t Gap, uint32_t Slot) noexcept {
  // No wrap between the two: with Gap 2 and Slot 4, an entry whose home is 3 or 4 must stay, since
  // a probe from there would never visit slot 2. Homes 0 to 2, or beyond 4, reach the gap first
  // and may move.
  if (Gap <= Slot) return Home <= Gap || Home > Slot;
  // The run has wrapped past the end of the table: in 8 slots with Gap 7 and Slot 1, homes 0 and 1
  // must stay and homes 2 to 7 may move.
  return Home <= Gap && Home > Slot;
}

}  // namespace Detail::Dictionary

namespace DD = Detail::Dictionary;

// ---------------------------------------------------------------- construction

TCustomDictionary::TCustomDictionary(int Capacity, TDictionaryOptions Options)
    : TCustomDictionary(TTypedTag{}, DataTypes::Unknown, DataTypes::Unknown, Capacity, Options) {}

TCustomDictionary::TCustomDictionary(TTypedTag, DataTypeCode AKeyType, DataTypeCode AValueType, int Capacity,
                                     TDictionaryOptions Options) {
  if (Capacity < 0) throw Sys::EListError(Sys::Msg::SListCapacityError);
  // Turns a type code into the pair of member functions that hash and compare that type. Pointers
  // and objects share one pair because both are told apart by address alone.
  auto pick = [](DataTypeCode code, TDictionaryHasher& hasher, TDictionaryComparer& comparer) {
    switch (code) {
      case DataTypes::Integer:
        hasher = &TCustomDictionary::HashInteger;
        comparer = &TCustomDictionary::SameInteger;
        break;
      case DataTypes::String:
        hasher = &TCustomDictionary::HashString;
        comparer = &TCustomDictionary::SameString;
        break;
      case DataTypes::AnsiString:
        hasher = &TCustomDictionary::HashAnsiString;
        comparer = &TCustomDictionary::SameAnsiString;
        break;
      case DataTypes::WideString:
        hasher = &TCustomDictionary::HashWideString;
        comparer = &TCustomDictionary::SameWideString;
        break;
      case DataTypes::Pointer:
      case DataTypes::Object:
        hasher = &TCustomDictionary::HashPointer;
        comparer = &TCustomDictionary::SamePointer;
        break;
      case DataTypes::Interface:
        hasher = &TCustomDictionary::HashInterface;
        comparer = &TCustomDictionary::SameInterface;
        break;
      // A code without a pair of its own ends the construction here, before any slots are
      // allocated.
      default:
        DD::RaiseUnsupportedType(code);
    }
  };
  // Values are never hashed, only compared (by ContainsValue), so the hasher picked for the value
  // type is dropped.
  TDictionaryHasher unusedHasher = nullptr;
  pick(AKeyType, FKeyHasher, FKeyComparer);
  pick(AValueType, unusedHasher, FValueComparer);
  // The pair chosen for the key type is remembered apart from FKeyHasher and FKeyComparer, which
  // are the ones that lookups call.
  FTypeHasher = FKeyHasher;
  FTypeComparer = FKeyComparer;
  FKeyType = AKeyType;
  FValueType = AValueType;
  FOptions = Options;
  // With a zero threshold and no slots, the first Add always grows the table, so a dictionary
  // created with capacity 0 allocates nothing until it is used.
  FGrowThreshold = 0;
  SetCapacity(Capacity);
}

TCustomDictionary::~TCustomDictionary() { Clear(); }

// ---------------------------------------------------------------- hashing

int32_t TCustomDictionary::KeyHashCode(const Sys::Variant& Key) const {
  // Stored codes and searched codes both come from here, which lets FindSlot compare them
  // directly. A key hashed any other way would not be found.
  return DD::HashCodeOf(static_cast<uint32_t>((this->*FKeyHasher)(Key)));
}

int32_t TCustomDictionary::HashInteger(const Sys::Variant& V) const {
  const int32_t i = DD::IntegerOf(V);
  // Zero shares the hash of 42. That costs at most a longer probe, because SameInteger still tells
  // the two keys apart.
  return i == 0 ? 42 : i;
}

int32_t TCustomDictionary::HashString(const Sys::Variant& V) const {
  Sys::String holder;
  const std::u16string_view s = DD::UnicodeText(V, holder);
  // The length is in bytes, two for each UTF-16 code unit. A key held in another variant type is
  // hashed by its converted text, just as SameString compares it.
  return HashBytes(s.data(), static_cast<int32_t>(2 * s.size()), 0);
}

int32_t TCustomDictionary::HashAnsiString(const Sys::Variant& V) const {
  Sys::AnsiString holder;
  const std::string_view s = DD::AnsiText(V, holder);
  return HashBytes(s.data(), static_cast<int32_t>(s.size()), 0);
}

int32_t TCustomDictionary::HashWideString(const Sys::Variant& V) const {
  Sys::WideString holder;
  const std::u16string_view s = DD::WideText(V, holder);
  return HashBytes(s.data(), static_cast<int32_t>(2 * s.size()), 0);
}

int32_t TCustomDictionary::HashPointer(const Sys::Variant& V) const {
  return static_cast<int32_t>(DD::PointerMix(DD::PointerOf(V)));
}

int32_t TCustomDictionary::HashInterface(const Sys::Variant& V) const {
  return static_cast<int32_t>(DD::PointerMix(DD::InterfaceOf(V)));
}

bool TCustomDictionary::SameInteger(const Sys::Variant& L, const Sys::Variant& R) const {
  return DD::IntegerOf(L) == DD::IntegerOf(R);
}

bool TCustomDictionary::SameString(const Sys::Variant& L, const Sys::Variant& R) const {
  Sys::String hl, hr;
  // Compares code unit by code unit, so case matters, in agreement with the hash over the raw
  // bytes.
  return DD::UnicodeText(L, hl) == DD::UnicodeText(R, hr);
}

bool TCustomDictionary::SameAnsiString(const Sys::Variant& L, const Sys::Variant& R) const {
  Sys::AnsiString hl, hr;
  return DD::AnsiText(L, hl) == DD::AnsiText(R, hr);
}

bool TCustomDictionary::SameWideString(const Sys::Variant& L, const Sys::Variant& R) const {
  Sys::WideString hl, hr;
  return DD::WideText(L, hl) == DD::WideText(R, hr);
}

bool TCustomDictionary::SamePointer(const Sys::Variant& L, const Sys::Variant& R) const {
  return DD::PointerOf(L) == DD::PointerOf(R);
}

bool TCustomDictionary::SameInterface(const Sys::Variant& L, const Sys::Variant& R) const {
  return DD::InterfaceOf(L) == DD::InterfaceOf(R);
}

// ---------------------------------------------------------------- the table

void TCustomDictionary::SetCapacity(int ACapacity) {
  if (ACapacity == Capacity()) return;
  // Capacity may shrink, but never below the items held. This check also bounds the doubling
  // below: the largest accepted request fits the largest table exactly.
  if (ACapacity < FCount || ACapacity > DD::MaxCapacity) throw Sys::EListError(Sys::Msg::SListCapacityError);
  if (ACapacity == 0) {
    Clear();
    return;
  }
  int n = DD::MinCapacity;
  while (n < ACapacity) n *= 2;
  // The request counts items, not slots, so the three-quarter threshold must cover it too. For 6
  // items, 8 slots suffice (threshold 6); for 7, the table goes to 16.
  if (n / 2 + n / 4 < ACapacity) n *= 2;
  Rehash(n);
}

void TCustomDictionary::Grow() {
  if (Capacity() >= DD::MaxSlots) throw Sys::EListError(Sys::Msg::SListCapacityError);
  // Slots go 4, 8, 16 and so on, with thresholds of 3, 6 and 12 items.
  Rehash(FItems.empty() ? DD::MinCapacity : 2 * Capacity());
}

void TCustomDictionary::Rehash(int NewCapacity) {
  // An empty slot must remain or the probe loops would never end, and the mask works only for a
  // power of two.
  SYS_ASSERT(NewCapacity > FCount && (NewCapacity & (NewCapacity - 1)) == 0);
  const auto n = static_cast<std::size_t>(NewCapacity);
  TDictionaryItemArray fresh(n);
  // When shrinking, this cuts only unused positions, since Count is below the new size. The
  // positions kept are rewritten in the loop below.
  FIndex.resize(n);
  const uint32_t mask = static_cast<uint32_t>(NewCapacity) - 1;
  for (TDictionaryItem& old : FItems) {
    if (!old.Used()) continue;
    // The stored hash code gives the new home, so no key is hashed again. Keys are not compared
    // either: they are already distinct, and the first empty slot will do.
    uint32_t slot = static_cast<uint32_t>(old.HashCode) & mask;
    while (fresh[slot].Used()) slot = (slot + 1) & mask;
    // Each entry keeps its Index, so the insertion order survives although the slots change. It is
    // read before the entry is moved away.
    FIndex[static_cast<std::size_t>(old.Index)] = static_cast<int32_t>(slot);
    fresh[slot] = std::move(old);
  }
  FItems = std::move(fresh);
  FGrowThreshold = NewCapacity / 2 + NewCapacity / 4;
}

// Answers the key's slot, or a negative number when it is absent: the complement of the empty slot
// where the probe ended, which is where the key belongs. An absent key that stops at slot 5 gives
// -6, and ~(-6) is 5 again.
int32_t TCustomDictionary::FindSlot(const Sys::Variant& Key, int32_t HashCode) const {
  // No slot exists to offer, so this answer must not be complemented into one. Add and
  // AddOrReplace grow an empty table before they search.
  if (FItems.empty()) return INT32_MIN;
  const uint32_t mask = static_cast<uint32_t>(FItems.size()) - 1;
  uint32_t slot = static_cast<uint32_t>(HashCode) & mask;
  while (true) {
    const TDictionaryItem& item = FItems[slot];
    if (!item.Used()) return ~static_cast<int32_t>(slot);
    // Codes are compared first because they are cheap, while the comparer may have to convert
    // text. Equal codes alone prove nothing, as different keys can share one.
    if (item.HashCode == HashCode && (this->*FKeyComparer)(Key, item.Key)) return static_cast<int32_t>(slot);
    slot = (slot + 1) & mask;
  }
}

// Needs a free slot found for this same key and hash after any growth, since growing moves the
// slots. The entry goes last in the insertion order.
void TCustomDictionary::StoreItem(int32_t HashCode, int32_t Slot, const Sys::Variant& Key, const Sys::Variant& Value) {
  TDictionaryItem& item = FItems[static_cast<std::size_t>(Slot)];
  item.Key = Key;
  item.Value = Value;
  item.HashCode = HashCode;
  item.Index = FCount;
  FIndex[static_cast<std::size_t>(FCount)] = Slot;
  ++FCount;
}

void TCustomDictionary::DeleteSlot(int32_t Slot, TDictionaryOptions Options) {
  const std::size_t s = static_cast<std::size_t>(Slot);
  // What the entry owns; freed after the table is consistent again, so an
  // object whose destructor reaches the dictionary finds it whole.
  Sys::TObject* freeKey = OwnsKeyObjects(Options) ? DD::ObjectOf(FItems[s].Key) : nullptr;
  Sys::TObject* freeValue = OwnsValueObjects(Options) ? DD::ObjectOf(FItems[s].Value) : nullptr;

  // Out of the insertion order.
  for (int32_t p = FItems[s].Index + 1; p < FCount; ++p) {
    // Later entries each step down one position: removing B from A, B, C, D leaves C at 1 and D at
    // 2. The cost therefore grows with the number of entries added after the removed one.
    const int32_t moved = FIndex[static_cast<std::size_t>(p)];
    FIndex[static_cast<std::size_t>(p - 1)] = moved;
    FItems[static_cast<std::size_t>(moved)].Index = p - 1;
  }
  // Empty the slot, then close the gap so every key stays reachable.
  FItems[s] = TDictionaryItem();
  const uint32_t mask = static_cast<uint32_t>(FItems.size()) - 1;
  uint32_t gap = static_cast<uint32_t>(Slot);
  // Walks the run of used slots up to the first empty one. With homes 5, 5 and 6 in slots 5, 6 and
  // 7, deleting slot 5 moves the second entry to 5 and the third to 6, leaving slot 7 empty.
  for (uint32_t slot = (gap + 1) & mask; FItems[slot].Used(); slot = (slot + 1) & mask) {
    const uint32_t home = static_cast<uint32_t>(FItems[slot].HashCode) & mask;
    // An entry that has to stay does not end the walk, because one further on may still need the
    // gap to be reachable.
    if (!DD::MayFillGap(home, gap, slot)) continue;
    FIndex[static_cast<std::size_t>(FItems[slot].Index)] = static_cast<int32_t>(gap);
    FItems[gap] = std::move(FItems[slot]);
    // The vacated slot must read as empty, or searches would run through it and the next gap would
    // not be a real one.
    FItems[slot] = TDictionaryItem();
    gap = slot;
  }
  --FCount;
  Sys::Free(freeKey);
  Sys::Free(freeValue);
}

bool TCustomDictionary::OwnsKeyObjects(TDictionaryOptions Options) const noexcept {
  return FKeyType == DataTypes::Object && Options.Contains(TDictionaryOption::doDestroyKeys);
}

bool TCustomDictionary::OwnsValueObjects(TDictionaryOptions Options) const noexcept {
  return FValueType == DataTypes::Object && Options.Contains(TDictionaryOption::doDestroyValues);
}

// ---------------------------------------------------------------- operations

Sys::Variant TCustomDictionary::GetItem(const Sys::Variant& Key) const {
  const int32_t slot = FindSlot(Key, KeyHashCode(Key));
  // Unlike TryGetValue, a missing key is an error here.
  if (slot < 0) throw CreateFmt<EDictionaryException>(ClassType(), DD::SKeyNotFound, DD::KeyText(Key));
  return FItems[static_cast<std::size_t>(slot)].Value;
}

// Index is a position in insertion order, not a slot. The reference points into the table, so
// growing, deleting or clearing makes it invalid.
const Sys::Variant& TCustomDictionary::GetKey(int Index) const {
  if (Index < 0 || Index >= FCount) DD::RaiseIndexOutOfRange();
  return FItems[static_cast<std::size_t>(FIndex[static_cast<std::size_t>(Index)])].Key;
}

const Sys::Variant& TCustomDictionary::GetValue(int Index) const {
  if (Index < 0 || Index >= FCount) DD::RaiseIndexOutOfRange();
  return FItems[static_cast<std::size_t>(FIndex[static_cast<std::size_t>(Index)])].Value;
}

void TCustomDictionary::Add(const Sys::Variant& Key, const Sys::Variant& Value) {
  // Growth comes before the search, as it would make a slot found earlier meaningless. With 4
  // slots the fourth Add finds Count at 3 and goes to 8 slots first, even if the key then proves a
  // duplicate.
  if (FCount >= FGrowThreshold) Grow();
  const int32_t hash = KeyHashCode(Key);
  const int32_t slot = FindSlot(Key, hash);
  if (slot >= 0) throw Sys::EListError(Sys::Msg::SDuplicateItem);
  StoreItem(hash, ~slot, Key, Value);
}

void TCustomDictionary::AddOrReplace(const Sys::Variant& Key, const Sys::Variant& Value) {
  if (FCount >= FGrowThreshold) Grow();
  const int32_t hash = KeyHashCode(Key);
  const int32_t slot = FindSlot(Key, hash);
  // An existing entry keeps its stored key and its place in the insertion order; only the value
  // changes.
  if (slot >= 0)
    FItems[static_cast<std::size_t>(slot)].Value = Value;
  else
    StoreItem(hash, ~slot, Key, Value);
}

bool TCustomDictionary::TryGetValue(const Sys::Variant& Key, Sys::Variant& Value) const {
  const int32_t slot = FindSlot(Key, KeyHashCode(Key));
  // Value is overwritten on a miss as well, with the empty value of the value type, so the caller
  // is never left with an earlier result.
  Value = slot >= 0 ? FItems[static_cast<std::size_t>(slot)].Value : EmptyValue();
  return slot >= 0;
}

bool TCustomDictionary::ContainsKey(const Sys::Variant& Key) const { return FindSlot(Key, KeyHashCode(Key)) >= 0; }

// Values have no hash, so this compares them one by one in insertion order.
bool TCustomDictionary::ContainsValue(const Sys::Variant& Value) const {
  for (int32_t p = 0; p < FCount; ++p)
    if ((this->*FValueComparer)(Value, FItems[static_cast<std::size_t>(FIndex[static_cast<std::size_t>(p)])].Value))
      return true;
  return false;
}

void TCustomDictionary::Delete(int Index) {
  if (Index < 0 || Index >= FCount) DD::RaiseIndexOutOfRange();
  // Later positions shift down by one, so a loop that deletes by index should run from the last
  // position to the first.
  DeleteSlot(FIndex[static_cast<std::size_t>(Index)], FOptions);
}

void TCustomDictionary::Remove(const Sys::Variant& Key) { Remove(Key, FOptions); }

// Options decide ownership for this one call in place of the dictionary's own: without the destroy
// options the entry is taken out and its objects live on. A missing key is ignored.
void TCustomDictionary::Remove(const Sys::Variant& Key, TDictionaryOptions Options) {
  const int32_t slot = FindSlot(Key, KeyHashCode(Key));
  if (slot >= 0) DeleteSlot(slot, Options);
}

void TCustomDictionary::Clear() { ClearOwned(OwnsKeyObjects(FOptions), OwnsValueObjects(FOptions)); }

void TCustomDictionary::ClearOwned(bool FreeKeys, bool FreeValues) {
  // Empty the dictionary first, then free what it owned, in insertion
  // order: keys, then values.
  TDictionaryItemArray items = std::move(FItems);
  // Entries that are not owned objects, such as strings, are released with these local arrays,
  // after the dictionary itself has been reset.
  std::vector<int32_t> index = std::move(FIndex);
  const int32_t count = FCount;
  FItems.clear();
  FIndex.clear();
  FCount = 0;
  // The slots are gone, so the threshold must be zero too: the next Add then allocates a table
  // before it probes.
  FGrowThreshold = 0;
  if (FreeKeys)
    for (int32_t p = 0; p < count; ++p) Sys::Free(DD::ObjectOf(items[static_cast<std::size_t>(index[p])].Key));
  if (FreeValues)
    for (int32_t p = 0; p < count; ++p) Sys::Free(DD::ObjectOf(items[static_cast<std::size_t>(index[p])].Value));
}

void TCustomDictionary::Assign(const TCustomDictionary* Source) {
  if (!Source)
    throw CreateFmt<EBaseEntityException>(ClassType(), DD::SCannotAssign, Sys::String(DD::SNil), ClassName());
  if (Source == this) return;  // clearing first would lose (and free) the entries
  // Both owning the same objects would free them twice; other key or value
  // types would leave slots that the hasher cannot find.
  const bool sharedKeys = OwnsKeyObjects(FOptions) && Source->OwnsKeyObjects(Source->FOptions);
  // Only ownership on both sides is refused. When one side owns the objects, that side alone frees
  // them.
  const bool sharedValues = OwnsValueObjects(FOptions) && Source->OwnsValueObjects(Source->FOptions);
  if (sharedKeys || sharedValues || Source->FKeyType != FKeyType || Source->FValueType != FValueType)
    throw CreateFmt<EDictionaryException>(ClassType(), DD::SCannotAssign, Source->ClassName(), ClassName());
  // Comes after every check, so a refused Assign leaves the present entries untouched. Owned
  // objects are freed here.
  Clear();
  FItems = Source->FItems;
  FIndex = Source->FIndex;
  FCount = Source->FCount;
}

// Gives a miss the same variant type that a stored value would have, so typed callers can convert
// it without a special case.
Sys::Variant TCustomDictionary::EmptyValue() const {
  switch (FValueType) {
    case DataTypes::Integer:
      return Sys::Variant(int32_t{0});
    case DataTypes::String:
      return Sys::Variant(Sys::String());
    case DataTypes::AnsiString:
      return Sys::Variant(Sys::AnsiString());
    case DataTypes::WideString:
      return Sys::Variant(Sys::WideString());
    case DataTypes::Pointer:
    case DataTypes::Object:
      return Sys::Variant::FromPointer(nullptr);
    case DataTypes::Interface:
      return Sys::Variant(static_cast<Sys::IInterface*>(nullptr));
    default:
      DD::RaiseUnsupportedType(FValueType);
  }
}

// ---------------------------------------------------------------- TDictionary

void TDictionary::Remove(Sys::TObject* Key, TDictionaryOptions Options) {
  TCustomDictionary::Remove(KeyView(Key), Options);
}

// Force frees the key objects even without doDestroyKeys; the values still follow the options.
void TDictionary::Clear(bool Force) { ClearOwned(Force || OwnsKeyObjects(FOptions), OwnsValueObjects(FOptions)); }

// ---------------------------------------------------------------- typed kinds

namespace DictionaryTraits {

// Wraps the pointer as a variant record for a lookup without building a Variant. The by-reference
// type is also the one KeyText prints as an address.
Sys::TVarData TObjectKind::View(Native P) noexcept {
  Sys::TVarData d{};
  d.VType = Sys::varByRef;
  d.VPointer = P;
  return d;
}
TObjectKind::Native TObjectKind::FromVariant(const Sys::Variant& V) { return DD::ObjectOf(V); }

Sys::TVarData TPointerKind::View(Native P) noexcept {
  Sys::TVarData d{};
  d.VType = Sys::varByRef;
  // The const is dropped only because the record's field is not const; hashing and comparing use
  // the address, not what it points to.
  d.VPointer = const_cast<void*>(P);
  return d;
}
void* TPointerKind::FromVariant(const Sys::Variant& V) { return DD::PointerOf(V); }

Sys::TVarData TIntegerKind::View(Native I) noexcept {
  Sys::TVarData d{};
  d.VType = Sys::varInteger;
  d.VInteger = I;
  return d;
}
int32_t TIntegerKind::FromVariant(const Sys::Variant& V) { return DD::IntegerOf(V); }

Sys::TVarData TStringKind::View(Native S) noexcept {
  Sys::TVarData d{};
  d.VType = Sys::varUString;
  // The handle is borrowed and the text is not copied, so the view must not outlive the string
  // behind S.
  d.VUString = S.Handle();
  return d;
}
Sys::String TStringKind::FromVariant(const Sys::Variant& V) {
  // A Unicode string is taken straight from its handle; any other variant type goes through a text
  // conversion.
  return V.VType() == Sys::varUString ? Sys::String::FromHandle(V.Data().VUString) : V.AsString();
}

Sys::TVarData TInterfaceKind::View(Native I) noexcept {
  Sys::TVarData d{};
  d.VType = Sys::varUnknown;
  // No reference is added, so the caller must keep the interface alive while the view is in use.
  d.VUnknown = I;
  return d;
}
Sys::Ref<Sys::IInterface> TInterfaceKind::FromVariant(const Sys::Variant& V) {
  return Sys::Ref<Sys::IInterface>(DD::InterfaceOf(V));
}

}  // namespace DictionaryTraits

}  // namespace Ferrin
