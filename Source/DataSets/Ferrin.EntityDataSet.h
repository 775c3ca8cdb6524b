// The entity data set: the road by which entities and mapped plain objects
// reach data-aware controls. TEntityDataSet shows the elements of a
// collection a context query returned (SourceCollection), or one entity or
// mapped object (SourceEntity, SourceObject), as the records of a virtual
// data set: one field per attribute of the source's meta type, one record
// per element. It keeps no values: reading a record reads the element's
// attributes or mapped members, setting a field writes the value back into
// the element, and posting, deleting and cancelling go to the data context
// (attach, save, delete, cancel) and to the source collection, as the two
// options and the OnPost and OnDelete events decide.
//
// Its record store, TEntityData, lays the fields out from the meta type
// (the field table, EntityFieldLayout) and shares the elements' large
// objects instead of copying them: a blob, memo or XML slot of a record
// buffer holds the element's own blob object, which the buffer never owns.
// Heap strings (codes 2 and 4) are the buffer's own and released with it.
//
// Beside them: TXMLField (the field class of XML values, field type 101),
// TEntityFieldTypeMap (store code 41 <-> field type 101), the data set's
// service and options. The sources: the component here (.cpp), the field
// table, the XML field and the options in .Fields.cpp, the value transfer
// between record buffers and elements in .Values.cpp. Assertions name the
// source "Ferrin.EntityDataSet".
#pragma once

#include <cstdint>

#include "Data.DB.Fields.h"
#include "Ferrin.Common.DataSet.h"
#include "Ferrin.Types.h"
#include "Sys.Classes.h"
#include "Sys.Variants.h"

namespace Sys {
class IXMLDocument;
}  // namespace Sys

namespace Ferrin {

class TMetaAttribute;
class TMetaType;
class TDataContext;
class TCustomEntityDataSet;

namespace EntityDataSetMsg {
inline constexpr const char16_t* SNoSource = u"None of source collection, source entity or source object is specified";
inline constexpr const char16_t* SNotEnumerable = u"The source collection must support the IEntityEnumerable interface";
inline constexpr const char16_t* SNotEntity = u"Source object is of type %s and is not a TEntity descendant";
inline constexpr const char16_t* SUnsupportedDataType = u"Unsupported data type for the %s field: %s";
inline constexpr const char16_t* SCannotAssign = u"Can not assign %s to %s";
inline constexpr const char16_t* SCannotCast = u"Cannot cast %s to %s";
inline constexpr const char16_t* SExpressionReadOnly = u"An expression field is always read-only\r\n\r\nField: %s";
inline constexpr const char16_t* SNoMetaEntity = u"Can not find meta entity information for the %s class";
inline constexpr const char16_t* SNoContext =
    u"The data set has no data context: set Context, or use a source that belongs to one";
inline constexpr const char16_t* SNotNotifiable = u"Collection is not Notifiable";
}  // namespace EntityDataSetMsg

// ------------------------------------------------------------ field table

// The store code of XML values, added to the record store's codes; its
// slot is a blob reference like codes 31 to 33.
inline constexpr StoreDataType sdtXml = 41;

// How one attribute is laid out as a field: the store code and the
// declared length (0 for codes without one). An unspecified length counts
// as 20; text of 256 characters or more goes to the string heap, and text
// of 65,535 or more is held at 65,534 (wide: 65,533).
struct TEntityFieldLayout {
  StoreDataType DataType = sdtUnknown;
  uint16_t Length = 0;
};
// The layout of a data type with length Length; sdtUnknown for a data type
// without a row (0 Unknown, 29 Variant and above).
TEntityFieldLayout EntityFieldLayout(DataTypeCode DataType, int32_t Length);
// Fills Desc (name, code, length, and the size StoreClass gives) for
// Attribute; a data type without a row raises EEntityComponentException
// "Unsupported data type for the %s field: %s" with Raiser's class header.
void DescribeEntityField(TFieldDesc* Desc, TMetaAttribute* Attribute, TDataClass StoreClass, Sys::TClass Raiser);

// ---------------------------------------------------------- value transfer

// The two directions between an element (an entity or a mapped plain
// object) and the values a record buffer holds. Large objects (Memo,
// AnsiMemo, WideMemo, Blob, Xml) travel as the element's own blob object:
// a by-reference Variant carrying the TBlob (Null when the element holds
// none or a null one), never a copy.
namespace EntityValues {

// The nullable-string and nullable-bytes flags of the context's options
// (both False without a context): the boxes that carry plain members.
struct TBoxOptions {
  bool AllowNullableString = false;
  bool AllowNullableBytes = false;
};
TBoxOptions BoxOptionsOf(TDataContext* Context);

bool IsLobDataType(DataTypeCode DataType) noexcept;
// The blob object a by-reference Variant carries; nil for Null or Empty.
TBlob* BlobOfVariant(const Sys::Variant& Value);

// The value of Attribute of Obj: for an entity through the attribute's
// storage and updater, for a plain object through its mapped member
// (EEntityComponentException "Can not find meta entity information for
// the %s class" when the class is not mapped). Null for a null value.
Sys::Variant Read(Sys::TObject* Obj, TMetaAttribute* Attribute, const TBoxOptions& Options, Sys::TClass Raiser);
// Writes Value (Null clears) into attribute AttributeIndex of Obj's own
// meta type, through the attribute's checks ("Value is too long"), or into
// the plain object's mapped member of that position.
void Write(Sys::TObject* Obj, int AttributeIndex, const Sys::Variant& Value, const TBoxOptions& Options,
           Sys::TClass Raiser);
// The blob object of a large-object attribute of Obj; Create attaches a
// new empty one when the element holds none (nil otherwise). The element
// keeps owning it.
TBlob* LobOf(Sys::TObject* Obj, TMetaAttribute* Attribute, bool Create, Sys::TClass Raiser);
// The plain object's class must be mapped; its meta type.
TMetaType* ObjectMetaType(Sys::TObject* Obj, Sys::TClass Raiser);

}  // namespace EntityValues

// ------------------------------------------------------------- XML field

// A blob field of the field type 101, whose value is XML text.
class TXMLField : public Data::TBlobField {
  SYS_CLASS_FACTORY(TXMLField, Data::TBlobField)
 public:
  TXMLField();
  // Always 101, whatever is passed.
  void SetFieldType(Data::TFieldType Value) override;
  // Writing any blob type sets ftBlob as the blob kind and 101 again.
  void SetBlobType(Data::TFieldType Value) override;
  // Nil for a null field; else a new document holding the field's text.
  Sys::Ref<Sys::IXMLDocument> AsXML() const;
  // Nil clears the field; a document stores its XML text.
  void SetAsXML(const Sys::Ref<Sys::IXMLDocument>& Value);

 protected:
  // "(Xml)" for a null field, "(XML)" otherwise.
  Sys::String GetClassDesc() const override;
  Data::TFieldType GetBlobType() const override { return Data::TFieldType::ftBlob; }
  // The string value.
  Sys::Variant GetAsVariant() const override;
};

// Store code 41 <-> field type 101; every other code as TFieldTypeMap.
class TEntityFieldTypeMap : public TFieldTypeMap {
 public:
  Data::TFieldType GetFieldType(StoreDataType DataType) const override;
  int32_t GetDataType(Data::TFieldType FieldType, StoreDataType SubDataType) const override;
  static const TEntityFieldTypeMap* Instance();
};

// ---------------------------------------------------------------- options

class TEntityDataSetOptions : public Sys::TPersistent {
  SYS_CLASS(TEntityDataSetOptions, Sys::TPersistent)
 public:
  explicit TEntityDataSetOptions(TCustomEntityDataSet* AOwner) : FOwner(AOwner) {}

  TCustomEntityDataSet* Owner() const noexcept { return FOwner; }
  // True: each posted change is saved to the database at once; False: it
  // stays in the context until the application submits it.
  bool SaveOnPost() const noexcept { return FSaveOnPost; }
  void SetSaveOnPost(bool Value) noexcept { FSaveOnPost = Value; }
  // True: a field is written into the element when it changes; False: the
  // post writes the fields changed in the edit or insert.
  bool SyncFieldValues() const noexcept { return FSyncFieldValues; }
  void SetSyncFieldValues(bool Value) noexcept { FSyncFieldValues = Value; }

 protected:
  // Copies both options into another TEntityDataSetOptions; any other
  // destination is the platform's assignment error.
  void AssignTo(Sys::TPersistent* Dest) override;

 private:
  TCustomEntityDataSet* FOwner;
  bool FSaveOnPost = true;
  bool FSyncFieldValues = true;
};

// The unit's start-up: TXMLField joins the class registry (unless a class
// of that name is there already); the shut-down takes it out again.
void InitEntityDataSetUnit();
void FinalizeEntityDataSetUnit() noexcept;

}  // namespace Ferrin
