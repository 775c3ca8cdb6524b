// Keys: a set of attribute values of one mapped meta type. A primary key
// names the type's key attributes, a link key the join attributes of one
// end of an association (and can switch to the other end), an entity key
// any attributes of one type. The contexts look entities up by key, load
// association collections through inverted link keys and sort by keys; the
// identity caches hash them (the exclusive-or of the value hashes).
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "Sys.Object.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.Values.h"

namespace Sys {
class Variant;
}

namespace Ferrin {

namespace KeysMsg {
inline constexpr const char16_t* SInvalidAttributesCount = u"Invalid attributes count: %d\r\nExpected: %d";
inline constexpr const char16_t* SNoKeyDefined = u"No key defined for the %s metatype";
inline constexpr const char16_t* SIncompatibleMetaTypes = u"Incompatible metatypes: %s and %s";
}  // namespace KeysMsg

namespace Detail::Keys {

// The meta data of a member expression (TExpression: Member()) and of a
// meta type step (IMetaExpression: MetaData()), which the keys' expression
// constructors take without naming the query classes.
template <class E>
concept MemberExpression = requires(const E& Expression) {
  { Expression.Member() } -> std::convertible_to<TMetaData*>;
};
template <class I>
concept MetaExpression = requires(const Sys::Ref<I>& Expression) {
  { Expression->MetaData() } -> std::convertible_to<TMetaData*>;
};
// A cursor (IFRCursor) that reads a column of its current row into a value.
template <class C>
concept ValueCursor = requires(C* Cursor, TMetaAttribute* Attribute, TFRValue* Value) {
  Cursor->ToValue(Attribute, Value->Storage(), Value->Updater());
};

// Data as a meta attribute, data as a mapped meta type (nil included):
// the invalid type cast otherwise.
TMetaAttribute* AttributeOfMember(TMetaData* Data);
TMappedMetaType* MappedTypeOfData(TMetaData* Data);

template <class E>
TMetaAttributeArray AttributesOfMembers(const std::vector<E>& Expressions) {
  TMetaAttributeArray attributes;
  attributes.reserve(Expressions.size());
  for (const E& e : Expressions) attributes.push_back(AttributeOfMember(e.Member()));
  return attributes;
}

}  // namespace Detail::Keys

// The hash of a key's Count values in key order (ValueAt(i): the i-th
// value box): their hashes combined by exclusive or. A key's GetHashCode
// and every filing of the identity caches come from it alone, so that a
// lookup by a key finds the item filed under the same values.
template <class F>
int32_t KeyValuesHash(int Count, F&& ValueAt) {
  uint32_t hash = 0;
  for (int i = 0; i < Count; ++i) hash ^= static_cast<uint32_t>(ValueAt(i)->GetHashCode());
  return static_cast<int32_t>(hash);
}

class TCustomKey : public Sys::TObject {
  SYS_CLASS(TCustomKey, Sys::TObject)
 public:
  // An empty key, to be filled by Assign.
  TCustomKey() = default;
  // Copies the attributes into the key's own list; no values yet.
  TCustomKey(TMappedMetaType* AMetaType, const TMetaAttributeList* AMetaAttributes);
  TCustomKey(TMappedMetaType* AMetaType, const TMetaAttributeArray& AMetaAttributes);
  ~TCustomKey() override;
  TCustomKey(const TCustomKey&) = delete;
  TCustomKey& operator=(const TCustomKey&) = delete;

  TMappedMetaType* MetaType() const noexcept { return FMetaType; }
  TMetaAttributeList* MetaAttributes() const noexcept { return FMetaAttributes; }
  // One nullable value per attribute, in key order, made on first access.
  TFRValues* Values() { return FValues ? FValues : MakeValues(); }
  TFRValues* GetValues() { return Values(); }
  bool HasValues() const noexcept { return FValues != nullptr; }

  // True when no value has a value (also for a key without attributes).
  bool IsNull() { return GetIsNull(); }
  bool GetIsNull();
  // True clears every value; False changes nothing.
  void SetIsNull(bool Value);
  bool IsPrimary() { return GetIsPrimary(); }

  // Frees the values and the attribute list.
  void Clear();
  // Frees the values only; the next access makes all-null ones.
  void ClearValues();
  // Becomes a copy of Key: its type, its attributes and, when it has made
  // them, its values (converted by data type).
  void Assign(const TCustomKey* Key);

  // The counts must match ("Invalid attributes count"); nothing is
  // assigned before the check.
  void LoadFrom(const Sys::Variant& AValue);
  void LoadFrom(std::span<const Sys::Variant> AValues);
  template <std::size_t N>
  void LoadFrom(const Sys::Variant (&AValues)[N]) {
    LoadFrom(std::span<const Sys::Variant>(AValues, N));
  }
  void LoadFrom(const TFRValues* AValues);
  // Each attribute's column of the cursor's current row, read into the
  // key's values through their updaters. No count check.
  template <Detail::Keys::ValueCursor C>
  void LoadFrom(C* ACursor) {
    TFRValues* values = Values();
    for (int32_t i = 0; i < FMetaAttributes->Count(); ++i) {
      TFRValue* value = values->GetValue(i);
      ACursor->ToValue(FMetaAttributes->Items(i), value->Storage(), value->Updater());
    }
  }

  // The exclusive-or of the value hashes; 0 without attributes and for an
  // all-null key.
  int32_t GetHashCode();

 protected:
  // Once per key: the type has a key, and this key names exactly its
  // attributes (in any order).
  virtual bool GetIsPrimary();
  void CheckCount(int32_t Given) const;
  // The values of Values, made on its first call.
  TFRValues* MakeValues();

  TMappedMetaType* FMetaType = nullptr;
  TMetaAttributeList* FMetaAttributes = nullptr;
  TFRValues* FValues = nullptr;
  std::optional<bool> FIsPrimaryKey;
};

class TPrimaryKey : public TCustomKey {
  SYS_CLASS(TPrimaryKey, TCustomKey)
 public:
  // "No key defined for the %s metatype" when the type has no key.
  explicit TPrimaryKey(TMappedMetaType* AMetaType);
  // The same over the meta data of a meta type expression, which must be
  // a mapped meta type (the invalid type cast otherwise).
  template <class I>
    requires Detail::Keys::MetaExpression<I>
  explicit TPrimaryKey(const Sys::Ref<I>& AMetaType)
      : TPrimaryKey(Detail::Keys::MappedTypeOfData(AMetaType ? AMetaType->MetaData() : nullptr)) {}
  TMetaKey* MetaKey() const noexcept { return FMetaKey; }

 protected:
  bool GetIsPrimary() override { return true; }

 private:
  TMetaKey* FMetaKey;
};

class TLinkKey : public TCustomKey {
  SYS_CLASS(TLinkKey, TCustomKey)
 public:
  explicit TLinkKey(TMetaLink* AMetaLink);
  TMetaLink* MetaLink() const noexcept { return FMetaLink; }
  // Switches to the other end of the association: its link, type and join
  // attributes; the values stay.
  void Invert();

 private:
  TMetaLink* FMetaLink;
};

class TEntityKey : public TCustomKey {
  SYS_CLASS(TEntityKey, TCustomKey)
 public:
  // Attributes of one mapped type, the first one's; another type raises
  // "Incompatible metatypes: %s and %s".
  explicit TEntityKey(const TMetaAttributeArray& AMetaAttributes);
  // The same over member expressions, each of whose member must be a meta
  // attribute (the invalid type cast otherwise).
  template <Detail::Keys::MemberExpression E>
  explicit TEntityKey(const E& AMetaAttribute)
      : TEntityKey(TMetaAttributeArray{Detail::Keys::AttributeOfMember(AMetaAttribute.Member())}) {}
  template <Detail::Keys::MemberExpression E>
  explicit TEntityKey(const std::vector<E>& AMetaAttributes)
      : TEntityKey(Detail::Keys::AttributesOfMembers(AMetaAttributes)) {}
};

}  // namespace Ferrin
