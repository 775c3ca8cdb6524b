// The large-object classes (virtual construction, hashing data objects, XML
// documents over the text) and byte-array comparison by little-endian word
// units.
#include "Ferrin.Utils.Lob.h"

#include <algorithm>
#include <vector>

#include "Ferrin.Common.Functions.h"
#include "Sys.Classes.h"
#include "Sys.Exceptions.h"
#include "Sys.XmlDoc.h"

namespace Ferrin {

namespace Detail::UtilsLob {

// Little-endian units assembled from bytes: the same order on every host.
inline uint32_t ReadLE32(const uint8_t* p) noexcept {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline uint32_t ReadLE16(const uint8_t* p) noexcept { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }

}  // namespace Detail::UtilsLob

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

// ------------------------------------------------------------- byte order

int32_t CompareBuffers(const void* A, int32_t LenA, const void* B, int32_t LenB) noexcept {
  using Detail::UtilsLob::ReadLE16;
  using Detail::UtilsLob::ReadLE32;
  const auto* a = static_cast<const uint8_t*>(A);
  const auto* b = static_cast<const uint8_t*>(B);
  const int32_t n = std::max(0, std::min(LenA, LenB));
  const int32_t words = n & ~3;
  int32_t i = 0;
  for (; i < words; i += 4) {
    const uint32_t x = ReadLE32(a + i), y = ReadLE32(b + i);
    if (x != y) return x > y ? 1 : -1;
  }
  if (n & 2) {
    const uint32_t x = ReadLE16(a + i), y = ReadLE16(b + i);
    if (x != y) return x > y ? 1 : -1;
    i += 2;
  }
  if (n & 1) {
    if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
  }
  // Both lengths are counts of real bytes, so the difference fits.
  return static_cast<int32_t>(static_cast<int64_t>(LenA) - LenB);
}

int32_t CompareByteArrays(const Sys::TBytes& A, const Sys::TBytes& B) noexcept {
  return CompareBuffers(A.Data(), A.Length(), B.Data(), B.Length());
}

}  // namespace Ferrin
