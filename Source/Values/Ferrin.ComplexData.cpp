// Large-object holders and the operations the value records share: attaching
// an object, sharing one through a new holder, and reading what a record
// holds.
#include "Ferrin.ComplexData.h"

#include "Sys.Exceptions.h"
#include "Sys.XmlDoc.h"

namespace Ferrin {

namespace Detail::ComplexData {

// The hash of a record that holds nothing.
constexpr int32_t EmptyLobHash = 42;

// Keeps one reference of a large object for a scope.
class TLobReference {
 public:
  explicit TLobReference(TFRLob* Lob) noexcept : FLob(Lob) {
    if (FLob) FLob->AddRef();
  }
  ~TLobReference() {
    if (FLob) FLob->Release();
  }
  TLobReference(const TLobReference&) = delete;
  TLobReference& operator=(const TLobReference&) = delete;

 private:
  TFRLob* FLob;
};

}  // namespace Detail::ComplexData

// ------------------------------------------------------------------ holder

TLobData::TLobData(TFRLobClass ALobClass) {
  SYS_ASSERT(ALobClass != nullptr);
  FLob = ALobClass->Create();
}

TLobData::TLobData(TFRLob* ALob) : FLob(ALob) {
  SYS_ASSERT(ALob != nullptr);
  FLob->AddRef();
}

TLobData::~TLobData() { FLob->Release(); }

// ----------------------------------------------------------------- records

namespace Detail::ComplexData {

bool TLobValueBase::GetHasValue() const {
  TFRLob* lob = FindLobAny();
  return lob && !lob->IsNull();
}

int32_t TLobValueBase::GetSize() const {
  TFRLob* lob = FindLobAny();
  return lob ? lob->Size() : 0;
}

int32_t TLobValueBase::GetHashCode() const {
  TFRLob* lob = FindLobAny();
  return lob ? HashBlobContent(lob->GetData()) : EmptyLobHash;
}

TFRLob* TLobValueBase::EnsureLobOf(TFRLobClass LobClass) {
  if (!FValue) FValue = Sys::Ref<ILobData>(Sys::Make<TLobData>(LobClass));
  return FValue->Lob();
}

void TLobValueBase::AssignFrom(const TLobValueBase& Source) {
  TFRLob* lob = Source.FindLobAny();
  // Letting go of this record's holder may drop the last other reference to
  // the object (a record assigned to itself), so it is kept alive until the
  // new holder has taken its own.
  TLobReference keep(lob);
  FValue = nullptr;
  if (lob) FValue = Sys::Ref<ILobData>(Sys::Make<TLobData>(lob));
}

}  // namespace Detail::ComplexData

// ---------------------------------------------------------------- XML data

Sys::Ref<Sys::IXMLDocument> TXMLData::GetAsXML() { return EnsureLob()->GetAsXML(); }

Sys::Ref<Sys::IXMLDocument> TXMLData::AsXML() { return GetAsXML(); }

void TXMLData::SetAsXML(const Sys::Ref<Sys::IXMLDocument>& Value) { NewLob()->SetAsXML(Value); }

}  // namespace Ferrin
