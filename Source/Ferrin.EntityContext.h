// The entity context's side of attribute-mapped entity classes. For now the
// two member records that entity classes embed as the backing fields of
// their typed reference and collection properties, which the model builder
// (Ferrin.MetaEntity) recognises by type; their operations come with the
// mapped entity.
#pragma once

#include "Sys.Object.h"
#include "Sys.TypeInfo.h"

namespace Ferrin {

class TMappedEntity;
class TMappedReference;
class TMetaReference;
class TMetaCollection;

// The backing field of a typed reference property. Owns nothing.
struct TReferenceData {
  SYS_RECORD(TReferenceData)
  TMappedEntity* FOwner = nullptr;
  TMetaReference* FMetaReference = nullptr;
  TMappedReference* FReference = nullptr;
};

// The backing field of a typed collection property. Owns nothing.
struct TCollectionData {
  SYS_RECORD(TCollectionData)
  TMappedEntity* FOwner = nullptr;
  TMetaCollection* FMetaCollection = nullptr;
  Sys::TClass FCollectionClass = nullptr;
  Sys::TObject* FCollection = nullptr;
};

}  // namespace Ferrin
