// Object types: the description of a structured field value (store codes
// 35..38), its attributes, and attribute paths such as A.B[2].C resolved
// into chains of attribute links. The stores of this system create no
// object fields; a descendant that does fills a type's attributes and
// answers the child-field requests of TData. Part of
// Ferrin.Common.VexMemData; include that header.
#pragma once

#include <cstdint>

#include "Ferrin.Common.Types.h"
#include "Ferrin.Common.VexMemData.Blob.h"
#include "Ferrin.Common.VexMemData.Data.h"
#include "Sys.Strings.h"

namespace Ferrin {

class TAttribute;
class TAttributeChain;

// A structured type, reference-counted. It owns its attributes and frees
// them when it goes.
class TObjectType : public TSharedObject {
  SYS_CLASS(TObjectType, TSharedObject)
 public:
  TObjectType();
  ~TObjectType() override;

  // The attribute at the end of a path (upper-cased; blanks and control
  // characters before each step ignored): "NAME", "A.B", "ITEMS[3]" (the
  // element attribute ELEMENT of an array attribute, index 3), "A.B[2].C".
  // Nil for a missing attribute, a bad index or a missing "]", and for a
  // "." after an attribute that is no object, reference, array or table.
  virtual TAttribute* FindAttribute(const Sys::String& Name);
  // As FindAttribute; raises Exception "Attribute %s not found".
  TAttribute* GetAttribute(const Sys::String& Name);
  // The first link of the path's chain (free any link to free the chain);
  // raises Exception "Attribute %s not found".
  TAttributeChain* GetAttributeChain(const Sys::String& Name);

  const Sys::String& Name() const noexcept { return FName; }
  StoreDataType DataType() const noexcept { return FDataType; }
  int32_t Size() const noexcept { return FSize; }
  int AttributeCount() const noexcept { return FAttributes->Count(); }
  TAttribute* Attributes(int Index) const;

 protected:
  // The chain of the path, or nil.
  TAttributeChain* ResolveChain(const Sys::String& Name);

  Sys::String FName;
  StoreDataType FDataType = sdtUnknown;
  int32_t FSize = 0;
  TKSObjectList* FAttributes;
};

// One attribute of an object type.
class TAttribute : public Sys::TObject {
  SYS_CLASS(TAttribute, Sys::TObject)
 public:
  TAttribute() = default;
  ~TAttribute() override;
  TAttribute(const TAttribute&) = delete;
  TAttribute& operator=(const TAttribute&) = delete;

  // The name in the source; Name here, and setting it does nothing.
  virtual Sys::String GetActualName() const { return FName; }
  virtual void SetActualName(const Sys::String& /*Value*/) {}

  const Sys::String& Name() const noexcept { return FName; }
  void SetName(const Sys::String& Value) { FName = Value; }
  StoreDataType DataType() const noexcept { return FDataType; }
  void SetDataType(StoreDataType Value) noexcept { FDataType = Value; }
  StoreDataType SubDataType() const noexcept { return FSubDataType; }
  void SetSubDataType(StoreDataType Value) noexcept { FSubDataType = Value; }
  uint16_t Length() const noexcept { return FLength; }
  void SetLength(uint16_t Value) noexcept { FLength = Value; }
  uint16_t Scale() const noexcept { return FScale; }
  void SetScale(uint16_t Value) noexcept { FScale = Value; }
  int32_t Size() const noexcept { return FSize; }
  void SetSize(int32_t Value) noexcept { FSize = Value; }
  int32_t DataSize() const noexcept { return FDataSize; }
  void SetDataSize(int32_t Value) noexcept { FDataSize = Value; }
  int32_t Offset() const noexcept { return FOffset; }
  void SetOffset(int32_t Value) noexcept { FOffset = Value; }
  int32_t IndicatorOffset() const noexcept { return FIndicatorOffset; }
  void SetIndicatorOffset(int32_t Value) noexcept { FIndicatorOffset = Value; }
  uint16_t AttributeNo() const noexcept { return FAttributeNo; }
  void SetAttributeNo(uint16_t Value) noexcept { FAttributeNo = Value; }
  // The attribute's own structured type, one reference held.
  TObjectType* ObjectType() const noexcept { return FObjectType; }
  void SetObjectType(TObjectType* Value);
  // The type the attribute belongs to (not counted).
  TObjectType* Owner() const noexcept { return FOwner; }
  void SetOwner(TObjectType* Value) noexcept { FOwner = Value; }
  bool Fixed() const noexcept { return FFixed; }
  void SetFixed(bool Value) noexcept { FFixed = Value; }

 protected:
  Sys::String FName;
  StoreDataType FDataType = sdtUnknown;
  StoreDataType FSubDataType = sdtUnknown;
  uint16_t FLength = 0;
  uint16_t FScale = 0;
  int32_t FSize = 0;
  int32_t FDataSize = 0;
  int32_t FOffset = 0;
  int32_t FIndicatorOffset = 0;
  uint16_t FAttributeNo = 0;
  TObjectType* FObjectType = nullptr;
  TObjectType* FOwner = nullptr;
  bool FFixed = false;
};

// One step of an attribute path: a doubly linked list whose links are
// freed together (freeing any link frees the whole chain).
class TAttributeChain : public Sys::TObject {
  SYS_CLASS(TAttributeChain, Sys::TObject)
 public:
  // After Prev (whose Next becomes this link); Index is the element index,
  // -1 for a link that is no array element.
  TAttributeChain(TAttribute* Attribute, TAttributeChain* Prev, int32_t Index);
  ~TAttributeChain() override;
  TAttributeChain(const TAttributeChain&) = delete;
  TAttributeChain& operator=(const TAttributeChain&) = delete;

  TAttributeChain* First();
  TAttributeChain* Last();
  // The path from this link on: "A.B[2].C".
  Sys::String AsString() const;

  TAttribute* Attribute() const noexcept { return FAttribute; }
  int32_t Index() const noexcept { return FIndex; }
  TAttributeChain* Prev() const noexcept { return FPrev; }
  TAttributeChain* Next() const noexcept { return FNext; }

 private:
  TAttribute* FAttribute;
  int32_t FIndex;
  TAttributeChain* FPrev;
  TAttributeChain* FNext = nullptr;
};

}  // namespace Ferrin
