// The object loader: moves values between the mapped members of plain
// objects (classes mapped by attributes that hold no record buffer), key
// values and the untyped entities that the caches keep for them, through
// the object meta-entity manager's mapping records. A member of a nullable
// record type is read and written as its whole record, any other member
// directly.
#pragma once

#include "Sys.Object.h"

namespace Ferrin {

class TCustomKey;
class TMetaEntity;
class TMetaType;
class TEntity;
class IFRCursor;

// Class methods only; never instantiated. Its errors name TObjectLoader.
class TObjectLoader : public Sys::TObject {
  SYS_CLASS(TObjectLoader, Sys::TObject)
 public:
  TObjectLoader() = delete;

  // The key's values from the object's key members. The first form finds
  // the object's meta entity ("Can not find meta entity information for
  // the %s class").
  static void EntityToKey(Sys::TObject* AEntity, TCustomKey* AKey);
  static void EntityToKey(TMetaEntity* AMetaEntity, Sys::TObject* AEntity, TCustomKey* AKey);
  // The key's values into the object's key members.
  static void KeyToEntity(TCustomKey* AKey, Sys::TObject* AEntity);
  static void KeyToEntity(TCustomKey* AKey, TMetaEntity* AMetaEntity, Sys::TObject* AEntity);
  // The first non-zero comparison, in key order, of a key value with the
  // object's member (the sign of the key's value against the member's); 0
  // when all are equal.
  static int32_t Compare(Sys::TObject* AEntity, TCustomKey* AKey);
  static int32_t Compare(TMetaEntity* AMetaEntity, Sys::TObject* AEntity, TCustomKey* AKey);
  // The values of AParent, the untyped entity of the plain object's parent
  // (row) item, into the members of the plain object AEntity.
  static void EntityFromParent(Sys::TObject* AEntity, TEntity* AParent);
  // The members of the plain object AChild into the untyped entity AEntity,
  // through its attributes' assignment path.
  static void EntityFromChild(Sys::TObject* AEntity, Sys::TObject* AChild);
  // Not supported: both fail an assertion.
  static void EntityFromCursor(Sys::TObject* AEntity, IFRCursor* ACursor);
  static TEntity* EntityFromMetaType(TMetaType* MetaType);

 private:
  static TMetaEntity* MetaEntityOf(Sys::TObject* AEntity);
  // The mapped meta type's meta entity of an untyped entity.
  static TMetaEntity* MetaEntityOf(TEntity* AEntity);
};

}  // namespace Ferrin
