// The large-object part of the library's utilities: the blob classes behind
// the large-object values of entities (one per stored form: bytes, ANSI
// text, UTF-16 text, XML) and their data objects with a content hash. The
// byte-array order its users compare with lives in Ferrin.Utils.h.
//
// Each large-object class can be created from its class reference
// (TFRLobClass::Create), so that a holder can make an object of a class it
// only knows at run time.
#pragma once

#include <cstdint>

#include "Ferrin.Common.VexMemData.h"
#include "Ferrin.Utils.h"
#include "Sys.Object.h"
#include "Sys.Strings.h"

namespace Sys {
class IXMLDocument;
}  // namespace Sys

namespace Ferrin {

// ------------------------------------------------------------ content hash

// The hash of a data object's content taken as one run of bytes:
// HashBuffer(content, size, 0), and 0 for no content. How the content is
// cut into pieces does not matter, so equal contents hash equally.
int32_t HashBlobContent(TKSBlobData* Data);

// The data object of the large-object classes: blob data that can hash its
// content.
class TFRBlobData : public TKSBlobData {
  SYS_CLASS(TFRBlobData, TKSBlobData)
 public:
  int32_t GetHash() { return HashBlobContent(this); }
};

// ------------------------------------------------------ large-object classes

class TFRLob;

// The metaclass of the large-object classes. Its Create is the classes'
// virtual parameterless constructor: each concrete class makes itself with
// its own text form; on TFRLob itself it raises EAbstractError.
using TFRLobMeta = Sys::TMetaclass<TFRLob>;
using TFRLobClass = const TFRLobMeta*;

// A blob whose data objects can hash themselves. Make the concrete classes
// with Sys::Make<T>() or through their class reference, and end them with
// Release.
class TFRLob : public TBlob {
  SYS_CLASS_META(TFRLob, TBlob, TFRLobMeta)
 public:
  // The class reference's constructor on TFRLob itself: EAbstractError.
  TFRLob();
  explicit TFRLob(bool IsUnicode) : TBlob(IsUnicode) {}
  // A TFRBlobData.
  TKSBlobData* CreateBlobData() override;
  // The class reference of this object.
  TFRLobClass LobClassType() const noexcept { return static_cast<TFRLobClass>(ClassType()); }
};

// Bytes.
class TFRBlob : public TFRLob {
  SYS_CLASS(TFRBlob, TFRLob)
 public:
  TFRBlob() : TFRLob(false) {}

 protected:
  explicit TFRBlob(bool IsUnicode) : TFRLob(IsUnicode) {}
};

// Text in the ANSI code page.
class TFRMemo : public TFRLob {
  SYS_CLASS(TFRMemo, TFRLob)
 public:
  TFRMemo() : TFRLob(false) {}
};

// Text in the ANSI code page.
class TFRAnsiMemo : public TFRLob {
  SYS_CLASS(TFRAnsiMemo, TFRLob)
 public:
  TFRAnsiMemo() : TFRLob(false) {}
};

// UTF-16 text.
class TFRWideMemo : public TFRLob {
  SYS_CLASS(TFRWideMemo, TFRLob)
 public:
  TFRWideMemo() : TFRLob(true) {}
};

// UTF-16 XML text, also read and written as an XML document.
class TFRXML : public TFRBlob {
  SYS_CLASS(TFRXML, TFRBlob)
 public:
  TFRXML() : TFRBlob(true) {}

  // A new document of its own, owned by its interface references, whose XML
  // text is the content.
  Sys::Ref<Sys::IXMLDocument> GetAsXML();
  Sys::Ref<Sys::IXMLDocument> AsXML();
  // Stores the document's XML text (its lines joined by line breaks)
  // without leading and trailing blanks and control characters. A nil
  // document stores the empty text.
  void SetAsXML(const Sys::Ref<Sys::IXMLDocument>& Value);
};

}  // namespace Ferrin
