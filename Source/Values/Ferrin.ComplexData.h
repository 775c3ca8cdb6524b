// How an entity holds a large object (bytes, ANSI text, UTF-16 text, XML):
// as a small value record that refers to a reference-counted holder, which
// holds one large object (the TFRLob family).
//
// Sharing rules, the reason these records exist:
//   - a plain copy of a record (`B = A`) shares the holder, so large contents
//     are never duplicated by copying;
//   - Assign shares the large object through a new holder of its own;
//   - every write through a record's setters first lets go of the record's
//     holder and attaches a new object, so a record never changes content
//     that another record still sees;
//   - objects reached through GetLob or FindLob are the shared ones: writing
//     into them directly changes every record that refers to them.
// A record starts empty (a zero-filled record is empty), gains an object on
// the first read or write through its accessors, GetLob(true) or Assign from
// a non-empty record, and becomes empty again through Clear.
//
// The five records differ only in the class they create and the text
// accessors they offer; a shared template holds the operations, the three
// memo records name the accessors their form allows, and Blob and XML take
// them all.
#pragma once

#include <cstdint>

#include "Ferrin.Utils.Lob.h"
#include "Sys.Object.h"
#include "Sys.Strings.h"
#include "Sys.TypeInfo.h"

namespace Sys {
class IXMLDocument;
}  // namespace Sys

namespace Ferrin {

// A holder of one large object.
class ILobData : public virtual Sys::IInterface {
 public:
  virtual TFRLob* Lob() = 0;
};

// The holder: owns one reference of its large object and releases it when
// the last interface reference to the holder goes.
class TLobData : public Sys::TInterfacedObject, public ILobData {
  SYS_CLASS(TLobData, Sys::TInterfacedObject)
 public:
  // A new object of that class through its virtual constructor; the holder
  // keeps the creation reference.
  explicit TLobData(TFRLobClass ALobClass);
  // Holds ALob, adding a reference to it.
  explicit TLobData(TFRLob* ALob);
  ~TLobData() override;
  TLobData(const TLobData&) = delete;
  TLobData& operator=(const TLobData&) = delete;

  TFRLob* Lob() override { return FLob; }

 private:
  TFRLob* FLob;
};

namespace Detail::ComplexData {

// What every record does, whatever class it creates.
class TLobValueBase {
 public:
  // An object is held and it is not null.
  bool GetHasValue() const;
  bool HasValue() const { return GetHasValue(); }
  // The held object's size in bytes; 0 when empty.
  int32_t GetSize() const;
  int32_t Size() const { return GetSize(); }
  // The hash of the held object's content (HashBlobContent); 42 when empty.
  int32_t GetHashCode() const;
  // Lets go of the holder: empty afterwards.
  void Clear() noexcept { FValue = nullptr; }

 protected:
  TFRLob* EnsureLobOf(TFRLobClass LobClass);
  TFRLob* FindLobAny() const noexcept { return FValue ? FValue->Lob() : nullptr; }
  // Shares Source's object through a new holder; an empty Source empties
  // this record. A record assigned to itself keeps its value.
  void AssignFrom(const TLobValueBase& Source);

 private:
  Sys::Ref<ILobData> FValue;
};

// The operations of a record holding objects of class L. The text accessors
// are protected here; each record makes public the ones its form allows.
template <class L>
class TLobValue : public TLobValueBase {
 public:
  using LobClass = L;

  // The held object, attaching a new empty (null) one when there is none.
  L* EnsureLob() { return static_cast<L*>(EnsureLobOf(L::StaticMeta())); }
  // The held object, or nil.
  L* FindLob() const noexcept { return static_cast<L*>(FindLobAny()); }
  L* GetLob(bool Create) { return Create ? EnsureLob() : FindLob(); }
  void Assign(const TLobValue& Source) { AssignFrom(Source); }

 protected:
  // Reads attach an empty object when there is none and return its value.
  Sys::TBytes GetAsBytes() { return EnsureLob()->AsBytes(); }
  Sys::String GetAsString() { return EnsureLob()->AsString(); }
  Sys::AnsiString GetAsAnsiString() { return EnsureLob()->AsAnsiString(); }
  Sys::WideString GetAsWideString() { return EnsureLob()->AsWideString(); }
  Sys::TBytes AsBytes() { return GetAsBytes(); }
  Sys::String AsString() { return GetAsString(); }
  Sys::AnsiString AsAnsiString() { return GetAsAnsiString(); }
  Sys::WideString AsWideString() { return GetAsWideString(); }

  // Writes replace the object: a shared one keeps its content.
  void SetAsBytes(const Sys::TBytes& Value) { NewLob()->SetAsBytes(Value); }
  void SetAsString(const Sys::String& Value) { NewLob()->SetAsString(Value); }
  void SetAsAnsiString(const Sys::AnsiString& Value) { NewLob()->SetAsAnsiString(Value); }
  void SetAsWideString(const Sys::WideString& Value) { NewLob()->SetAsWideString(Value); }

  L* NewLob() {
    Clear();
    return EnsureLob();
  }
};

// A record whose form allows every text accessor (Blob and XML).
template <class L>
class TLobValueAllText : public TLobValue<L> {
  using Base = TLobValue<L>;

 public:
  using Base::AsAnsiString;
  using Base::AsBytes;
  using Base::AsString;
  using Base::AsWideString;
  using Base::GetAsAnsiString;
  using Base::GetAsBytes;
  using Base::GetAsString;
  using Base::GetAsWideString;
  using Base::SetAsAnsiString;
  using Base::SetAsBytes;
  using Base::SetAsString;
  using Base::SetAsWideString;
};

}  // namespace Detail::ComplexData

// Binary data (TFRBlob, data type Blob).
struct TBlobData : Detail::ComplexData::TLobValueAllText<TFRBlob> {
  SYS_RECORD(TBlobData)
};

// Text in the ANSI code page (TFRMemo, data type Memo).
struct TMemoData : Detail::ComplexData::TLobValue<TFRMemo> {
  SYS_RECORD(TMemoData)
  using TLobValue::AsAnsiString;
  using TLobValue::AsBytes;
  using TLobValue::AsString;
  using TLobValue::GetAsAnsiString;
  using TLobValue::GetAsBytes;
  using TLobValue::GetAsString;
  using TLobValue::SetAsAnsiString;
  using TLobValue::SetAsBytes;
  using TLobValue::SetAsString;
};

// Text in the ANSI code page (TFRAnsiMemo, data type AnsiMemo); its
// AsString is read-only.
struct TAnsiMemoData : Detail::ComplexData::TLobValue<TFRAnsiMemo> {
  SYS_RECORD(TAnsiMemoData)
  using TLobValue::AsAnsiString;
  using TLobValue::AsBytes;
  using TLobValue::AsString;
  using TLobValue::GetAsAnsiString;
  using TLobValue::GetAsBytes;
  using TLobValue::GetAsString;
  using TLobValue::SetAsAnsiString;
  using TLobValue::SetAsBytes;
};

// UTF-16 text (TFRWideMemo, data type WideMemo); its AsString is read-only.
struct TWideMemoData : Detail::ComplexData::TLobValue<TFRWideMemo> {
  SYS_RECORD(TWideMemoData)
  using TLobValue::AsBytes;
  using TLobValue::AsString;
  using TLobValue::AsWideString;
  using TLobValue::GetAsBytes;
  using TLobValue::GetAsString;
  using TLobValue::GetAsWideString;
  using TLobValue::SetAsBytes;
  using TLobValue::SetAsWideString;
};

// UTF-16 XML text (TFRXML, data type Xml), also as an XML document.
struct TXMLData : Detail::ComplexData::TLobValueAllText<TFRXML> {
  SYS_RECORD(TXMLData)
  // A new document holding the text (see TFRXML::GetAsXML).
  Sys::Ref<Sys::IXMLDocument> GetAsXML();
  Sys::Ref<Sys::IXMLDocument> AsXML();
  // Replaces the object by one holding the document's trimmed text.
  void SetAsXML(const Sys::Ref<Sys::IXMLDocument>& Value);
};

// A record is its holder reference and nothing else: storage blocks hold it
// in one pointer.
static_assert(sizeof(TBlobData) == sizeof(void*) && sizeof(TXMLData) == sizeof(void*));

}  // namespace Ferrin
