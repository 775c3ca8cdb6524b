// The large-object, byte-array and GUID updaters: how each kind's record,
// array or GUID reads and writes as text, bytes and documents, and how the
// values hash and compare.
#include "Ferrin.ValueUpdater.Lob.h"

#include <bit>
#include <cstring>
#include <new>

#include "Ferrin.Common.Functions.h"
#include "Ferrin.Common.VexMemUtils.h"
#include "Ferrin.Utils.Lob.h"
#include "Sys.CodePages.h"
#include "Sys.Format.h"
#include "Sys.XmlDoc.h"

namespace Ferrin {

namespace Detail::ValueUpdater {

// ------------------------------------------------------------ record cells

template <class R>
R TRecordCell<R>::Load(const void* p) {
  // The bytes go to an aligned buffer first, so p itself need not meet R's alignment.
  alignas(R) unsigned char raw[sizeof(R)];
  std::memcpy(raw, p, sizeof(R));
  // The block's reference is borrowed, never destroyed here; the copy adds
  // its own.
  return R(*std::launder(reinterpret_cast<const R*>(raw)));
}

// Replaces the record in the block by moving raw bytes. The block must already hold the bytes of a
// valid R, because they are run through its destructor.
template <class R>
void TRecordCell<R>::Store(void* p, const R& v) {
  // The copy is made before the block is touched: if it raises, the block is unchanged, and if v
  // shares the block's holder, that holder cannot lose its last reference in between.
  alignas(R) unsigned char fresh[sizeof(R)];
  ::new (static_cast<void*>(fresh)) R(v);  // the block's new reference
  // The old bytes are set aside and destroyed only once the new ones are in place. The buffer
  // named fresh is deliberately not destroyed, since its reference now belongs to the block;
  // destroying it too would release the holder twice.
  alignas(R) unsigned char old[sizeof(R)];
  std::memcpy(old, p, sizeof(R));
  std::memcpy(p, fresh, sizeof(R));
  std::launder(reinterpret_cast<R*>(old))->~R();  // lets go of the old holder
}

// ------------------------------------------------------------ large objects

template <TLobKind L>
template <TValueKind K>
KindType<K> TLobConversions<L>::GetAs(const void* AStorage) const {
  // A copy: attaching an empty holder to read an empty record leaves the
  // block as it is.
  Record r = Cell::Load(AStorage);
  // AnsiMemo reads its ANSI characters and converts them here; the other kinds leave the text form
  // to the record.
  if constexpr (K == TValueKind::String) {
    if constexpr (L == TLobKind::AnsiMemo)
      return Sys::AnsiToString(r.AsAnsiString());
    else
      return r.AsString();
  } else if constexpr (K == TValueKind::AnsiString) {
    // Only WideMemo takes the detour through UTF-16 text before narrowing.
    if constexpr (L == TLobKind::WideMemo)
      return Sys::StringToAnsi(r.AsString().View());
    else
      return r.AsAnsiString();
  } else if constexpr (K == TValueKind::WideString) {
    // Memo and AnsiMemo reach a WideString through String, while WideMemo, Blob and XML use the
    // record's own wide read.
    if constexpr (L == TLobKind::Memo)
      return Sys::WideString(r.AsString());
    else if constexpr (L == TLobKind::AnsiMemo)
      return Sys::WideString(Sys::AnsiToString(r.AsAnsiString()));
    else
      return r.AsWideString();
  } else if constexpr (K == TValueKind::Bytes) {
    // The same call for every large-object kind, with no character conversion at this level.
    return r.AsBytes();
  } else if constexpr (K == TValueKind::XML) {
    return r.GetAsXML();
  } else {
    // Keeps this last branch for Interface alone: any other kind that reaches it fails to compile
    // instead of being handed a document.
    static_assert(K == TValueKind::Interface);
    return Sys::Ref<Sys::IInterface>(r.GetAsXML());
  }
}

// Brings the offered value into the character form that suits L, fills a fresh record with it, and
// swaps that record into the block at the end.
template <TLobKind L>
template <TValueKind K>
void TLobConversions<L>::SetAs(void* AStorage, KindParam<K> Value) const {
  // A new record with a holder of its own; the block's old holder goes
  // (with its object when nothing else shares it).
  Record r;
  // Text offered to AnsiMemo is narrowed and to WideMemo widened; Memo, Blob and XML receive the
  // String as it is.
  if constexpr (K == TValueKind::String) {
    if constexpr (L == TLobKind::AnsiMemo)
      r.SetAsAnsiString(Sys::StringToAnsi(Value.View()));
    else if constexpr (L == TLobKind::WideMemo)
      r.SetAsWideString(Sys::WideString(Value));
    else
      r.SetAsString(Value);
  } else if constexpr (K == TValueKind::AnsiString) {
    // Memo and WideMemo decode the ANSI characters first; AnsiMemo, Blob and XML pass them on
    // undecoded.
    if constexpr (L == TLobKind::Memo)
      r.SetAsString(Sys::AnsiToString(Value));
    else if constexpr (L == TLobKind::WideMemo)
      r.SetAsWideString(Sys::WideString(Sys::AnsiToString(Value)));
    else
      r.SetAsAnsiString(Value);
  } else if constexpr (K == TValueKind::WideString) {
    // Here Memo and AnsiMemo convert, the latter through String, and the other kinds take the wide
    // text directly.
    if constexpr (L == TLobKind::Memo)
      r.SetAsString(Value.ToString());
    else if constexpr (L == TLobKind::AnsiMemo)
      r.SetAsAnsiString(Sys::StringToAnsi(Value.ToString().View()));
    else
      r.SetAsWideString(Value);
  } else if constexpr (K == TValueKind::Bytes) {
    r.SetAsBytes(Value);
  } else if constexpr (K == TValueKind::XML) {
    r.SetAsXML(Value);
  } else {
    // As in GetAs, the remaining branch is for Interface only. The cast comes before the store, so
    // an object that is no XML document leaves the block unchanged.
    static_assert(K == TValueKind::Interface);
    r.SetAsXML(Value.template As<Sys::IXMLDocument>());  // the platform's cast error when unsupported
  }
  // The holder is replaced, not written into, so another record that shares the old one keeps its
  // content. The local record drops its own reference on return and the block keeps the one taken
  // by Store.
  Cell::Store(AStorage, r);
}

template <TLobKind L>
void TLobConversions<L>::Clear(void* AStorage) const {
  Cell::Release(AStorage);
}

// Fills AStorage from the other updater's value, in the native kind of L. SetAs builds a separate
// holder, so the two sides do not share one afterwards; a source without a value clears the
// target.
template <TLobKind L>
void TLobConversions<L>::Read(void* AStorage, const void* AValue, TValueUpdaterClass AValueUpdater) const {
  if (AValueUpdater->GetHasValue(AValue))
    SetAs<Traits::Native>(AStorage, AValueUpdater->template Get<Traits::Native>(AValue));
  else
    Clear(AStorage);
}

// The opposite direction to Read: AStorage is the source and AValue the target. Whether there is a
// value is asked of the record itself.
template <TLobKind L>
void TLobConversions<L>::Write(const void* AStorage, void* AValue, TValueUpdaterClass AValueUpdater) const {
  if (Cell::Load(AStorage).GetHasValue())
    AValueUpdater->template Set<Traits::Native>(AValue, GetAs<Traits::Native>(AStorage));
  else
    AValueUpdater->Clear(AValue);
}

// AnsiMemo and WideMemo keep their string type in the Variant and Blob becomes a byte array; Memo
// and XML both come out as String.
template <TLobKind L>
Sys::Variant TLobConversions<L>::InternalGetVariant(const void* AStorage) const {
  if constexpr (L == TLobKind::AnsiMemo)
    return Sys::Variant(GetAs<TValueKind::AnsiString>(AStorage));
  else if constexpr (L == TLobKind::WideMemo)
    return Sys::Variant(GetAs<TValueKind::WideString>(AStorage));
  else if constexpr (L == TLobKind::Blob)
    return Sys::VarByteArrayOf(GetAs<TValueKind::Bytes>(AStorage));
  else
    return Sys::Variant(GetAs<TValueKind::String>(AStorage));
}

template <TLobKind L>
Sys::String TLobConversions<L>::InternalToString(const void* AStorage) const {
  return GetAs<TValueKind::String>(AStorage);
}

template <TLobKind L>
int32_t TLobConversions<L>::InternalGetHashCode(const void* AStorage) const {
  const Record r = Cell::Load(AStorage);
  // Records without a value share one fixed hash, so their content is not consulted.
  return r.GetHasValue() ? r.GetHashCode() : 42;
}

template <TLobKind L>
int32_t TLobConversions<L>::InternalGetLength(const void* AStorage) const {
  const int32_t size = Cell::Load(AStorage).GetSize();
  // WideMemo and XML count two-byte code units, so a size of 10 gives length 5. For the other
  // kinds the record's size is the length.
  return L == TLobKind::WideMemo || L == TLobKind::XML ? size / 2 : size;
}

// Each kind compares in a form of its own and asks the other updater for its value in that same
// form, so a value of another kind is converted before the comparison.
template <TLobKind L>
int32_t TLobConversions<L>::CompareValue(const void* AStorage, const void* AValue,
                                         TValueUpdaterClass AValueUpdater) const {
  if constexpr (L == TLobKind::Memo) {
    return CompareTextValues(GetAs<TValueKind::String>(AStorage),
                             InternalGetOf<TValueKind::String>(AValueUpdater, AValue));
  } else if constexpr (L == TLobKind::AnsiMemo) {
    return CompareAnsiTextValues(GetAs<TValueKind::AnsiString>(AStorage),
                                 InternalGetOf<TValueKind::AnsiString>(AValueUpdater, AValue));
  } else if constexpr (L == TLobKind::WideMemo) {
    const Sys::WideString other = InternalGetOf<TValueKind::WideString>(AValueUpdater, AValue);
    // The locale's rules with case ignored, so texts that differ only in case compare as equal.
    const int r = Sys::LocaleCompare(GetAs<TValueKind::WideString>(AStorage).ToString().View(),
                                     other.ToString().View(), {Sys::TLocaleCompare::lcIgnoreCase});
    // Reduces the locale result to its order against zero, so only its sign matters.
    return CompareOrdered(r, 0);
  } else if constexpr (L == TLobKind::Blob) {
    return CompareByteArrays(GetAs<TValueKind::Bytes>(AStorage),
                             InternalGetOf<TValueKind::Bytes>(AValueUpdater, AValue));
  } else {
    // XML compares as text, not node by node.
    const Sys::WideString other = InternalGetOf<TValueKind::WideString>(AValueUpdater, AValue);
    return Sys::CompareText(GetAs<TValueKind::WideString>(AStorage).ToString(), other.ToString());
  }
}

// The cells are reached from outside too (the entity data set shares an
// entity's large object with its record buffers).
template struct TRecordCell<TMemoData>;
template struct TRecordCell<TAnsiMemoData>;
template struct TRecordCell<TWideMemoData>;
template struct TRecordCell<TBlobData>;
template struct TRecordCell<TXMLData>;
// These lines cover the ordinary members only. GetAs and SetAs are member templates and are
// instantiated where this source uses them, as Read and Write do for the native kind.
template class TLobConversions<TLobKind::Memo>;
template class TLobConversions<TLobKind::AnsiMemo>;
template class TLobConversions<TLobKind::WideMemo>;
template class TLobConversions<TLobKind::Blob>;
template class TLobConversions<TLobKind::XML>;

// -------------------------------------------------------------- byte arrays

namespace BytesUpdater {

// The bytes 41 00 must read as the one unit U+0041; in the other byte order the plain copies in
// BytesToText would give U+4100.
static_assert(std::endian::native == std::endian::little, "UTF-16 code units are copied as little-endian bytes");

// Count bytes at Data as a new array of exactly that size, through the
// converters' byte writer; its status goes to CheckConvertStatus with the
// offered text.
Sys::TBytes CopyToBytes(const void* Data, int32_t Count, const Sys::String& OfferedText) {
  // An empty offer returns before the converter is called, so Data is not read.
  if (Count == 0) return Sys::TBytes();
  Sys::TBytes out(static_cast<std::size_t>(Count));
  int32_t sourceLen = Count;
  int32_t destLen = Count;
  // Source and destination lengths are both Count, so the new array is filled exactly, with no
  // terminator added.
  const TConvertStatus status =
      TInternalDataConverters::InternalWriteBytes(Data, 0, sourceLen, out.Data(), 0, destLen, false);
  if (status != TConvertStatus::csSuccess) CheckConvertStatus(status, OfferedText);
  return out;
}

// The bytes as UTF-16 code units: an odd last byte that is not zero is a
// code unit of its own (high byte zero); otherwise trailing zero units (and
// an odd zero byte) are dropped.
Sys::String BytesToText(const Sys::TBytes& b) {
  // Examples: 41 00 42 00 gives "AB"; 41 00 42 also gives "AB", the odd byte forming the second
  // unit; 41 00 00 and 41 00 00 00 both give "A".
  const int32_t n = b.Length();
  if (n == 0) return Sys::String();
  const uint8_t* p = b.Data();
  int32_t units = n / 2;
  // No trimming is needed on this path, because the last unit is known not to be zero. The string
  // has one unit more than n / 2, and the copy fills all but that one.
  if (n % 2 == 1 && p[n - 1] != 0) {
    Sys::String s(static_cast<std::size_t>(units + 1), u'\0');
    std::memcpy(s.UniqueData(), p, static_cast<std::size_t>(units) * 2);
    // The byte is unsigned, so it widens with zeros: E9 becomes U+00E9.
    s.UniqueData()[units] = static_cast<char16_t>(p[n - 1]);
    return s;
  }
  while (units > 0 && p[2 * units - 1] == 0 && p[2 * units - 2] == 0) --units;
  // An array of zeros only ends with no units and gives an empty string, for which the copy is
  // skipped. Zero units before the last non-zero one are kept.
  Sys::String s(static_cast<std::size_t>(units), u'\0');
  if (units) std::memcpy(s.UniqueData(), p, static_cast<std::size_t>(units) * 2);
  return s;
}

// The bytes up to the last non-zero one, as ANSI characters unconverted.
Sys::AnsiString BytesToAnsi(const Sys::TBytes& b) {
  // For 41 00 42 00 the count stops at 3: only the zeros at the end go, the one in the middle
  // stays.
  int32_t n = b.Length();
  while (n > 0 && b.Data()[n - 1] == 0) --n;
  // The length is passed explicitly, so a zero byte inside does not end the string.
  return Sys::AnsiString(reinterpret_cast<const char*>(b.Data()), static_cast<std::size_t>(n), Sys::CP_ACP);
}

}  // namespace BytesUpdater

// The array carries no mark of the character form it was written in; the requested kind alone
// decides how it is read. The bytes 41 42 are "AB" as AnsiString but the single unit U+4241 as
// String.
template <TValueKind K>
KindType<K> TBytesConversions::GetAs(const void* AStorage) const {
  const Sys::TBytes b = InternalGetOf<TValueKind::Bytes>(this, AStorage);
  if constexpr (K == TValueKind::AnsiString)
    return BytesUpdater::BytesToAnsi(b);
  else if constexpr (K == TValueKind::WideString)
    return Sys::WideString(BytesUpdater::BytesToText(b));
  else
    return BytesUpdater::BytesToText(b);
}

// Stores the characters' raw bytes: "AB" becomes 41 42 from an AnsiString and 41 00 42 00 from
// either wide form, hence the doubled length. Zeros at the end of the text are stored too, though
// reading it back as text drops them.
template <TValueKind K>
void TBytesConversions::SetAs(void* AStorage, KindParam<K> Value) const {
  Sys::TBytes b;
  if constexpr (K == TValueKind::AnsiString)
    b = BytesUpdater::CopyToBytes(Value.c_str(), Value.Length(), OfferedText<K>(Value));
  else
    b = BytesUpdater::CopyToBytes(Value.c_str(), Value.Length() * 2, OfferedText<K>(Value));
  // Reached only after the copy has succeeded, so an offer that raises leaves the stored array
  // alone.
  InternalSetOf<TValueKind::Bytes>(this, AStorage, b);
}

Sys::Variant TBytesConversions::InternalGetVariant(const void* AStorage) const {
  return Sys::VarByteArrayOf(InternalGetOf<TValueKind::Bytes>(this, AStorage));
}

Sys::String TBytesConversions::InternalToString(const void* AStorage) const {
  return GetAs<TValueKind::String>(AStorage);
}

// ------------------------------------------------------------------- GUIDs

namespace GUIDUpdater {

// The 16 bytes in the order of the GUID's text: its 32 digits, braces and
// hyphens dropped, read pair by pair.
Sys::TBytes TextOrderBytes(const Sys::TGUID& g) {
  // Room for exactly the 32 hex digits, with no terminator; the n < 32 test in the loop keeps
  // writes inside it.
  char16_t digits[32];
  int32_t n = 0;
  const Sys::String text = Sys::GUIDToString(g);
  for (const char16_t c : text.View())
    if (c != u'{' && c != u'}' && c != u'-' && n < 32) digits[n++] = c;
  Sys::TBytes out(16);
  // The count is in bytes, so 32 digits fill the 16 bytes. Text starting {00112233-4455 gives 00
  // 11 22 33 44 55, whereas memory holds the first field low byte first, as 33 22 11 00.
  HexTextToBin(digits, out.Data(), n / 2);
  return out;
}

}  // namespace GUIDUpdater

template <TValueKind K>
KindType<K> TGUIDConversions::GetAs(const void* AStorage) const {
  // Bytes come out in text order, not as the GUID lies in memory; every other target is its text
  // with braces and hyphens.
  const Sys::TGUID g = InternalGetOf<TValueKind::GUID>(this, AStorage);
  if constexpr (K == TValueKind::Bytes)
    return GUIDUpdater::TextOrderBytes(g);
  else
    return Sys::GUIDToString(g);
}

// Text is parsed before anything is stored, so a parse that raises keeps the old GUID.
template <TValueKind K>
void TGUIDConversions::SetAs(void* AStorage, KindParam<K> Value) const {
  if constexpr (K == TValueKind::Bytes)
    RefuseSet<K>(Value);  // a GUID is read as bytes, never written from them
  else
    InternalSetOf<TValueKind::GUID>(this, AStorage, Sys::StringToGUID(Value));
}

// A Variant has no GUID type of its own, so the value travels as text.
Sys::Variant TGUIDConversions::InternalGetVariant(const void* AStorage) const {
  return Sys::Variant(GetAs<TValueKind::String>(AStorage));
}

Sys::String TGUIDConversions::InternalToString(const void* AStorage) const {
  return GetAs<TValueKind::String>(AStorage);
}

// Hashes the 16 bytes as they lie in memory, the same bytes CompareValue uses between two GUID
// updaters.
int32_t TGUIDConversions::InternalGetHashCode(const void* AStorage) const {
  const Sys::TGUID g = InternalGetOf<TValueKind::GUID>(this, AStorage);
  return HashBuffer(&g, sizeof g, 0);
}

int32_t TGUIDConversions::CompareValue(const void* AStorage, const void* AValue,
                                       TValueUpdaterClass AValueUpdater) const {
  // Two byte orders are in play. Between GUID updaters the memory layout is compared, where a
  // first field of 00000001 lies as 01 00 00 00. Against another kind the text order is used, 00
  // 00 00 01, so an array matches a GUID only when it holds the bytes in text order, as GetAs for
  // Bytes delivers them.
  if (dynamic_cast<const TGUIDConversions*>(AValueUpdater)) {
    const Sys::TGUID other = InternalGetOf<TValueKind::GUID>(AValueUpdater, AValue);
    const Sys::TGUID own = InternalGetOf<TValueKind::GUID>(this, AStorage);
    return CompareBuffers(&own, sizeof own, &other, sizeof other);
  }
  return CompareByteArrays(GetAs<TValueKind::Bytes>(AStorage), InternalGetOf<TValueKind::Bytes>(AValueUpdater, AValue));
}

}  // namespace Detail::ValueUpdater

FERRIN_INSTANTIATE_UPDATERS(Memo)
FERRIN_INSTANTIATE_UPDATERS(AnsiMemo)
FERRIN_INSTANTIATE_UPDATERS(WideMemo)
FERRIN_INSTANTIATE_UPDATERS(Blob)
FERRIN_INSTANTIATE_UPDATERS(XML)
FERRIN_INSTANTIATE_CONTENT_UPDATERS(Bytes)
FERRIN_INSTANTIATE_UPDATERS(GUID)

void RegisterLobUpdaters() {
  RegisterUpdaters(DataTypes::Memo, {UpdaterClass<TMemoUpdater>(), UpdaterClass<TMemoNullableUpdater>()});
  RegisterUpdaters(DataTypes::AnsiMemo, {UpdaterClass<TAnsiMemoUpdater>(), UpdaterClass<TAnsiMemoNullableUpdater>()});
  RegisterUpdaters(DataTypes::WideMemo, {UpdaterClass<TWideMemoUpdater>(), UpdaterClass<TWideMemoNullableUpdater>()});
  // Bytes is the only data type here registered with a third updater, the empty-as-null one; the
  // others have a plain and a nullable updater.
  RegisterUpdaters(DataTypes::Bytes, {UpdaterClass<TBytesUpdater>(), UpdaterClass<TBytesNullableUpdater>(),
                                      UpdaterClass<TBytesEmptyAsNullUpdater>()});
  RegisterUpdaters(DataTypes::Blob, {UpdaterClass<TBlobUpdater>(), UpdaterClass<TBlobNullableUpdater>()});
  RegisterUpdaters(DataTypes::Guid, {UpdaterClass<TGUIDUpdater>(), UpdaterClass<TGUIDNullableUpdater>()});
  RegisterUpdaters(DataTypes::Xml, {UpdaterClass<TXMLUpdater>(), UpdaterClass<TXMLNullableUpdater>()});
}

}  // namespace Ferrin
