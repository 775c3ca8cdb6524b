// The large-object classes (virtual construction, hashing data objects, XML
// documents over the text).
#include "Ferrin.Utils.Lob.h"

#include <vector>

#include "Ferrin.Common.Functions.h"
#include "Sys.Classes.h"
#include "Sys.Exceptions.h"
#include "Sys.XmlDoc.h"

namespace Ferrin {

// ------------------------------------------------------------ content hash

int32_t HashBlobContent(TKSBlobData* Data) {
  const int32_t size = Data->GetSize();
  if (size <= 0) return 0;
  // Plain data whose content lies in one piece is hashed in place; any other
  // layout (several pieces, or a stored form such as compression that is
  // not the content) is read out as one run first.
  if (!Data->InheritsFrom(TCompressedBlobData::StaticClass())) {
    const TPieceHeader* run = nullptr;
    bool single = true;
    for (const TPieceHeader* p = Data->FirstPiece(); p && single; p = p->Next) {
      if (p->Used == 0) continue;
      if (run) single = false;
      run = p;
    }
    if (single && run && run->Used == size) return HashBuffer(PieceData(run), size, 0);
  }
  std::vector<uint8_t> content(static_cast<std::size_t>(size));
  const int32_t read = Data->Read(0, size, content.data());
  return HashBuffer(content.data(), read, 0);
}

// ------------------------------------------------------ large-object classes

TFRLob::TFRLob() : TBlob(false) { Sys::RaiseAbstractError(); }

TKSBlobData* TFRLob::CreateBlobData() { return Sys::Make<TFRBlobData>(); }

Sys::Ref<Sys::IXMLDocument> TFRXML::GetAsXML() {
  Sys::Ref<Sys::IXMLDocument> doc = Sys::NewXMLDocument();
  doc->XML()->SetText(AsString());
  return doc;
}

Sys::Ref<Sys::IXMLDocument> TFRXML::AsXML() { return GetAsXML(); }

void TFRXML::SetAsXML(const Sys::Ref<Sys::IXMLDocument>& Value) {
  SetAsString(Value ? Sys::Trim(Value->XML()->Text()) : Sys::String());
}

}  // namespace Ferrin
