// Entity attributes: how an entity reaches the values of its attributes.
//
// Every entity keeps one storage block per meta attribute of its meta type.
// TEntityAttributes is the entity's table of those blocks (pointers only: the
// blocks lie in a record buffer owned by the entity, or in fields of a typed
// entity class that binds them) and of the lazily made wrappers, one per
// attribute. TEntityAttribute is the wrapper of one attribute: typed reads
// go straight to the block through the meta attribute's value updater; every
// write goes through one assignment path:
//   1. Changing: the entity's AttributeChanging (an attached entity's cached
//      item enters edit state, then the value's length is checked);
//   2. ReadValue: the updater stores the value, converting it;
//   3. Changed: the attribute becomes modified and the entity's
//      AttributeChanged runs (a changed key re-files the entity).
// A failure in step 1 or 2 leaves the block and the attribute state as they
// were.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Ferrin.Types.h"
#include "Ferrin.ValueUpdater.h"
#include "Sys.Object.h"
#include "Sys.TypeInfo.h"

namespace Ferrin {

class TEntity;
class TEntityAttribute;
class TFRValue;
class TMetaAttribute;
class TMetaType;

namespace EntityAttributesMsg {
inline constexpr const char16_t* SValueTooLong = u"Value is too long";
inline constexpr const char16_t* SStorageNotBound = u"The storage of the %s attribute is not bound";
// A member bound as an attribute's storage that cannot hold it: the entity
// class, the attribute (Type.Name), the member's type and size, then the
// storage's data type, null style (not null, nullable, empty as null), size
// and the type of member that holds it.
inline constexpr const char16_t* SMemberCannotHoldStorage =
    u"A member cannot hold the storage of the attribute it is bound to\r\nClass: %s\r\nAttribute: %s.%s\r\n"
    u"Member: %s, size %d\r\nStorage: %s, %s, size %d, held by a member of type %s";
inline constexpr const char16_t* SUnknownMemberType = u"a type without identity";
inline constexpr const char16_t* SStorageNotNull = u"not null";
inline constexpr const char16_t* SStorageNullable = u"nullable";
inline constexpr const char16_t* SStorageEmptyAsNull = u"empty as null";
}  // namespace EntityAttributesMsg

// Releases what a storage block of data type ADataType holds (texts, byte
// arrays, large objects, Variants, interfaces) and leaves its value empty (a
// nullable block keeps its has-value flag). Blocks of other codes hold
// nothing owned (an Object block only refers to its object) and are left
// alone. For record buffers about to be freed.
void FinalizeStorage(DataTypeCode ADataType, void* AStorage) noexcept;

// ------------------------------------------------------- TEntityAttributes

// The per-entity table: one storage and one wrapper slot per meta attribute
// of the owner's meta type, indexed by the attribute's Index. The wrappers
// are owned; the storages are not. A storage is kept as its distance from
// the table (0: unbound), so that a table whose values follow it in its
// block, the same for every entity of a meta type, shares one array of
// distances with them (the meta type's entity layout) and keeps no slot of
// its own; a table whose owner binds storages of its own (fields of a typed
// entity class) keeps its slots right after it. The table is made by Create
// and ended by delete, or built in a block its owner provides (CreateIn).
// The wrapper slots lie in the owner's links record, made with the first
// wrapper (most loaded rows are only read and never make one).
class TEntityAttributes : public Sys::TObject {
  SYS_CLASS(TEntityAttributes, Sys::TObject)
  friend class TEntityAttribute;

 public:
  // As many empty slots and unbound storages as the owner's meta type has
  // attributes. With OwnValues the block holds a zeroed record buffer of the
  // meta type's DataSize after the table instead, each attribute bound to
  // its DataOffset in it: one allocation for the table and the values of a
  // buffer-owning entity. Two words before the table in its block keep the
  // owner's address and a word of the owner's (an entity keeps its links
  // record's address there).
  static TEntityAttributes* Create(TEntity* AOwner, bool OwnValues = false);
  // The same table built in Place, BlockSize(AMetaType, OwnValues) bytes
  // aligned to 8 right after its owner in the owner's own allocation (an
  // entity made with its table, which finds its owner at that distance
  // instead of keeping its address); it is ended by its destructor, not by
  // delete.
  static TEntityAttributes* CreateIn(void* Place, TEntity* AOwner, bool OwnValues);
  // CreateIn with OwnValues, the record a copy of ValuesOf's (each text one
  // reference more) instead of zero; ValuesOf has the layout CopyLayout
  // gave for the owner's meta type.
  static TEntityAttributes* CopyIn(void* Place, TEntity* AOwner, const TEntityAttributes* ValuesOf);
  // The layout of AMetaType's tables with their values when such a table
  // can start as a copy of another's (every attribute in the record, each
  // value bytes or a counted text: copying cannot fail); nil otherwise.
  // Asked once for many copies: a table qualifies by HasLayout.
  static const void* CopyLayout(TMetaType* AMetaType);
  bool HasLayout(const void* ALayout) const noexcept {
    return Slots() == TSlots::Shared && static_cast<const void*>(Head()) == ALayout;
  }
  // How far before a table built by CreateIn its owner lies: the entity's
  // size, which its unit checks.
  static constexpr std::size_t OwnerDistance = 32;
  static std::size_t BlockSize(TMetaType* AMetaType, bool OwnValues);
  // Frees the wrappers; the storages are not touched.
  ~TEntityAttributes() override;
  TEntityAttributes(const TEntityAttributes&) = delete;
  TEntityAttributes& operator=(const TEntityAttributes&) = delete;
  // The block Create allocated, slots included.
  static void operator delete(void* P) noexcept;

  TEntity* Owner() const noexcept {
    if (FDistances & InBlockBit)
      return reinterpret_cast<TEntity*>(const_cast<char*>(reinterpret_cast<const char*>(this)) - OwnerDistance);
    return *(reinterpret_cast<TEntity* const*>(this) - 2);
  }
  // The number of slots, fixed at creation.
  int Count() const noexcept { return Head()->Count; }
  TEntityAttribute* Items(int Index) { return GetAttribute(Index); }
  // The wrapper in slot Index, made on first request (the same object
  // afterwards). An index outside the slots raises the list index error.
  TEntityAttribute* GetAttribute(int Index);
  // Frees every wrapper; the slots stay, empty, so a later request makes a
  // new wrapper.
  void FreeAttributes() noexcept;
  // Every wrapper made so far returns to easNormal, the state a wrapper
  // starts in (the attributes without one need none made).
  void ResetStates() noexcept;

  // AStorage, a member of AMemberSize bytes whose type identity is
  // AMemberType (nil for a type without one), becomes the storage of
  // AMetaAttribute; answers its index. A member that cannot hold the
  // storage (TEntity::BindAttributeStorage says which can) is refused with
  // EEntityException, raised by the owner's class, before anything changes.
  // A table sharing its meta type's layout takes a copy of it first.
  int BindStorage(void* AStorage, Sys::PTypeInfo AMemberType, std::size_t AMemberSize,
                  TMetaAttribute* AMetaAttribute);
  // AMetaAttribute's storage becomes unbound; answers its index.
  int UnbindStorage(TMetaAttribute* AMetaAttribute);
  // The storage bound at Index; an unbound one fails an assertion (an
  // entity class that forgot to bind a field).
  void* Storage(int Index) const {
    if (static_cast<unsigned>(Index) >= static_cast<unsigned>(Count())) RaiseIndex(Index);
    const intptr_t distance = Distances()[Index];
    if (distance == 0) RaiseNotBound(Index);
    return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(this) + static_cast<uintptr_t>(distance));
  }

  // Buffer becomes the owner meta type's DataSize long (new bytes zero) and
  // every attribute is bound to Buffer + its DataOffset.
  void AllocateValues(Sys::TBytes& Buffer);
  // Releases what every attribute's block in Buffer holds (FinalizeStorage),
  // before Buffer is freed.
  void FinalizeValues(Sys::TBytes& Buffer) noexcept;
  // Releases what the record buffer after the table holds (made by Create
  // with OwnValues; nothing without one).
  void FinalizeValues() noexcept;
  // Every attribute whose updater can hold null becomes null.
  void ClearNullableValues();
  // Each storage receives the value of the same attribute of the entity of
  // the owner's parent cached item (same meta type; an assertion otherwise).
  // Fresh: the storages hold nothing yet (a new entity's), so nothing is
  // released first.
  void ReadFromParentEntity(bool Fresh = false);
  // Each storage is written into the same attribute's storage of AEntity
  // (same meta type; an assertion otherwise).
  void WriteToEntity(TEntity* AEntity);

  // The attribute's updater reads AValue (a block of AValueUpdater) into
  // the attribute's storage; no notification.
  void ReadValue(TMetaAttribute* AMetaAttribute, const void* AValue, TValueUpdaterClass AValueUpdater);
  // The full assignment path: AttributeChanging, ReadValue, AttributeChanged.
  void AssignValue(TMetaAttribute* AMetaAttribute, const void* AValue, TValueUpdaterClass AValueUpdater);
  // The wrapper's Changing and Changed (the wrapper made when absent).
  void AttributeChanging(TMetaAttribute* AMetaAttribute, const void* AValue, TValueUpdaterClass AValueUpdater);
  void AttributeChanged(TMetaAttribute* AMetaAttribute);

  // Raises "Value is too long" (EValueException, this class) when the
  // attribute has a length and AValue's length, as AValueUpdater gives it,
  // is greater; an attribute or a value without a length passes.
  virtual void CheckValueLength(TMetaAttribute* AMetaAttribute, const void* AValue,
                                TValueUpdaterClass AValueUpdater);

 private:
  // The distances and data types of the attributes of a table whose values
  // follow it (see the opening comment); defined in the source.
  struct TLayout;
  // Where the distances are: slots after the table, the meta type's
  // layout, or a copy of it that this table owns (a storage bound over it).
  enum class TSlots : uint8_t { Own, Shared, Copied };
  // What lies right before the distances, in each of the three places: so
  // a table, made twice per loaded row, keeps neither in itself.
  struct alignas(intptr_t) THead {
    int32_t Count;
    TSlots Slots;
  };
  static_assert(sizeof(THead) == sizeof(intptr_t), "the distances after a head stay aligned");
  const THead* Head() const noexcept { return reinterpret_cast<const THead*>(Distances()) - 1; }
  TSlots Slots() const noexcept { return Head()->Slots; }
  intptr_t* Distances() const noexcept { return reinterpret_cast<intptr_t*>(FDistances & ~InBlockBit); }
  void SetDistances(intptr_t* P) noexcept { FDistances = reinterpret_cast<uintptr_t>(P) | (FDistances & InBlockBit); }
  TEntityAttributes(bool InBlock, int ACount);
  TEntityAttributes(bool InBlock, const TLayout* ALayout);
  TEntityAttributes(bool InBlock, const TEntityAttributes* ValuesOf);
  static TEntityAttributes* Build(void* Place, TEntity* AOwner, bool OwnValues, bool InBlock);
  static const TLayout* LayoutOf(TMetaType* AMetaType);
  const TLayout* Layout() const noexcept;
  // The values of Source, a table sharing this one's layout, replace this
  // table's.
  void CopyValues(const TEntityAttributes* Source, bool Fresh = false);
  bool SharesLayoutWith(const TEntityAttributes* Other) const;
  [[noreturn]] static void RaiseIndex(int Index);
  // The slot of AMetaAttribute keeps AStorage (nil: unbound), unchecked:
  // the record buffer's own blocks and the checked binding come here.
  int SetStorage(void* AStorage, TMetaAttribute* AMetaAttribute);
  // The wrapper of slot Index made (GetAttribute's first request).
  [[gnu::noinline]] TEntityAttribute* MakeAttribute(int Index);
  [[noreturn]] void RaiseNotBound(int Index) const;
  // The wrapper slots, in the owner's links record made with the first
  // wrapper: a loaded row that is only read never has any.
  TEntityAttribute** Wrappers();
  // The record buffer right after the table.
  uint8_t* Values() const noexcept {
    return const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(this)) + sizeof(TEntityAttributes);
  }
  // Binds every attribute to Data + its DataOffset; releases what the
  // blocks of a record of Size bytes at Data hold.
  void BindBlock(uint8_t* Data);
  void FinalizeBlock(uint8_t* Data, int32_t Size) noexcept;

  // The address of one distance from the table per attribute, after their
  // THead (8-byte aligned), with InBlockBit in its low bit for a table
  // built by CreateIn: a table, made twice per loaded row, keeps no
  // owner's address.
  static constexpr uintptr_t InBlockBit = 1;
  uintptr_t FDistances = 0;
};

// The typed accessors of an attribute that have a nullable form: the
// property's name and the value kind it reads and writes. A file that
// expands the list defines X(Property, Kind).
#define FERRIN_ENTITY_ATTRIBUTE_KINDS(X)                                                                   \
  X(Boolean, Boolean) X(ShortInt, ShortInt) X(SmallInt, SmallInt) X(Integer, Integer) X(Int64, Int64)    \
  X(Byte, Byte) X(Word, Word) X(LongWord, LongWord) X(UInt64, UInt64) X(Single, Single) X(Double, Double) \
  X(Extended, Extended) X(Currency, Currency) X(Bcd, BCD) X(Date, Date) X(Time, Time)                    \
  X(DateTime, DateTime) X(TimeStamp, TimeStamp) X(String, String) X(AnsiString, AnsiString)              \
  X(WideString, WideString) X(Bytes, Bytes) X(GUID, GUID)

// -------------------------------------------------------- TEntityAttribute

// One attribute of one entity. Made by the table (GetAttribute), it puts
// itself into its slot and stays there until the table frees it.
class TEntityAttribute : public Sys::TObject {
  SYS_CLASS(TEntityAttribute, Sys::TObject)
 public:
  // Takes the slot of AMetaAttribute in AOwner; state easNormal.
  TEntityAttribute(TEntityAttributes* AOwner, TMetaAttribute* AMetaAttribute);
  // Frees the scratch value and leaves the slot.
  ~TEntityAttribute() override;
  TEntityAttribute(const TEntityAttribute&) = delete;
  TEntityAttribute& operator=(const TEntityAttribute&) = delete;
  // From the small-block pool: an entity's wrappers are made one by one
  // and freed with it.
  static void* operator new(std::size_t Size);
  static void operator delete(void* P) noexcept;

  // The data type of the class: 0 here.
  static DataTypeCode DataType() noexcept { return DataTypes::Unknown; }

  const Sys::String& Name() const;
  TMetaAttribute* MetaAttribute() const noexcept { return FMetaAttribute; }
  bool IsModified() const noexcept { return FState == TEntityAttributeState::easModified; }
  bool HasValue() const;
  bool IsNull() const { return !HasValue(); }
  void* GetStorage() const;
  // Set by the cached item when its changes are stored or cancelled.
  void SetState(TEntityAttributeState Value) noexcept { FState = Value; }

  // Null sorts last: both null 0, only the attribute 1, only AValue -1;
  // else the updater's comparison.
  int32_t Compare(const TFRValue* AValue) const;
  int32_t CompareValue(const void* AValue, TValueUpdaterClass AValueUpdater) const;
  // AssignValue with the box's block and updater.
  void FromValue(const TFRValue* AValue);
  // The box receives the attribute's value, converted to its kind.
  void ToValue(TFRValue* AValue) const;
  // Assigns null through the full path; an attribute that cannot be null
  // raises "Value cannot be set to Null".
  void Clear();
  // The updater's text of the value; "NULL" for null.
  Sys::String ToString() const;

  // The updater reads AValue into the storage; no notification.
  void ReadValue(const void* AValue, TValueUpdaterClass AValueUpdater);
  // Changing, ReadValue, Changed.
  void AssignValue(const void* AValue, TValueUpdaterClass AValueUpdater);
  // The entity's AttributeChanging for this attribute.
  void Changing(const void* AValue, TValueUpdaterClass AValueUpdater);
  // The state becomes easModified, then the entity's AttributeChanged.
  void Changed();
  // A box of the attribute's data type and nullability, made on first use
  // and kept with the wrapper (the typed writes borrow a box of the thread).
  TFRValue* GetNewValue();
  // Clears the storage when its updater can hold null.
  void ClearIfNullable();

  // The length rule of TEntityAttributes::CheckValueLength, raised with
  // this class.
  virtual void CheckValueLength(const void* AValue, TValueUpdaterClass AValueUpdater);
  // Whether CheckValueLength checks nothing but the attribute's length, so
  // that an attribute without one need not ask it (every change asks). A
  // descendant that checks more answers false.
  virtual bool ChecksLengthOnly() const noexcept { return true; }

  // ---- typed accessors ----
  //
  // AsK reads through the updater's GetK (a null value raises "Cannot
  // convert Null to %s value", except the texts and bytes of an
  // empty-as-null attribute, which read empty); SetAsK sets the scratch
  // box's AsK and assigns it with FromValue. AsKNullable reads the null
  // record for a null value; a null record written clears the attribute.
#define FERRIN_ENTITY_ATTRIBUTE_ACCESSORS(Property, Kind)                     \
  KindType<TValueKind::Kind> As##Property() const;                            \
  void SetAs##Property(KindParam<TValueKind::Kind> Value);                    \
  KindRecord<TValueKind::Kind> As##Property##Nullable() const;                \
  void SetAs##Property##Nullable(const KindRecord<TValueKind::Kind>& Value);
  FERRIN_ENTITY_ATTRIBUTE_KINDS(FERRIN_ENTITY_ATTRIBUTE_ACCESSORS)
#undef FERRIN_ENTITY_ATTRIBUTE_ACCESSORS

  Sys::Ref<Sys::IXMLDocument> AsXML() const;
  void SetAsXML(const Sys::Ref<Sys::IXMLDocument>& Value);
  // Null for a null value; Null or Empty written clears the attribute.
  Sys::Variant AsVariant() const;
  void SetAsVariant(const Sys::Variant& Value);

 private:
  friend class TEntityAttributes;
  // The table's making of a wrapper, which files it in its slot itself.
  TEntityAttribute(TEntityAttributes* AOwner, TEntity* AEntity, TMetaAttribute* AMetaAttribute) noexcept;

  TEntity* FEntity;
  TEntityAttributes* FOwner;
  TMetaAttribute* FMetaAttribute;
  TEntityAttributeState FState = TEntityAttributeState::easNormal;
  TFRValue* FNewValue = nullptr;
  TEntityAttribute* FParentAttribute = nullptr;
};

}  // namespace Ferrin
