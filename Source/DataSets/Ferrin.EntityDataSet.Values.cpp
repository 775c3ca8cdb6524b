// The value transfer of the entity data set on the elements' side: reading
// an attribute of an entity (through its storage and updater) or of a
// mapped plain object (through its member, by RTTI) into the Variant a
// record buffer takes, writing a field's Variant back, and reaching the
// element's own blob object of a large-object attribute, which record
// buffers share instead of copying.
#include <algorithm>
#include <utility>

#include "Ferrin.Context.h"
#include "Ferrin.EntityAttributes.h"
#include "Ferrin.Entity.h"
#include "Ferrin.EntityDataSet.h"
#include "Ferrin.Errors.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.MetaEntity.h"
#include "Ferrin.RttiUtils.h"
#include "Ferrin.ValueUpdater.Lob.h"
#include "Ferrin.Values.h"
#include "Sys.Value.h"

namespace Ferrin {

namespace Detail::EntityValueTransfer {

// The value field of the nullable records that plain members may be.
inline constexpr const char16_t* SNullableValueField = u"FValue";

using Detail::ValueUpdater::TRecordCell;

// The blob object of the value record R in an entity's storage block;
// Create attaches an empty one to a record that holds none.
template <class R>
TFRLob* LobInBlock(void* Storage, bool Create) {
  R record = TRecordCell<R>::Load(Storage);
  if (!Create) return record.FindLob();  // the block still holds it
  if (TFRLob* lob = record.FindLob()) return lob;
  TFRLob* lob = record.EnsureLob();
  TRecordCell<R>::Store(Storage, record);
  return lob;
}

TFRLob* EntityLob(TEntity* Entity, TMetaAttribute* Attribute, bool Create) {
  void* storage = Entity->Attributes()->Storage(Attribute->Index());
  switch (Attribute->DataType()) {
    case DataTypes::Memo: return LobInBlock<TMemoData>(storage, Create);
    case DataTypes::AnsiMemo: return LobInBlock<TAnsiMemoData>(storage, Create);
    case DataTypes::WideMemo: return LobInBlock<TWideMemoData>(storage, Create);
    case DataTypes::Blob: return LobInBlock<TBlobData>(storage, Create);
    case DataTypes::Xml: return LobInBlock<TXMLData>(storage, Create);
    default: return nullptr;
  }
}

// Runs F with the value record a member value holds, when it holds one of
// the five large-object records; False when it holds none of them.
template <class F>
bool WithLobRecord(Sys::TValue& Value, F&& Do) {
  void* raw = Value.GetReferenceToRawData();
  if (Value.IsType<TBlobData>()) return Do(*static_cast<TBlobData*>(raw)), true;
  if (Value.IsType<TMemoData>()) return Do(*static_cast<TMemoData*>(raw)), true;
  if (Value.IsType<TAnsiMemoData>()) return Do(*static_cast<TAnsiMemoData*>(raw)), true;
  if (Value.IsType<TWideMemoData>()) return Do(*static_cast<TWideMemoData*>(raw)), true;
  if (Value.IsType<TXMLData>()) return Do(*static_cast<TXMLData*>(raw)), true;
  return false;
}

TMetaEntity* RequireMetaEntity(Sys::TObject* Obj, Sys::TClass Raiser) {
  TMetaEntity* metaEntity = ObjectMetaEntityManager() ? ObjectMetaEntityManager()->GetMetaEntity(Obj->ClassType())
                                                      : nullptr;
  if (!metaEntity)
    throw CreateFmt<EEntityComponentException>(Raiser, EntityDataSetMsg::SNoMetaEntity, Obj->ClassName());
  return metaEntity;
}

// The column of a plain object's member for Attribute (an attribute of the
// object's own meta type or of one it derives from).
TColumnProperties* RequireColumn(TMetaEntity* MetaEntity, TMetaAttribute* Attribute, Sys::TClass Raiser) {
  TColumnProperties* column = MetaEntity->FindColumn(Attribute);
  if (!column)
    throw CreateFmt<EEntityComponentException>(Raiser, EntityDataSetMsg::SNoMetaEntity,
                                               MetaEntity->EntityClass()->ClassName());
  return column;
}

Sys::TValue MemberValue(Sys::TObject* Obj, const TColumnProperties* Column) {
  return TRttiUtils::GetInstanceMemberValue(Obj, Column->RttiMember(), Column->IsNullable(), SNullableValueField);
}

void SetMemberValue(Sys::TObject* Obj, const TColumnProperties* Column, const Sys::TValue& Value) {
  TRttiUtils::SetInstanceMemberValue(Obj, Column->RttiMember(), Value, Column->IsNullable(), SNullableValueField);
}

// Frees the box at the end of the scope.
struct TBox {
  TFRValue* Value;
  ~TBox() { Value->Free(); }
  TFRValue* operator->() const noexcept { return Value; }
};

}  // namespace Detail::EntityValueTransfer

namespace EntityValues {

namespace EVT = Detail::EntityValueTransfer;

TBoxOptions BoxOptionsOf(TDataContext* Context) {
  if (!Context) return {};
  return {Context->Options()->AllowNullableString(), Context->Options()->AllowNullableBytes()};
}

bool IsLobDataType(DataTypeCode DataType) noexcept {
  return DataType == DataTypes::Memo || DataType == DataTypes::AnsiMemo || DataType == DataTypes::WideMemo ||
         DataType == DataTypes::Blob || DataType == DataTypes::Xml;
}

TBlob* BlobOfVariant(const Sys::Variant& Value) {
  if (Sys::VarIsNull(Value) || Sys::VarIsEmpty(Value)) return nullptr;
  return static_cast<TBlob*>(Value.AsPointer());
}

TMetaType* ObjectMetaType(Sys::TObject* Obj, Sys::TClass Raiser) {
  return EVT::RequireMetaEntity(Obj, Raiser)->MetaType();
}

TBlob* LobOf(Sys::TObject* Obj, TMetaAttribute* Attribute, bool Create, Sys::TClass Raiser) {
  if (auto* entity = dynamic_cast<TEntity*>(Obj)) return EVT::EntityLob(entity, Attribute, Create);
  TColumnProperties* column = EVT::RequireColumn(EVT::RequireMetaEntity(Obj, Raiser), Attribute, Raiser);
  Sys::TValue member = EVT::MemberValue(Obj, column);
  TBlob* lob = nullptr;
  bool attached = false;
  EVT::WithLobRecord(member, [&](auto& Record) {
    lob = Record.FindLob();
    if (!lob && Create) {
      lob = Record.EnsureLob();
      attached = true;
    }
  });
  // The member takes the record back with the new object, which it then
  // keeps alive.
  if (attached) EVT::SetMemberValue(Obj, column, member);
  return lob;
}

Sys::Variant Read(Sys::TObject* Obj, TMetaAttribute* Attribute, const TBoxOptions& Options, Sys::TClass Raiser) {
  const bool isLob = IsLobDataType(Attribute->DataType());
  if (auto* entity = dynamic_cast<TEntity*>(Obj)) {
    const void* storage = entity->Attributes()->Storage(Attribute->Index());
    TValueUpdaterClass updater = Attribute->ValueUpdater();
    if (!updater->GetHasValue(storage)) return Sys::Variant::Null();
    if (isLob) return Sys::Variant::FromPointer(EVT::EntityLob(entity, Attribute, false));
    return updater->GetVariant(storage);
  }
  TColumnProperties* column = EVT::RequireColumn(EVT::RequireMetaEntity(Obj, Raiser), Attribute, Raiser);
  Sys::TValue member = EVT::MemberValue(Obj, column);
  if (isLob) {
    TBlob* lob = nullptr;
    EVT::WithLobRecord(member, [&](auto& Record) { lob = Record.FindLob(); });
    if (!lob || lob->IsNull()) return Sys::Variant::Null();
    return Sys::Variant::FromPointer(lob);
  }
  EVT::TBox box{TFRValue::CreateValue(Attribute->DataType(), true, Options.AllowNullableString,
                                      Options.AllowNullableBytes)};
  box->ReadFromProperty(member);
  return box->HasValue() ? box->AsVariant() : Sys::Variant::Null();
}

void Write(Sys::TObject* Obj, int AttributeIndex, const Sys::Variant& Value, const TBoxOptions& Options,
           Sys::TClass Raiser) {
  const bool isNull = Sys::VarIsNull(Value) || Sys::VarIsEmpty(Value);
  if (auto* entity = dynamic_cast<TEntity*>(Obj)) {
    TMetaAttribute* attribute = entity->MetaType()->MetaAttributes()->Items(AttributeIndex);
    TEntityAttribute* target = entity->Attributes()->GetAttribute(attribute->Index());
    if (isNull)
      target->Clear();
    else
      target->SetAsVariant(Value);
    return;
  }
  TMetaEntity* metaEntity = EVT::RequireMetaEntity(Obj, Raiser);
  TMetaAttribute* attribute = metaEntity->MetaType()->MetaAttributes()->Items(AttributeIndex);
  TColumnProperties* column = EVT::RequireColumn(metaEntity, attribute, Raiser);
  Sys::TValue member = EVT::MemberValue(Obj, column);
  EVT::TBox box{TFRValue::CreateValue(attribute->DataType(), column->CanBeNull() || column->IsNullable(),
                                      Options.AllowNullableString, Options.AllowNullableBytes)};
  if (isNull)
    box->Clear();
  else
    box->SetAsVariant(Value);
  box->WriteToProperty(member, column->PropertyTypeInfo());
  EVT::SetMemberValue(Obj, column, member);
}

TTypedRead TypedReadOf(DataTypeCode DataType, StoreDataType FieldType) noexcept {
  if (DataType == DataTypes::Integer && FieldType == sdtInteger) return TTypedRead::trInteger;
  if (DataType == DataTypes::Int64 && FieldType == sdtInt64) return TTypedRead::trInt64;
  if (DataType == DataTypes::Double && FieldType == sdtFloat) return TTypedRead::trDouble;
  if (DataType == DataTypes::String && FieldType == sdtString) return TTypedRead::trText;
  return TTypedRead::trNone;
}

}  // namespace EntityValues

// ------------------------------------------------------------ typed reads

bool TEntityData::ReadTyped(const TFieldDesc* Field, EntityValues::TTypedRead Read, TEntity* Entity,
                            TMetaAttribute* Attribute, void* RecBuf) {
  using EntityValues::TTypedRead;
  // A constraint is checked by the store's native write but not by the
  // Variant road: such a field keeps the Variant road.
  if (Field->CustomConstraint()) return false;
  const void* storage = Entity->Attributes()->Storage(Attribute->Index());
  TValueUpdaterClass updater = Attribute->ValueUpdater();
  if (!updater->GetHasValue(storage)) {
    TCustomVirtualDataSetData::PutFieldAsVariant(Field, RecBuf, Sys::Variant::Null(), true);
    return true;
  }
  // The store's native write of a database value: the same bytes and null
  // flag as the Variant road for these codes.
  const auto put = [&](const void* Value, uint16_t Len) {
    TCustomVirtualDataSetData::PutField(Field, RecBuf, Value, Len, false, true);
  };
  switch (Read) {
    case TTypedRead::trInteger: {
      const int32_t v = updater->GetInteger(storage);
      put(&v, sizeof v);
      return true;
    }
    case TTypedRead::trInt64: {
      const int64_t v = updater->GetInt64(storage);
      put(&v, sizeof v);
      return true;
    }
    case TTypedRead::trDouble: {
      const double v = updater->GetDouble(storage);
      put(&v, sizeof v);
      return true;
    }
    case TTypedRead::trText: {
      // In-place text is at most 255 characters, held in the ANSI code page:
      // ASCII is the same bytes there. Other text converts on the Variant
      // road; empty text follows the store's empty-text rule there.
      char text[256];
      const Sys::String s = updater->GetString(storage);
      const int n = std::min<int>(s.Length(), std::min<int>(Field->Length(), sizeof text));
      if (n == 0) return false;
      const char16_t* chars = s.View().data();
      for (int i = 0; i < n; ++i) {
        if (chars[i] >= 0x80) return false;
        text[i] = static_cast<char>(chars[i]);
      }
      put(text, static_cast<uint16_t>(n));
      return true;
    }
    case TTypedRead::trNone: break;
  }
  return false;
}

}  // namespace Ferrin
