// Entity attributes: the per-entity table of storages and wrappers, the one
// assignment path of every write, the length rule, the typed accessors and
// the release of what a record buffer holds.
#include "Ferrin.EntityAttributes.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "Ferrin.ComplexData.h"
#include "Ferrin.Entity.h"
#include "Ferrin.Errors.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.NullableTypes.h"
#include "Ferrin.ValueUpdater.Family.h"
#include "Ferrin.Values.h"
#include "Sys.Exceptions.h"
#include "Sys.Format.h"
#include "Sys.SmallBlocks.h"
#include "Sys.Variants.h"
#include "Sys.XmlDoc.h"

namespace Ferrin {

namespace Detail::EntityAttributes {

[[noreturn]] void RaiseIndex(int Index) { throw Sys::EListError(Sys::Format(Sys::Msg::SListIndexError, Index)); }

// The length rule shared by the table and the wrapper: only an attribute
// with a length and a value with a length are checked.
void CheckLength(Sys::TClass RaisingClass, const TMetaAttribute* Attribute, const void* AValue,
                 TValueUpdaterClass AValueUpdater) {
  const int32_t limit = Attribute->Lenght();
  if (limit == NotGiven) return;
  const int32_t length = AValueUpdater->GetLength(AValue);
  if (length == NoValueLength) return;
  if (length > limit) throw EValueException(RaisingClass, EntityAttributesMsg::SValueTooLong);
}

template <class S>
void ReleaseHandle(void* AStorage) noexcept {
  TValueCell<S>::Release(AStorage);
}

template <class S>
void AddRefHandle(const void* AStorage) noexcept {
  S::AddRefHandle(TValueCell<S>::Handle(AStorage));
}

// How a block of a data type is copied into a fresh one: bytes alone, bytes
// and a reference more on the handle at its start (texts and byte arrays,
// in every layout), or anew by its updater (what FinalizeStorage releases
// otherwise).
enum class TCopyKind : uint8_t { Bytes, Handle, Deep };

TCopyKind CopyKind(DataTypeCode ADataType) noexcept {
  switch (ADataType) {
    case DataTypes::String:
    case DataTypes::AnsiString:
    case DataTypes::WideString:
    case DataTypes::Bytes:
      return TCopyKind::Handle;
    case DataTypes::Memo:
    case DataTypes::AnsiMemo:
    case DataTypes::WideMemo:
    case DataTypes::Blob:
    case DataTypes::Xml:
    case DataTypes::Variant:
    case DataTypes::Interface:
      return TCopyKind::Deep;
    default:
      return TCopyKind::Bytes;
  }
}

void AddRefStorage(DataTypeCode ADataType, const void* AStorage) noexcept {
  switch (ADataType) {
    case DataTypes::String:
      AddRefHandle<Sys::String>(AStorage);
      break;
    case DataTypes::AnsiString:
      AddRefHandle<Sys::AnsiString>(AStorage);
      break;
    case DataTypes::WideString:
      AddRefHandle<Sys::WideString>(AStorage);
      break;
    case DataTypes::Bytes:
      AddRefHandle<Sys::TBytes>(AStorage);
      break;
    default:
      break;
  }
}

// The members that hold a storage of each data type: Plain, the bare value
// (a storage never null, or an empty-as-null text), and Record, the nullable
// record whose has-value flag follows the value. A large object and an
// object reference lie the same in both; nil where no updater stores.
struct TStorageTypes {
  Sys::PTypeInfo Plain;
  Sys::PTypeInfo Record;
};

template <class T, class R = T>
constexpr TStorageTypes Holds() noexcept {
  return {Sys::TypeInfo<T>(), Sys::TypeInfo<R>()};
}

constexpr std::array<TStorageTypes, DataTypes::Count> StorageTypes = {
    TStorageTypes{},  // Unknown: no storage
    Holds<bool, BooleanNullable>(),  // Boolean
    Holds<uint8_t, ByteNullable>(),  // Byte
    Holds<uint16_t, WordNullable>(),  // Word
    Holds<uint32_t, LongWordNullable>(),  // LongWord
    Holds<uint64_t, UInt64Nullable>(),  // UInt64
    Holds<int8_t, ShortIntNullable>(),  // ShortInt
    Holds<int16_t, SmallIntNullable>(),  // SmallInt
    Holds<int32_t, IntegerNullable>(),  // Integer
    Holds<int64_t, Int64Nullable>(),  // Int64
    Holds<float, SingleNullable>(),  // Single
    Holds<double, DoubleNullable>(),  // Double
    Holds<Sys::Extended, ExtendedNullable>(),  // Extended
    Holds<Sys::Currency, CurrencyNullable>(),  // Currency
    Holds<Sys::TBcd, TBcdNullable>(),  // BCD
    Holds<Sys::TDate, TDateNullable>(),  // Date
    Holds<Sys::TTime, TTimeNullable>(),  // Time
    Holds<Sys::TDateTime, TDateTimeNullable>(),  // DateTime
    Holds<Sys::TSQLTimeStamp, TSQLTimeStampNullable>(),  // TimeStamp
    Holds<Sys::String, StringNullable>(),  // String
    Holds<Sys::AnsiString, AnsiStringNullable>(),  // AnsiString
    Holds<Sys::WideString, WideStringNullable>(),  // WideString
    Holds<TMemoData>(),  // Memo
    Holds<TAnsiMemoData>(),  // AnsiMemo
    Holds<TWideMemoData>(),  // WideMemo
    Holds<Sys::TBytes, TBytesNullable>(),  // Bytes
    Holds<TBlobData>(),  // Blob
    Holds<Sys::TGUID, TGUIDNullable>(),  // Guid
    Holds<TXMLData>(),  // Xml
    TStorageTypes{},  // Variant
    TStorageTypes{},  // Cursor
    TStorageTypes{},  // Pointer
    Holds<Sys::TObject*>(),  // Object
    TStorageTypes{},  // Interface
};

// What an attribute's storage is as its updater lays it out: the nullable
// class keeps the record (flag after the value); the plain and the
// empty-as-null classes the bare value.
struct TStorageForm {
  bool Record;
  int32_t Size;
  const char16_t* NullStyle;
};

TStorageForm StorageForm(const TMetaAttribute* Attribute) {
  const DataTypeCode code = Attribute->DataType();
  const TValueUpdaterClass updater = Attribute->ValueUpdater();
  const TValueUpdaterClass plain = TValueUpdater::GetUpdater(code, false);
  const bool record = updater != plain && updater == TValueUpdater::GetUpdater(code, true, true);
  const char16_t* style = updater == plain ? EntityAttributesMsg::SStorageNotNull
                          : record         ? EntityAttributesMsg::SStorageNullable
                                           : EntityAttributesMsg::SStorageEmptyAsNull;
  return {record, record ? DataTypeInfos[code].NullableSize : DataTypeInfos[code].Size, style};
}

// Refuses a member that cannot hold Attribute's storage: the data type's
// own type in the storage's form, the bare value or the nullable record. A
// record over a bare value is refused too: the library writes the value
// alone and never its flag, so the class would read a stored value as
// null. A storage of no bytes (the untyped null) takes any member: nothing
// is ever written there.
void CheckMemberHolds(const TEntity* Owner, Sys::PTypeInfo MemberType, std::size_t MemberSize,
                      const TMetaAttribute* Attribute) {
  const DataTypeCode code = Attribute->DataType();
  const TStorageForm form = StorageForm(Attribute);
  if (form.Size <= 0) return;
  const TStorageTypes& holds = StorageTypes[code];
  const Sys::PTypeInfo own = form.Record ? holds.Record : holds.Plain;
  // The type tells the size: a member of the storage's own type is as large.
  if (MemberType && MemberType == own) return;
  const Sys::String member = MemberType ? MemberType->Name() : Sys::String(EntityAttributesMsg::SUnknownMemberType);
  throw CreateFmt<EEntityException>(Owner->ClassType(), EntityAttributesMsg::SMemberCannotHoldStorage,
                                    Owner->ClassName(), Attribute->MetaType()->Name(), Attribute->Name(), member,
                                    static_cast<int>(MemberSize), DataTypeDisplayName(code),
                                    Sys::String(form.NullStyle), form.Size,
                                    own ? own->Name() : DataTypeDisplayName(code));
}

}  // namespace Detail::EntityAttributes

void FinalizeStorage(DataTypeCode ADataType, void* AStorage) noexcept {
  switch (ADataType) {
    // A text or byte array is a handle at the start of the block, in the
    // plain, nullable and empty-as-null layouts alike; the nullable flag
    // after it is zeroed with the rest below.
    case DataTypes::String:
      Detail::EntityAttributes::ReleaseHandle<Sys::String>(AStorage);
      break;
    case DataTypes::AnsiString:
      Detail::EntityAttributes::ReleaseHandle<Sys::AnsiString>(AStorage);
      break;
    case DataTypes::WideString:
      Detail::EntityAttributes::ReleaseHandle<Sys::WideString>(AStorage);
      break;
    case DataTypes::Bytes:
      Detail::EntityAttributes::ReleaseHandle<Sys::TBytes>(AStorage);
      break;
    // The large-object records: the plain and nullable updaters share the
    // layout, and their Clear only lets go of the holder.
    case DataTypes::Memo:
    case DataTypes::AnsiMemo:
    case DataTypes::WideMemo:
    case DataTypes::Blob:
    case DataTypes::Xml:
      TValueUpdater::GetUpdater(ADataType, true)->Clear(AStorage);
      break;
    case DataTypes::Variant: {
      Sys::TVarData data;
      std::memcpy(static_cast<void*>(&data), AStorage, sizeof data);
      std::memset(AStorage, 0, sizeof data);
      Sys::VarClear(Sys::Variant::FromData(data));
      return;
    }
    case DataTypes::Interface: {
      Sys::IInterface* intf;
      std::memcpy(static_cast<void*>(&intf), AStorage, sizeof intf);
      std::memset(AStorage, 0, sizeof intf);
      if (intf) intf->_Release();
      return;
    }
    default:
      return;
  }
}

// ------------------------------------------------------- TEntityAttributes

static_assert(sizeof(TEntityAttributes) % alignof(void*) == 0, "the slots and values follow the table aligned");

// Count distances, then Count data types. Origin is the shared layout a
// table's own copy was taken from (nil in a shared one): its distances still
// say where the values lie after storages were bound over the copy.
struct TEntityAttributes::TLayout {
  int32_t ValuesSize;
  // How many attributes hold what they own (texts, large objects...): the
  // only ones that releasing or copying the values must visit.
  int32_t OwningCount;
  const TLayout* Origin;
  // Every attribute lies in the buffer, and one holds a block to copy anew.
  bool AllBound;
  bool HasDeep;
  // Last, right before the distances, where every table finds it.
  THead Head;

  static std::size_t Size(int ACount) noexcept {
    return sizeof(TLayout) + static_cast<std::size_t>(ACount) *
                                 (sizeof(intptr_t) + 2 * sizeof(int32_t) + sizeof(DataTypeCode));
  }
  int32_t Count() const noexcept { return Head.Count; }
  intptr_t* Distances() const noexcept {
    return reinterpret_cast<intptr_t*>(const_cast<TLayout*>(this) + 1);
  }
  int32_t* Sizes() const noexcept { return reinterpret_cast<int32_t*>(Distances() + Count()); }
  // The indexes of the owning attributes, OwningCount of them.
  int32_t* Owning() const noexcept { return Sizes() + Count(); }
  DataTypeCode* Types() const noexcept { return reinterpret_cast<DataTypeCode*>(Owning() + Count()); }
  static TLayout* Allocate(int ACount) { return static_cast<TLayout*>(::operator new(Size(ACount))); }
};

const TEntityAttributes::TLayout* TEntityAttributes::LayoutOf(TMetaType* AMetaType) {
  static_assert(offsetof(TLayout, Head) + sizeof(THead) == sizeof(TLayout),
                "a layout's head lies right before its distances");
  const TMetaAttributeList* attributes = AMetaType->MetaAttributes();
  const int count = attributes->Count();
  const int32_t values = std::max<int32_t>(AMetaType->DataSize(), 0);
  if (auto* layout = static_cast<const TLayout*>(AMetaType->EntityLayout());
      layout && layout->Count() == count && layout->ValuesSize == values)
    return layout;
  // The first entity of the type, or the attributes changed since.
  TLayout* layout = TLayout::Allocate(count);
  layout->Head = THead{count, TSlots::Shared};
  layout->ValuesSize = values;
  layout->Origin = nullptr;
  layout->OwningCount = 0;
  layout->AllBound = true;
  layout->HasDeep = false;
  for (int i = 0; i < count; ++i) {
    const TMetaAttribute* attribute = attributes->Items(i);
    // An attribute that does not fit the buffer stays unbound.
    const bool fits = attribute->DataOffset() >= 0 && attribute->DataOffset() + attribute->DataSize() <= values &&
                      values > 0;
    layout->Distances()[i] = fits ? static_cast<intptr_t>(sizeof(TEntityAttributes) + attribute->DataOffset()) : 0;
    layout->Sizes()[i] = attribute->DataSize();
    layout->Types()[i] = attribute->DataType();
    layout->AllBound = layout->AllBound && fits;
    const Detail::EntityAttributes::TCopyKind kind = Detail::EntityAttributes::CopyKind(attribute->DataType());
    if (kind != Detail::EntityAttributes::TCopyKind::Bytes && fits) layout->Owning()[layout->OwningCount++] = i;
    if (kind == Detail::EntityAttributes::TCopyKind::Deep) layout->HasDeep = true;
  }
  try {
    AMetaType->SetEntityLayout(layout);
  } catch (...) {
    ::operator delete(layout);
    throw;
  }
  return layout;
}

const TEntityAttributes::TLayout* TEntityAttributes::Layout() const noexcept {
  return Slots() == TSlots::Own ? nullptr : reinterpret_cast<const TLayout*>(Distances()) - 1;
}

std::size_t TEntityAttributes::BlockSize(TMetaType* AMetaType, bool OwnValues) {
  if (OwnValues) return sizeof(TEntityAttributes) + static_cast<std::size_t>(std::max<int32_t>(AMetaType->DataSize(), 0));
  return sizeof(TEntityAttributes) + sizeof(THead) +
         static_cast<std::size_t>(AMetaType->MetaAttributes()->Count()) * sizeof(intptr_t);
}

TEntityAttributes* TEntityAttributes::Create(TEntity* AOwner, bool OwnValues) {
  // Two words before the table: the owner's address, and one for the owner
  // (an entity keeps its links record's address there), nil until set.
  void* block = ::operator new(2 * sizeof(void*) + BlockSize(AOwner->MetaType(), OwnValues));
  auto** words = static_cast<void**>(block);
  words[0] = AOwner;
  words[1] = nullptr;
  try {
    return Build(words + 2, AOwner, OwnValues, false);
  } catch (...) {
    ::operator delete(block);
    throw;
  }
}

TEntityAttributes* TEntityAttributes::CreateIn(void* Place, TEntity* AOwner, bool OwnValues) {
  SYS_ASSERT_MSG(Place == AOwner->InBlockPlace(), u"A table built in its owner's block lies right after the owner");
  return Build(Place, AOwner, OwnValues, true);
}

TEntityAttributes* TEntityAttributes::CopyIn(void* Place, TEntity* AOwner, const TEntityAttributes* ValuesOf) {
  SYS_ASSERT_MSG(Place == AOwner->InBlockPlace(), u"A table built in its owner's block lies right after the owner");
  return new (Place) TEntityAttributes(true, ValuesOf);
}

const void* TEntityAttributes::CopyLayout(TMetaType* AMetaType) {
  const TLayout* layout = LayoutOf(AMetaType);
  return layout->AllBound && !layout->HasDeep ? static_cast<const void*>(&layout->Head) : nullptr;
}

TEntityAttributes* TEntityAttributes::Build(void* Place, TEntity* AOwner, bool OwnValues, bool InBlock) {
  TMetaType* type = AOwner->MetaType();
  if (OwnValues) return new (Place) TEntityAttributes(InBlock, LayoutOf(type));
  return new (Place) TEntityAttributes(InBlock, type->MetaAttributes()->Count());
}

TEntityAttributes::TEntityAttributes(bool InBlock, int ACount) : FDistances(InBlock ? InBlockBit : 0) {
  auto* head = new (reinterpret_cast<char*>(this) + sizeof(TEntityAttributes)) THead{ACount, TSlots::Own};
  SetDistances(reinterpret_cast<intptr_t*>(head + 1));
  std::fill_n(Distances(), ACount, 0);
}

TEntityAttributes::TEntityAttributes(bool InBlock, const TLayout* ALayout)
    : FDistances(reinterpret_cast<uintptr_t>(ALayout->Distances()) | (InBlock ? InBlockBit : 0)) {
  if (ALayout->ValuesSize > 0) std::memset(Values(), 0, static_cast<std::size_t>(ALayout->ValuesSize));
}

TEntityAttributes::TEntityAttributes(bool InBlock, const TEntityAttributes* ValuesOf)
    : FDistances(reinterpret_cast<uintptr_t>(ValuesOf->Distances()) | (InBlock ? InBlockBit : 0)) {
  // Bytes and counted texts only (CopyLayout): nothing here throws, and the
  // record is written whole, so it is not zeroed first.
  CopyValues(ValuesOf, true);
}

void TEntityAttributes::operator delete(void* P) noexcept { ::operator delete(static_cast<void**>(P) - 2); }

TEntityAttributes::~TEntityAttributes() {
  // The wrappers lie in the owner's links record: none without one.
  FreeAttributes();
  if (Slots() == TSlots::Copied) ::operator delete(const_cast<TLayout*>(Layout()));
}

void TEntityAttributes::RaiseIndex(int Index) { Detail::EntityAttributes::RaiseIndex(Index); }

void TEntityAttributes::RaiseNotBound(int Index) const {
  Sys::AssertFailed(Sys::Format(EntityAttributesMsg::SStorageNotBound,
                                Owner()->MetaType()->MetaAttributes()->Items(Index)->Name()),
                    Sys::SourceBaseName(__FILE__), __LINE__);
}

TEntityAttribute** TEntityAttributes::Wrappers() { return Owner()->Links()->Wrappers(); }

TEntityAttribute* TEntityAttributes::GetAttribute(int Index) {
  if (Index < 0 || Index >= Count()) Detail::EntityAttributes::RaiseIndex(Index);
  // The request of a made wrapper stays a leaf (an insert asks each of a
  // row's wrappers several times); making one is a call of its own.
  if (TEntityAttribute** slots = Owner()->WrapperSlots())
    if (TEntityAttribute* attribute = slots[Index]) return attribute;
  return MakeAttribute(Index);
}

TEntityAttribute* TEntityAttributes::MakeAttribute(int Index) {
  // The owner, its links record and the slot found once: the public
  // constructor finds each again (every new row makes all its wrappers).
  TEntity* owner = Owner();
  TMetaAttribute* meta = owner->MetaType()->MetaAttributes()->Items(Index);
  return owner->Links()->Wrappers()[Index] = new TEntityAttribute(this, owner, meta);
}

void TEntityAttributes::FreeAttributes() noexcept {
  TEntityAttribute** wrappers = Owner()->WrapperSlots();
  if (!wrappers) return;
  for (int i = 0, n = Count(); i < n; ++i) {
    TEntityAttribute* dying = wrappers[i];
    wrappers[i] = nullptr;
    delete dying;
  }
}

void TEntityAttributes::ResetStates() noexcept {
  if (TEntityAttribute** wrappers = Owner()->WrapperSlots())
    for (int i = 0, n = Count(); i < n; ++i)
      if (wrappers[i]) wrappers[i]->SetState(TEntityAttributeState::easNormal);
}

int TEntityAttributes::BindStorage(void* AStorage, Sys::PTypeInfo AMemberType, std::size_t AMemberSize,
                                   TMetaAttribute* AMetaAttribute) {
  const int index = AMetaAttribute->Index();
  if (index < 0 || index >= Count()) Detail::EntityAttributes::RaiseIndex(index);
  Detail::EntityAttributes::CheckMemberHolds(Owner(), AMemberType, AMemberSize, AMetaAttribute);
  return SetStorage(AStorage, AMetaAttribute);
}

int TEntityAttributes::UnbindStorage(TMetaAttribute* AMetaAttribute) { return SetStorage(nullptr, AMetaAttribute); }

int TEntityAttributes::SetStorage(void* AStorage, TMetaAttribute* AMetaAttribute) {
  const int index = AMetaAttribute->Index();
  if (index < 0 || index >= Count()) Detail::EntityAttributes::RaiseIndex(index);
  if (Slots() == TSlots::Shared) {
    // The shared distances serve every entity of the type: bind over a copy.
    const TLayout* shared = Layout();
    TLayout* copy = TLayout::Allocate(Count());
    std::memcpy(static_cast<void*>(copy), shared, TLayout::Size(Count()));
    copy->Origin = shared;
    copy->Head.Slots = TSlots::Copied;
    SetDistances(copy->Distances());
  }
  Distances()[index] = AStorage ? static_cast<intptr_t>(reinterpret_cast<uintptr_t>(AStorage) -
                                                       reinterpret_cast<uintptr_t>(this))
                               : 0;
  return index;
}

void TEntityAttributes::AllocateValues(Sys::TBytes& Buffer) {
  const int32_t size = Owner()->MetaType()->DataSize();
  const int32_t old = Buffer.Length();
  Buffer.SetLength(size);
  if (size > old) std::memset(Buffer.Data() + old, 0, static_cast<std::size_t>(size - old));
  BindBlock(Buffer.Data());
}

void TEntityAttributes::BindBlock(uint8_t* Data) {
  const TMetaAttributeList* attributes = Owner()->MetaType()->MetaAttributes();
  for (int i = 0; i < attributes->Count(); ++i) {
    TMetaAttribute* attribute = attributes->Items(i);
    SetStorage(Data + attribute->DataOffset(), attribute);
  }
}

void TEntityAttributes::FinalizeValues(Sys::TBytes& Buffer) noexcept {
  if (!Buffer.IsEmpty()) FinalizeBlock(Buffer.Data(), Buffer.Length());
}

void TEntityAttributes::FinalizeBlock(uint8_t* Data, int32_t Size) noexcept {
  const TMetaAttributeList* attributes = Owner()->MetaType()->MetaAttributes();
  for (int i = 0; i < attributes->Count(); ++i) {
    const TMetaAttribute* attribute = attributes->Items(i);
    if (attribute->DataOffset() + attribute->DataSize() <= Size)
      FinalizeStorage(attribute->DataType(), Data + attribute->DataOffset());
  }
}

void TEntityAttributes::FinalizeValues() noexcept {
  const TLayout* layout = Layout();
  if (!layout) return;
  if (layout->Origin) layout = layout->Origin;
  // The layout the buffer was made with, whatever the meta type says now.
  uint8_t* base = reinterpret_cast<uint8_t*>(this);
  for (int k = 0; k < layout->OwningCount; ++k) {
    const int i = layout->Owning()[k];
    FinalizeStorage(layout->Types()[i], base + layout->Distances()[i]);
  }
}

void TEntityAttributes::ClearNullableValues() {
  for (int i = 0; i < Count(); ++i) GetAttribute(i)->ClearIfNullable();
}

void TEntityAttributes::CopyValues(const TEntityAttributes* Source, bool Fresh) {
  namespace D = Detail::EntityAttributes;
  const TLayout* layout = Layout();
  // What the values held goes first; then the record is copied whole, each
  // shared text gains a reference, and the blocks that cannot be shared by
  // copying their bytes are emptied, then made anew by their updaters.
  if (!Fresh) FinalizeValues();
  std::memcpy(Values(), Source->Values(), static_cast<std::size_t>(layout->ValuesSize));
  uint8_t* base = reinterpret_cast<uint8_t*>(this);
  for (int k = 0; k < layout->OwningCount; ++k) {
    const int i = layout->Owning()[k];
    const DataTypeCode type = layout->Types()[i];
    switch (D::CopyKind(type)) {
      case D::TCopyKind::Handle:
        D::AddRefStorage(type, base + layout->Distances()[i]);
        break;
      case D::TCopyKind::Deep:
        std::memset(base + layout->Distances()[i], 0, static_cast<std::size_t>(layout->Sizes()[i]));
        break;
      case D::TCopyKind::Bytes:
        break;
    }
  }
  if (!layout->HasDeep) return;
  const auto* from = reinterpret_cast<const uint8_t*>(Source);
  const TMetaAttributeList* attributes = Owner()->MetaType()->MetaAttributes();
  for (int k = 0; k < layout->OwningCount; ++k) {
    const int i = layout->Owning()[k];
    if (D::CopyKind(layout->Types()[i]) != D::TCopyKind::Deep) continue;
    TValueUpdaterClass updater = attributes->Items(i)->ValueUpdater();
    const intptr_t distance = layout->Distances()[i];
    updater->Read(base + distance, from + distance, updater);
  }
}

bool TEntityAttributes::SharesLayoutWith(const TEntityAttributes* Other) const {
  // Two entities of the type's current layout (the row's entity and the
  // data context's, most often) copy the record in one pass.
  return Slots() == TSlots::Shared && Distances() == Other->Distances() &&
         Layout()->AllBound && Layout() == Owner()->MetaType()->EntityLayout();
}

void TEntityAttributes::ReadFromParentEntity(bool Fresh) {
  ICachedItemPort* item = Owner()->CachedItem();
  TEntity* parent = item ? item->ParentEntity() : nullptr;
  SYS_ASSERT(parent && parent->MetaType() == Owner()->MetaType());
  TEntityAttributes* source = parent->Attributes();
  if (SharesLayoutWith(source)) {
    CopyValues(source, Fresh);
    return;
  }
  const TMetaAttributeList* attributes = Owner()->MetaType()->MetaAttributes();
  for (int i = 0; i < Count(); ++i)
    attributes->Items(i)->ValueUpdater()->Read(Storage(i), source->Storage(i), attributes->Items(i)->ValueUpdater());
}

void TEntityAttributes::WriteToEntity(TEntity* AEntity) {
  SYS_ASSERT(AEntity && AEntity->MetaType() == Owner()->MetaType());
  TEntityAttributes* target = AEntity->Attributes();
  if (target->SharesLayoutWith(this)) {
    target->CopyValues(this);
    return;
  }
  const TMetaAttributeList* attributes = Owner()->MetaType()->MetaAttributes();
  for (int i = 0; i < Count(); ++i) {
    TValueUpdaterClass updater = attributes->Items(i)->ValueUpdater();
    updater->Write(Storage(i), target->Storage(i), updater);
  }
}

void TEntityAttributes::ReadValue(TMetaAttribute* AMetaAttribute, const void* AValue,
                                  TValueUpdaterClass AValueUpdater) {
  AMetaAttribute->ValueUpdater()->Read(Storage(AMetaAttribute->Index()), AValue, AValueUpdater);
}

void TEntityAttributes::AssignValue(TMetaAttribute* AMetaAttribute, const void* AValue,
                                    TValueUpdaterClass AValueUpdater) {
  GetAttribute(AMetaAttribute->Index())->AssignValue(AValue, AValueUpdater);
}

void TEntityAttributes::AttributeChanging(TMetaAttribute* AMetaAttribute, const void* AValue,
                                          TValueUpdaterClass AValueUpdater) {
  GetAttribute(AMetaAttribute->Index())->Changing(AValue, AValueUpdater);
}

void TEntityAttributes::AttributeChanged(TMetaAttribute* AMetaAttribute) {
  GetAttribute(AMetaAttribute->Index())->Changed();
}

void TEntityAttributes::CheckValueLength(TMetaAttribute* AMetaAttribute, const void* AValue,
                                         TValueUpdaterClass AValueUpdater) {
  Detail::EntityAttributes::CheckLength(ClassType(), AMetaAttribute, AValue, AValueUpdater);
}

// -------------------------------------------------------- TEntityAttribute

void* TEntityAttribute::operator new(std::size_t Size) { return Sys::PoolAllocate(Size); }

void TEntityAttribute::operator delete(void* P) noexcept { Sys::PoolRelease(P); }

TEntityAttribute::TEntityAttribute(TEntityAttributes* AOwner, TMetaAttribute* AMetaAttribute)
    : FEntity(AOwner->Owner()), FOwner(AOwner), FMetaAttribute(AMetaAttribute) {
  const int index = AMetaAttribute->Index();
  if (index < 0 || index >= AOwner->Count()) Detail::EntityAttributes::RaiseIndex(index);
  AOwner->Wrappers()[index] = this;
  (void)FParentAttribute;
}

TEntityAttribute::TEntityAttribute(TEntityAttributes* AOwner, TEntity* AEntity, TMetaAttribute* AMetaAttribute) noexcept
    : FEntity(AEntity), FOwner(AOwner), FMetaAttribute(AMetaAttribute) {}

TEntityAttribute::~TEntityAttribute() {
  Sys::FreeAndNil(FNewValue);
  const int index = FMetaAttribute->Index();
  TEntityAttribute** wrappers = FEntity->WrapperSlots();
  if (wrappers && index >= 0 && index < FOwner->Count() && wrappers[index] == this) wrappers[index] = nullptr;
}

const Sys::String& TEntityAttribute::Name() const { return FMetaAttribute->Name(); }

bool TEntityAttribute::HasValue() const { return FMetaAttribute->ValueUpdater()->GetHasValue(GetStorage()); }

void* TEntityAttribute::GetStorage() const { return FOwner->Storage(FMetaAttribute->Index()); }

int32_t TEntityAttribute::Compare(const TFRValue* AValue) const {
  return CompareValue(AValue->Storage(), AValue->Updater());
}

int32_t TEntityAttribute::CompareValue(const void* AValue, TValueUpdaterClass AValueUpdater) const {
  return FMetaAttribute->ValueUpdater()->Compare(GetStorage(), AValue, AValueUpdater);
}

void TEntityAttribute::FromValue(const TFRValue* AValue) { AssignValue(AValue->Storage(), AValue->Updater()); }

void TEntityAttribute::ToValue(TFRValue* AValue) const {
  FMetaAttribute->ValueUpdater()->Write(GetStorage(), AValue->Storage(), AValue->Updater());
}

namespace {

// The scratch boxes of the typed writes: one per data type and nullability
// on each thread, lent to one write at a time, so that a write makes no box
// of its own. A box that can hold null and whose value may hold something
// (a text, bytes, an object) is emptied when given back, so a lent box
// keeps nothing alive; a box of a plain value keeps its last value, as a
// wrapper's own box did (every write sets the box before it is read). A
// write begun while another is under way (from an event of the first)
// finds the slot empty and makes its own box.
struct TScratchBoxes {
  TFRValue* Slots[DataTypes::Count][2] = {};
  ~TScratchBoxes() {
    for (auto& pair : Slots)
      for (TFRValue* box : pair) Sys::Free(box);
  }
};

thread_local TScratchBoxes GScratchBoxes;

class TLentBox {
 public:
  explicit TLentBox(const TMetaAttribute* Meta) {
    const DataTypeCode code = Meta->DataType();
    const bool nullable = Meta->CanBeNull();
    if (code < DataTypes::Count) {
      FSlot = &GScratchBoxes.Slots[code][nullable ? 1 : 0];
      FBox = std::exchange(*FSlot, nullptr);
    }
    if (!FBox) FBox = TFRValue::CreateValue(code, nullable);
    FPlain = Detail::EntityAttributes::CopyKind(code) == Detail::EntityAttributes::TCopyKind::Bytes &&
             code != DataTypes::Object;
  }
  ~TLentBox() {
    if (FSlot && !*FSlot) {
      if (!FPlain && FBox->Updater()->CanBeNull()) FBox->Clear();
      *FSlot = FBox;
    } else {
      Sys::Free(FBox);
    }
  }
  TLentBox(const TLentBox&) = delete;
  TLentBox& operator=(const TLentBox&) = delete;
  TFRValue* operator->() const { return FBox; }
  TFRValue* Get() const { return FBox; }

 private:
  TFRValue** FSlot = nullptr;
  TFRValue* FBox = nullptr;
  bool FPlain = false;
};

}  // namespace

void TEntityAttribute::Clear() {
  TLentBox box(FMetaAttribute);
  box->Clear();
  FromValue(box.Get());
}

Sys::String TEntityAttribute::ToString() const { return FMetaAttribute->ValueUpdater()->ToString(GetStorage()); }

void TEntityAttribute::ReadValue(const void* AValue, TValueUpdaterClass AValueUpdater) {
  // The storage found in place: every write passes here.
  FMetaAttribute->ValueUpdater()->Read(FOwner->Storage(FMetaAttribute->Index()), AValue, AValueUpdater);
}

void TEntityAttribute::AssignValue(const void* AValue, TValueUpdaterClass AValueUpdater) {
  Changing(AValue, AValueUpdater);
  const ICachedItemPort* item = FEntity->CachedItem();
  if (!item || item->PrimaryKeyHashCode() == -1 || !FMetaAttribute->IsPrimaryKey()) {
    ReadValue(AValue, AValueUpdater);
    Changed();
    return;
  }
  // The key of an entity filed by key is filed anew once written (Changed),
  // which refuses a key that another entity of the cache holds: the
  // attribute then takes its former value and state back and the entity is
  // filed under its former key again, so each entity stays found by its
  // own key.
  std::unique_ptr<TFRValue> former(TFRValue::CreateValue(FMetaAttribute->DataType(), true));
  ToValue(former.get());
  const TEntityAttributeState state = FState;
  ReadValue(AValue, AValueUpdater);
  try {
    Changed();
  } catch (const Sys::EListError&) {
    ReadValue(former->Storage(), former->Updater());
    FState = state;
    FEntity->AttributeChanged(this);
    throw;
  }
}

void TEntityAttribute::Changing(const void* AValue, TValueUpdaterClass AValueUpdater) {
  FEntity->AttributeChanging(this, AValue, AValueUpdater);
}

void TEntityAttribute::Changed() {
  FState = TEntityAttributeState::easModified;
  FEntity->AttributeChanged(this);
}

TFRValue* TEntityAttribute::GetNewValue() {
  if (!FNewValue) FNewValue = TFRValue::CreateValue(FMetaAttribute->DataType(), FMetaAttribute->CanBeNull());
  return FNewValue;
}

void TEntityAttribute::ClearIfNullable() {
  TValueUpdaterClass updater = FMetaAttribute->ValueUpdater();
  if (updater->CanBeNull()) updater->Clear(GetStorage());
}

void TEntityAttribute::CheckValueLength(const void* AValue, TValueUpdaterClass AValueUpdater) {
  Detail::EntityAttributes::CheckLength(ClassType(), FMetaAttribute, AValue, AValueUpdater);
}

// Every typed write sets a scratch box of the attribute's data type in the
// asked kind, then assigns the box through the full path, so the conversion
// into the attribute's own kind happens once, in the attribute's updater.
#define FERRIN_ENTITY_ATTRIBUTE_ACCESSORS(Property, Kind)                                                   \
  KindType<TValueKind::Kind> TEntityAttribute::As##Property() const {                                      \
    return FMetaAttribute->ValueUpdater()->Get<TValueKind::Kind>(GetStorage());                            \
  }                                                                                                        \
  void TEntityAttribute::SetAs##Property(KindParam<TValueKind::Kind> Value) {                             \
    TLentBox box(FMetaAttribute);                                                                          \
    box->Set<TValueKind::Kind>(Value);                                                                     \
    FromValue(box.Get());                                                                                  \
  }                                                                                                        \
  KindRecord<TValueKind::Kind> TEntityAttribute::As##Property##Nullable() const {                          \
    return FMetaAttribute->ValueUpdater()->GetNullable<TValueKind::Kind>(GetStorage());                    \
  }                                                                                                        \
  void TEntityAttribute::SetAs##Property##Nullable(const KindRecord<TValueKind::Kind>& Value) {            \
    TLentBox box(FMetaAttribute);                                                                          \
    box->SetNullable<TValueKind::Kind>(Value);                                                             \
    FromValue(box.Get());                                                                                  \
  }
FERRIN_ENTITY_ATTRIBUTE_KINDS(FERRIN_ENTITY_ATTRIBUTE_ACCESSORS)
#undef FERRIN_ENTITY_ATTRIBUTE_ACCESSORS

Sys::Ref<Sys::IXMLDocument> TEntityAttribute::AsXML() const {
  return FMetaAttribute->ValueUpdater()->Get<TValueKind::XML>(GetStorage());
}

void TEntityAttribute::SetAsXML(const Sys::Ref<Sys::IXMLDocument>& Value) {
  TLentBox box(FMetaAttribute);
  box->Set<TValueKind::XML>(Value);
  FromValue(box.Get());
}

Sys::Variant TEntityAttribute::AsVariant() const { return FMetaAttribute->ValueUpdater()->GetVariant(GetStorage()); }

void TEntityAttribute::SetAsVariant(const Sys::Variant& Value) {
  TLentBox box(FMetaAttribute);
  box->SetAsVariant(Value);
  FromValue(box.Get());
}

}  // namespace Ferrin
