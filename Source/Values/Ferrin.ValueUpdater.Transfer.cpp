// Moving a value between a storage block and the other forms the library
// meets: Variants (field values from the data providers, values handed out),
// other blocks and value boxes (copy and compare), and members of plain
// objects reached through the RTTI registry (the object loader, the caches).
// Everything goes through the public typed accessors, so each conversion,
// null rule and message is the receiving updater's.
#include <memory>

#include "Ferrin.ComplexData.h"
#include "Ferrin.Errors.h"
#include "Ferrin.NullableTypes.h"
#include "Ferrin.ValueUpdater.h"
#include "Ferrin.Values.h"
#include "Sys.FmtBcd.h"
#include "Sys.SqlTimSt.h"
#include "Sys.Value.h"
#include "Sys.Variants.h"
#include "Sys.XmlDoc.h"

namespace Ferrin {

// ----------------------------------------------------------------- Variants

namespace Detail::ValueUpdater::Transfer {

// The Variant's text for the refusal message. The platform cannot render
// every type (an error or dispatch Variant has no text); those show as their
// type's name, so that the refusal is still the one raised.
Sys::String VariantText(const Sys::Variant& v) {
  try {
    return Sys::VarToStr(v);
  } catch (const Sys::EVariantError&) {
    return Sys::VarTypeAsText(v.VType());
  }
}

}  // namespace Detail::ValueUpdater::Transfer

Sys::Variant TValueUpdater::GetVariant(const void* AStorage) const {
  return GetHasValue(AStorage) ? InternalGetVariant(AStorage) : Sys::Variant::Null();
}

void TValueUpdater::SetVariant(void* AStorage, const Sys::Variant& AValue) const {
  const Sys::TVarType type = AValue.VType();
  switch (type) {
    case Sys::varEmpty:
    case Sys::varNull:
      Clear(AStorage);
      return;
    case Sys::varSmallint:
      SetSmallInt(AStorage, AValue.AsSmallInt());
      return;
    case Sys::varInteger:
      SetInteger(AStorage, AValue.AsInteger());
      return;
    case Sys::varSingle:
      SetSingle(AStorage, AValue.AsSingle());
      return;
    case Sys::varDouble:
      SetDouble(AStorage, AValue.AsDouble());
      return;
    case Sys::varCurrency:
      SetCurrency(AStorage, AValue.AsCurrency());
      return;
    case Sys::varDate:
      SetDateTime(AStorage, AValue.AsDateTime());
      return;
    case Sys::varOleStr:
    case Sys::varUString:
      SetWideString(AStorage, AValue.AsWideString());
      return;
    case Sys::varBoolean:
      SetBoolean(AStorage, AValue.AsBoolean());
      return;
    case Sys::varShortInt:
      SetShortInt(AStorage, AValue.AsShortInt());
      return;
    case Sys::varByte:
      SetByte(AStorage, AValue.AsByte());
      return;
    case Sys::varWord:
      SetWord(AStorage, AValue.AsWord());
      return;
    case Sys::varLongWord:
      // Read as a 64-bit integer, so the whole unsigned range passes.
      SetLongWord(AStorage, static_cast<uint32_t>(AValue.AsInt64()));
      return;
    case Sys::varInt64:
      SetInt64(AStorage, AValue.AsInt64());
      return;
    case Sys::varUInt64:
      SetUInt64(AStorage, AValue.AsUInt64());
      return;
    case Sys::varString:
      SetAnsiString(AStorage, AValue.AsAnsiString());
      return;
    case Sys::varArray | Sys::varByte:
      SetBytes(AStorage, Sys::VarArrayToBytes(AValue));
      return;
    default:
      break;
  }
  // The custom types, held directly (not by reference).
  if ((type & Sys::varByRef) == 0) {
    if (IsGUIDVariant(AValue)) {
      Sys::TGUID guid;
      VariantToGUID(AValue, guid);
      SetGUID(AStorage, guid);
      return;
    }
    if (Sys::VarIsFMTBcd(AValue)) {
      SetBCD(AStorage, Sys::VarToBcd(AValue));
      return;
    }
    if (Sys::VarIsSQLTimeStamp(AValue)) {
      SetTimeStamp(AStorage, Sys::VarToSQLTimeStamp(AValue));
      return;
    }
  }
  RaiseCannotConvert(DataTypeDisplayName(DataType()), UpdaterMsg::SVariantKind,
                     Detail::ValueUpdater::Transfer::VariantText(AValue));
}

// ------------------------------------------------------ blocks and boxes

int32_t TValueUpdater::Compare(const void* AStorage, const void* AValue, TValueUpdaterClass AValueUpdater) const {
  const bool hasValue = GetHasValue(AStorage);
  const bool otherHasValue = AValueUpdater->GetHasValue(AValue);
  if (!hasValue) return otherHasValue ? 1 : 0;
  if (!otherHasValue) return -1;
  return CompareValue(AStorage, AValue, AValueUpdater);
}

int32_t TValueUpdater::Compare(const void* AStorage, const TFRValue* AValue) const {
  return Compare(AStorage, AValue->Storage(), AValue->Updater());
}

void TValueUpdater::Read(void* AStorage, const TFRValue* AValue) const {
  Read(AStorage, AValue->Storage(), AValue->Updater());
}

void TValueUpdater::Write(const void* AStorage, TFRValue* AValue) const {
  Write(AStorage, AValue->Storage(), AValue->Updater());
}

// ---------------------------------------------------------- object members

namespace Detail::ValueUpdater::Transfer {

// One member type that a block can be read from and written to: its
// identity, how its value goes into a block, and how a block's value becomes
// a value of that type.
struct TMemberRow {
  Sys::PTypeInfo Type;
  void (*Read)(TValueUpdaterClass U, void* AStorage, const Sys::TValue& V);
  Sys::TValue (*Write)(TValueUpdaterClass U, const void* AStorage);
  // A plain value type's empty value; nil for the records and objects,
  // which hold null themselves.
  Sys::TValue (*Empty)() = nullptr;
};

template <TValueKind K>
constexpr TMemberRow NullableRow() {
  using R = KindRecord<K>;
  return {Sys::TypeInfo<R>(),
          [](TValueUpdaterClass U, void* AStorage, const Sys::TValue& V) {
            U->SetNullable<K>(AStorage, V.AsType<R>());
          },
          [](TValueUpdaterClass U, const void* AStorage) { return Sys::TValue(U->GetNullable<K>(AStorage)); }};
}

template <TValueKind K>
constexpr TMemberRow PlainRow() {
  using T = KindType<K>;
  return {Sys::TypeInfo<T>(),
          [](TValueUpdaterClass U, void* AStorage, const Sys::TValue& V) { U->Set<K>(AStorage, V.AsType<T>()); },
          [](TValueUpdaterClass U, const void* AStorage) { return Sys::TValue(U->Get<K>(AStorage)); },
          [] { return Sys::TValue(T()); }};
}

// The content of a large-object record as kind K, and the reverse.
template <TValueKind K, class Rec>
KindType<K> LobContent(Rec& r) {
  if constexpr (K == TValueKind::String)
    return r.AsString();
  else if constexpr (K == TValueKind::AnsiString)
    return r.AsAnsiString();
  else if constexpr (K == TValueKind::WideString)
    return r.AsWideString();
  else if constexpr (K == TValueKind::Bytes)
    return r.AsBytes();
  else
    return r.AsXML();
}
template <TValueKind K, class Rec>
void SetLobContent(Rec& r, KindParam<K> v) {
  if constexpr (K == TValueKind::String)
    r.SetAsString(v);
  else if constexpr (K == TValueKind::AnsiString)
    r.SetAsAnsiString(v);
  else if constexpr (K == TValueKind::WideString)
    r.SetAsWideString(v);
  else if constexpr (K == TValueKind::Bytes)
    r.SetAsBytes(v);
  else
    r.SetAsXML(v);
}

// A large-object record: its content as kind K when it holds a value, else
// null; written as a new record holding the block's value, or an empty one.
template <class Rec, TValueKind K>
constexpr TMemberRow LobRow() {
  return {Sys::TypeInfo<Rec>(),
          [](TValueUpdaterClass U, void* AStorage, const Sys::TValue& V) {
            Rec r = V.AsType<Rec>();
            if (r.HasValue())
              U->Set<K>(AStorage, LobContent<K>(r));
            else
              U->Clear(AStorage);
          },
          [](TValueUpdaterClass U, const void* AStorage) {
            Rec r;
            if (U->GetHasValue(AStorage)) SetLobContent<K>(r, U->Get<K>(AStorage));
            return Sys::TValue(r);
          }};
}

// TObject exactly: a member of a subclass type does not match.
constexpr TMemberRow ObjectRow() {
  return {Sys::TypeInfo<Sys::TObject>(),
          [](TValueUpdaterClass U, void* AStorage, const Sys::TValue& V) { U->SetObject(AStorage, V.AsObject()); },
          [](TValueUpdaterClass U, const void* AStorage) { return Sys::TValue(U->GetObject(AStorage)); }};
}

// The member types, in the order they are tested (each identity is
// distinct, so the order decides nothing but the reading).
constexpr TMemberRow MemberRows[] = {
    NullableRow<TValueKind::Boolean>(),    PlainRow<TValueKind::Boolean>(),
    NullableRow<TValueKind::Byte>(),       PlainRow<TValueKind::Byte>(),
    NullableRow<TValueKind::Word>(),       PlainRow<TValueKind::Word>(),
    NullableRow<TValueKind::LongWord>(),   PlainRow<TValueKind::LongWord>(),
    NullableRow<TValueKind::UInt64>(),     PlainRow<TValueKind::UInt64>(),
    NullableRow<TValueKind::ShortInt>(),   PlainRow<TValueKind::ShortInt>(),
    NullableRow<TValueKind::SmallInt>(),   PlainRow<TValueKind::SmallInt>(),
    NullableRow<TValueKind::Integer>(),    PlainRow<TValueKind::Integer>(),
    NullableRow<TValueKind::Int64>(),      PlainRow<TValueKind::Int64>(),
    NullableRow<TValueKind::Single>(),     PlainRow<TValueKind::Single>(),
    NullableRow<TValueKind::Double>(),     PlainRow<TValueKind::Double>(),
    NullableRow<TValueKind::Extended>(),   PlainRow<TValueKind::Extended>(),
    NullableRow<TValueKind::Currency>(),   PlainRow<TValueKind::Currency>(),
    NullableRow<TValueKind::BCD>(),        PlainRow<TValueKind::BCD>(),
    NullableRow<TValueKind::Date>(),       PlainRow<TValueKind::Date>(),
    NullableRow<TValueKind::Time>(),       PlainRow<TValueKind::Time>(),
    NullableRow<TValueKind::DateTime>(),   PlainRow<TValueKind::DateTime>(),
    NullableRow<TValueKind::TimeStamp>(),  PlainRow<TValueKind::TimeStamp>(),
    NullableRow<TValueKind::AnsiString>(), PlainRow<TValueKind::AnsiString>(),
    NullableRow<TValueKind::WideString>(), PlainRow<TValueKind::WideString>(),
    NullableRow<TValueKind::String>(),     PlainRow<TValueKind::String>(),
    LobRow<TMemoData, TValueKind::String>(),
    LobRow<TAnsiMemoData, TValueKind::AnsiString>(),
    LobRow<TWideMemoData, TValueKind::WideString>(),
    NullableRow<TValueKind::Bytes>(),      PlainRow<TValueKind::Bytes>(),
    LobRow<TBlobData, TValueKind::Bytes>(),
    NullableRow<TValueKind::GUID>(),       PlainRow<TValueKind::GUID>(),
    PlainRow<TValueKind::XML>(),
    LobRow<TXMLData, TValueKind::XML>(),
    ObjectRow(),
};

const TMemberRow* FindMemberRow(Sys::PTypeInfo type) noexcept {
  if (type)
    for (const TMemberRow& row : MemberRows)
      if (row.Type == type) return &row;
  return nullptr;
}

}  // namespace Detail::ValueUpdater::Transfer

void TValueUpdater::ReadFromProperty(void* AStorage, const Sys::TValue& APropValue) const {
  const auto* row = Detail::ValueUpdater::Transfer::FindMemberRow(APropValue.TypeInfo());
  if (!row) throw EValueException(ClassType(), UpdaterMsg::SCannotReadValue);
  row->Read(this, AStorage, APropValue);
}

void TValueUpdater::WriteToProperty(const void* AStorage, Sys::TValue& APropValue, Sys::PTypeInfo ATypeInfo) const {
  const auto* row = Detail::ValueUpdater::Transfer::FindMemberRow(ATypeInfo);
  if (!row) throw EValueException(ClassType(), UpdaterMsg::SCannotWriteValue);
  APropValue = row->Write(this, AStorage);
}

void TValueUpdater::LoadToProperty(const void* AStorage, Sys::TValue& APropValue, Sys::PTypeInfo ATypeInfo) const {
  const auto* row = Detail::ValueUpdater::Transfer::FindMemberRow(ATypeInfo);
  if (!row) throw EValueException(ClassType(), UpdaterMsg::SCannotWriteValue);
  APropValue = row->Empty && !GetHasValue(AStorage) ? row->Empty() : row->Write(this, AStorage);
}

int32_t TValueUpdater::CompareWithProperty(const void* AStorage, const Sys::TValue& APropValue) const {
  // The box follows this updater's null style: an empty-as-null updater
  // takes an empty text for null, and so must the member's copy, or an empty
  // member would never equal an empty block.
  const bool nullableBox = !IsEmptyAsNull();
  const std::unique_ptr<TFRValue, void (*)(TFRValue*)> box(
      TFRValue::CreateValue(DataType(), CanBeNull(), nullableBox, nullableBox), [](TFRValue* b) { b->Free(); });
  box->ReadFromProperty(APropValue);
  return Compare(AStorage, box.get());
}

}  // namespace Ferrin
