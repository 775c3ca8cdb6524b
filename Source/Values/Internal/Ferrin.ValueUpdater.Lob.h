// The updaters of the large-object kinds Memo, AnsiMemo, WideMemo, Blob and
// XML (codes 22, 23, 24, 26, 28), of byte arrays (Bytes, 25) and of GUIDs
// (27).
//
// A large-object block holds one value record (TMemoData, TAnsiMemoData,
// TWideMemoData, TBlobData, TXMLData) that refers to a shared holder. The
// updaters never change a holder: reads work on a copy of the record (which
// shares the holder), and every write gives the block a new holder with the
// new content and lets go of the old one, so another record that shares the
// old holder keeps its content. The plain and nullable classes of a kind
// share the record layout and differ only in GetHasValue and CanBeNull.
//
// A Bytes block holds the byte array itself (shared on assignment, never
// copied); a GUID block the 16-byte record.
#pragma once

#include "Ferrin.ComplexData.h"
#include "Ferrin.ValueUpdater.Family.h"
#include "Ferrin.ValueUpdater.Strings.h"

namespace Ferrin {

namespace Detail::ValueUpdater {

// ------------------------------------------------------------ large objects

enum class TLobKind : uint8_t { Memo, AnsiMemo, WideMemo, Blob, XML };

// Record: the value record in the block; Native: the kind in which Read and
// Write move the value to and from another updater.
template <class R, DataTypeCode C, TValueKind N>
struct TLobTraitsOf {
  using Record = R;
  static constexpr DataTypeCode Code = C;
  static constexpr TValueKind Native = N;
};
template <TLobKind L>
struct TLobTraits;
template <>
struct TLobTraits<TLobKind::Memo> : TLobTraitsOf<TMemoData, DataTypes::Memo, TValueKind::String> {};
template <>
struct TLobTraits<TLobKind::AnsiMemo> : TLobTraitsOf<TAnsiMemoData, DataTypes::AnsiMemo, TValueKind::AnsiString> {};
template <>
struct TLobTraits<TLobKind::WideMemo> : TLobTraitsOf<TWideMemoData, DataTypes::WideMemo, TValueKind::WideString> {};
template <>
struct TLobTraits<TLobKind::Blob> : TLobTraitsOf<TBlobData, DataTypes::Blob, TValueKind::Bytes> {};
template <>
struct TLobTraits<TLobKind::XML> : TLobTraitsOf<TXMLData, DataTypes::Xml, TValueKind::WideString> {};

// A value record at the start of a block at any alignment. Load gives a copy
// that shares the block's holder; Store makes the block share v's holder and
// releases the one it held; Release leaves the empty record.
template <class R>
struct TRecordCell {
  static R Load(const void* p);
  static void Store(void* p, const R& v);
  static void Release(void* p) { Store(p, R()); }
};

// The conversions of one large-object kind: the three text kinds and bytes
// both ways (XML also the document and its interface), the Variant, text,
// hash, length and comparison, and Clear, Read and Write, which hold for the
// plain and the nullable class alike (Clear never refuses here).
template <TLobKind L>
class TLobConversions : public TValueUpdater {
 public:
  using Traits = TLobTraits<L>;
  using Record = typename Traits::Record;
  using Cell = TRecordCell<Record>;
  using Offered = std::conditional_t<
      L == TLobKind::XML,
      TValueKindList<TValueKind::String, TValueKind::AnsiString, TValueKind::WideString, TValueKind::Bytes,
                     TValueKind::XML, TValueKind::Interface>,
      TValueKindList<TValueKind::String, TValueKind::AnsiString, TValueKind::WideString, TValueKind::Bytes>>;

  using TValueUpdater::Read;
  using TValueUpdater::Write;

  void Clear(void* AStorage) const override;
  // The other value's public getter of the native kind when it has a value,
  // else Clear; Write the same into AValue (an empty record clears it, which
  // a plain target refuses).
  void Read(void* AStorage, const void* AValue, TValueUpdaterClass AValueUpdater) const override;
  void Write(const void* AStorage, void* AValue, TValueUpdaterClass AValueUpdater) const override;
  DataTypeCode DataType() const override { return Traits::Code; }

 protected:
  template <TValueKind K>
  KindType<K> GetAs(const void* AStorage) const;
  template <TValueKind K>
  void SetAs(void* AStorage, KindParam<K> Value) const;

  Sys::Variant InternalGetVariant(const void* AStorage) const override;
  Sys::String InternalToString(const void* AStorage) const override;
  // The content hash; 42 for a record without a value.
  int32_t InternalGetHashCode(const void* AStorage) const override;
  // Bytes; characters for WideMemo and XML.
  int32_t InternalGetLength(const void* AStorage) const override;
  // Memo and AnsiMemo as String and AnsiString values; WideMemo
  // linguistically without case; Blob bytewise; XML ordinally without the
  // case of A to Z.
  int32_t CompareValue(const void* AStorage, const void* AValue, TValueUpdaterClass AValueUpdater) const override;
};

extern template class TLobConversions<TLobKind::Memo>;
extern template class TLobConversions<TLobKind::AnsiMemo>;
extern template class TLobConversions<TLobKind::WideMemo>;
extern template class TLobConversions<TLobKind::Blob>;
extern template class TLobConversions<TLobKind::XML>;

// The plain leaf (always a value, even an empty record) and the nullable
// leaf (a record that holds a large object that is not null).
template <class Custom, bool Nullable>
class TLobLeaf : public Custom {
 public:
  bool GetHasValue(const void* AStorage) const override {
    if constexpr (Nullable)
      return Custom::Cell::Load(AStorage).GetHasValue();
    else
      return true;
  }
  bool CanBeNull() const override { return Nullable; }
};
template <class Custom>
using TLobPlainLeaf = TLobLeaf<Custom, false>;
template <class Custom>
using TLobNullableLeaf = TLobLeaf<Custom, true>;

// -------------------------------------------------------------- byte arrays

// Text to and from bytes: ANSI text byte for byte, UTF-16 text as code units
// in little-endian order; trailing zeros are dropped when bytes are read as
// text.
class TBytesConversions : public TValueUpdater {
 public:
  static constexpr TValueKind OwnKind = TValueKind::Bytes;
  using Offered = TValueKindList<TValueKind::String, TValueKind::AnsiString, TValueKind::WideString>;

  DataTypeCode DataType() const override { return DataTypes::Bytes; }

 protected:
  template <TValueKind K>
  KindType<K> GetAs(const void* AStorage) const;
  template <TValueKind K>
  void SetAs(void* AStorage, KindParam<K> Value) const;

  // A Variant array of bytes.
  Sys::Variant InternalGetVariant(const void* AStorage) const override;
  // The UTF-16 reading of the bytes.
  Sys::String InternalToString(const void* AStorage) const override;
};

// ------------------------------------------------------------------- GUIDs

// Text both ways (the braced form), bytes only read (in text order).
class TGUIDConversions : public TValueUpdater {
 public:
  static constexpr TValueKind OwnKind = TValueKind::GUID;
  using Offered = TValueKindList<TValueKind::String, TValueKind::Bytes>;

  DataTypeCode DataType() const override { return DataTypes::Guid; }

 protected:
  template <TValueKind K>
  KindType<K> GetAs(const void* AStorage) const;
  template <TValueKind K>
  void SetAs(void* AStorage, KindParam<K> Value) const;

  // A Unicode-string Variant of the text.
  Sys::Variant InternalGetVariant(const void* AStorage) const override;
  Sys::String InternalToString(const void* AStorage) const override;
  // The 16 bytes in memory order.
  int32_t InternalGetHashCode(const void* AStorage) const override;
  // Against another GUID value by the memory bytes, against anything else by
  // the text-order bytes.
  int32_t CompareValue(const void* AStorage, const void* AValue, TValueUpdaterClass AValueUpdater) const override;
};

}  // namespace Detail::ValueUpdater

#define FERRIN_LOB_UPDATERS(Kind)                                                                              \
  class TCustom##Kind##Updater                                                                                 \
      : public TConversionSlots<Detail::ValueUpdater::TLobConversions<Detail::ValueUpdater::TLobKind::Kind>> {  \
    SYS_CLASS(TCustom##Kind##Updater,                                                                          \
              TConversionSlots<Detail::ValueUpdater::TLobConversions<Detail::ValueUpdater::TLobKind::Kind>>)    \
  };                                                                                                           \
  class T##Kind##Updater : public Detail::ValueUpdater::TLobPlainLeaf<TCustom##Kind##Updater> {              \
    SYS_CLASS(T##Kind##Updater, Detail::ValueUpdater::TLobPlainLeaf<TCustom##Kind##Updater>)                 \
  };                                                                                                           \
  class T##Kind##NullableUpdater : public Detail::ValueUpdater::TLobNullableLeaf<TCustom##Kind##Updater> {       \
    SYS_CLASS(T##Kind##NullableUpdater, Detail::ValueUpdater::TLobNullableLeaf<TCustom##Kind##Updater>)          \
  };                                                                                                           \
  extern template const T##Kind##Updater* UpdaterClass<T##Kind##Updater>() noexcept;                           \
  extern template const T##Kind##NullableUpdater* UpdaterClass<T##Kind##NullableUpdater>() noexcept;
FERRIN_LOB_UPDATERS(Memo)
FERRIN_LOB_UPDATERS(AnsiMemo)
FERRIN_LOB_UPDATERS(WideMemo)
FERRIN_LOB_UPDATERS(Blob)
FERRIN_LOB_UPDATERS(XML)
#undef FERRIN_LOB_UPDATERS

FERRIN_DECLARE_CONTENT_UPDATERS(Bytes, Detail::ValueUpdater::TBytesConversions)

FERRIN_DECLARE_UPDATERS(GUID, Detail::ValueUpdater::TGUIDConversions)

// Start-up: the classes of codes 22 to 28 for GetUpdater.
void RegisterLobUpdaters();

}  // namespace Ferrin
