// Keys over the attribute values of a mapped meta type.
#include "Ferrin.Keys.h"

#include "Ferrin.Errors.h"
#include "Ferrin.Values.h"
#include "Sys.XmlDoc.h"
#include "Sys.Exceptions.h"
#include "Sys.Variants.h"

namespace Ferrin {

namespace {

// Holds a set of attribute values that identifies entities of one mapped type. A key owns a
// private copy of its attribute list and a value list made on first access, and the two are
// matched by position throughout. Loading checks the count and then writes the value boxes;
// hashing and the null test read them back. The descendants differ in where the attributes come
// from: the type's meta key, one end of a link, or a list given by the caller.
TMetaAttributeList* CopyOf(const TMetaAttributeList* Source) {
  auto* list = new TMetaAttributes();
  list->Assign(Source);
  return list;
}

TMappedMetaType* MappedTypeOf(TMetaType* AType) {
  auto* t = Sys::ClassAs<TMappedMetaType>(AType);
  // A null type passes through as null; only an object of another class raises.
  if (AType && !t) Sys::RaiseInvalidCast();
  return t;
}

}  // namespace

// ------------------------------------------------------------ TCustomKey

TCustomKey::TCustomKey(TMappedMetaType* AMetaType, const TMetaAttributeList* AMetaAttributes)
    : FMetaType(AMetaType), FMetaAttributes(CopyOf(AMetaAttributes)) {}

TCustomKey::TCustomKey(TMappedMetaType* AMetaType, const TMetaAttributeArray& AMetaAttributes)
    : FMetaType(AMetaType) {
  auto* list = new TMetaAttributes();
  list->Assign(AMetaAttributes);
  FMetaAttributes = list;
}

TCustomKey::~TCustomKey() { Clear(); }

// Called through Values while FValues is null; a direct call later would drop the pointer to the
// existing list. Value i takes the data type of attribute i, and a key without attributes gets an
// empty list, not null.
TFRValues* TCustomKey::MakeValues() {
  FValues = new TFRValues();
  const int count = FMetaAttributes ? FMetaAttributes->Count() : 0;
  for (int i = 0; i < count; ++i) FValues->Add(FMetaAttributes->Items(i)->DataType());
  return FValues;
}

// Asking makes the values if there are none yet, so HasValues is true afterwards.
bool TCustomKey::GetIsNull() {
  TFRValues* values = Values();
  for (int i = 0; i < values->Count(); ++i)
    if (values->GetValue(i)->HasValue()) return false;
  return true;
}

void TCustomKey::SetIsNull(bool Value) {
  if (!Value) return;
  TFRValues* values = Values();
  // The boxes are emptied but stay allocated, so pointers to them remain valid, unlike after
  // ClearValues.
  for (int i = 0; i < values->Count(); ++i) values->GetValue(i)->Clear();
}

bool TCustomKey::GetIsPrimary() {
  if (!FIsPrimaryKey) {
    bool primary = false;
    // Equal counts rule out a partial key: one attribute of a two-attribute meta key gives False
    // although it is a key attribute. A type without a meta key also ends as False.
    if (FMetaType && FMetaType->MetaKey() && FMetaAttributes &&
        FMetaAttributes->Count() == FMetaType->MetaKey()->MetaAttributes()->Count()) {
      primary = true;
      for (int i = 0; i < FMetaAttributes->Count() && primary; ++i)
        primary = FMetaAttributes->Items(i)->IsPrimaryKey();
    }
    FIsPrimaryKey = primary;
  }
  return *FIsPrimaryKey;
}

// Both pointers become null, so a second call, such as the one from the destructor, does nothing.
// The meta type is not owned and stays set.
void TCustomKey::Clear() {
  Sys::FreeAndNil(FValues);
  Sys::FreeAndNil(FMetaAttributes);
}

void TCustomKey::ClearValues() { Sys::FreeAndNil(FValues); }

void TCustomKey::Assign(const TCustomKey* Key) {
  Clear();
  // Type and attributes must be in place before Values is called, because MakeValues builds the
  // boxes from the attribute list.
  FMetaType = Key->FMetaType;
  if (Key->FMetaAttributes) FMetaAttributes = CopyOf(Key->FMetaAttributes);
  // Looks at the field and not at Values, so a source that has made no values is not made to, and
  // the copy stays without them too.
  if (Key->FValues) {
    TFRValues* values = Values();
    for (int i = 0; i < values->Count() && i < Key->FValues->Count(); ++i)
      values->GetValue(i)->Assign(Key->FValues->GetValue(i));
  }
}

void TCustomKey::CheckCount(int32_t Given) const {
  // A missing attribute list counts as 0, so an empty span is accepted by an empty key.
  const int32_t count = FMetaAttributes ? FMetaAttributes->Count() : 0;
  if (count != Given) throw CreateFmt<EEntityException>(ClassType(), KeysMsg::SInvalidAttributesCount, count, Given);
}

void TCustomKey::LoadFrom(const Sys::Variant& AValue) {
  // A single Variant fits only a key with exactly one attribute.
  CheckCount(1);
  Values()->GetValue(0)->SetAsVariant(AValue);
}

void TCustomKey::LoadFrom(std::span<const Sys::Variant> AValues) {
  CheckCount(static_cast<int32_t>(AValues.size()));
  TFRValues* values = Values();
  for (std::size_t i = 0; i < AValues.size(); ++i)
    values->GetValue(static_cast<int32_t>(i))->SetAsVariant(AValues[i]);
}

void TCustomKey::LoadFrom(const TFRValues* AValues) {
  CheckCount(AValues->Count());
  TFRValues* values = Values();
  for (int32_t i = 0; i < AValues->Count(); ++i) values->GetValue(i)->Assign(AValues->GetValue(i));
}

int32_t TCustomKey::GetHashCode() {
  TFRValues* values = Values();
  // Exclusive or ignores order: value hashes 5 and 3 give 6 either way round, and two equal hashes
  // cancel to 0. Equal hashes therefore do not prove equal keys.
  return KeyValuesHash(values->Count(), [values](int I) { return values->GetValue(I); });
}

// ----------------------------------------------------------- descendants

namespace {

TMetaKey* MetaKeyOf(TMappedMetaType* AMetaType) {
  // A null type raises the same error as a type without a key, with an empty name in the message.
  TMetaKey* key = AMetaType ? AMetaType->MetaKey() : nullptr;
  if (!key)
    throw CreateFmt<EMetaDataException>(TPrimaryKey::StaticClass(), KeysMsg::SNoKeyDefined,
                                        AMetaType ? AMetaType->Name() : Sys::String());
  return key;
}

}  // namespace

// MetaKeyOf runs as an argument of the base constructor, so a null type has already raised before
// the FMetaKey initializer dereferences it.
TPrimaryKey::TPrimaryKey(TMappedMetaType* AMetaType)
    : TCustomKey(AMetaType, MetaKeyOf(AMetaType)->MetaAttributes()), FMetaKey(AMetaType->MetaKey()) {}

TMappedMetaType* Detail::Keys::MappedTypeOfData(TMetaData* Data) {
  auto* type = Sys::ClassAs<TMappedMetaType>(Data);
  // Null is refused here, whereas MappedTypeOf lets it through.
  if (!type) Sys::RaiseInvalidCast();
  return type;
}

TLinkKey::TLinkKey(TMetaLink* AMetaLink)
    : TCustomKey(MappedTypeOf(AMetaLink->MetaType()), AMetaLink->MetaAttributes()), FMetaLink(AMetaLink) {}

void TLinkKey::Invert() {
  // The link has to change first, since the next two lines read the type and attributes from it.
  // Existing values keep their positions and now stand for the attributes of the other end.
  FMetaLink = FMetaLink->OppositeLink();
  FMetaType = MappedTypeOf(FMetaLink->MetaType());
  FMetaAttributes->Assign(FMetaLink->MetaAttributes());
}

namespace {

const TMetaAttributeArray& SameTypeAttributes(const TMetaAttributeArray& A) {
  // Comparing with the first element is enough; lists of none or one pass without a test. The
  // argument itself is returned, so the check can sit inside the constructor's initializer.
  for (std::size_t i = 1; i < A.size(); ++i)
    if (A[i]->MetaType() != A[0]->MetaType())
      throw CreateFmt<EEntityException>(TEntityKey::StaticClass(), KeysMsg::SIncompatibleMetaTypes,
                                        A[0]->MetaType()->Name(), A[i]->MetaType()->Name());
  return A;
}

}  // namespace

// The empty case is tested first because element 0 is read otherwise; an empty list gives a key
// without a type.
TEntityKey::TEntityKey(const TMetaAttributeArray& AMetaAttributes)
    : TCustomKey(AMetaAttributes.empty() ? nullptr : MappedTypeOf(SameTypeAttributes(AMetaAttributes)[0]->MetaType()),
                 AMetaAttributes) {}

TMetaAttribute* Detail::Keys::AttributeOfMember(TMetaData* Data) {
  auto* attribute = Sys::ClassAs<TMetaAttribute>(Data);
  if (!attribute) Sys::RaiseInvalidCast();
  return attribute;
}

}  // namespace Ferrin
