// Custom Variant types: a registry that hands out type codes from
// varFirstCustom upwards and routes every operation on a Variant of such a
// code to the type's hooks. Only the units that define a custom type include
// this header.
#pragma once

#include <atomic>
#include <cstring>
#include <new>

#include "Sys.Variants.h"

namespace Sys {

// Base of every custom Variant type. Its constructor takes the next free
// code and registers the instance; its destructor retires the code (codes
// are never handed out twice, so a stale Variant can never be mistaken for
// another type).
class TCustomVariantType : public TObject {
  SYS_CLASS(TCustomVariantType, TObject)
 public:
  TCustomVariantType();
  ~TCustomVariantType() override;
  TCustomVariantType(const TCustomVariantType&) = delete;
  TCustomVariantType& operator=(const TCustomVariantType&) = delete;

  TVarType VarType() const noexcept { return FVarType; }

  // Hooks, in slot order. Each receives the raw data of Variants whose base
  // type is this type (Cast: of the destination; CastTo: of the source).

  // True when the value counts as clear (VarIsClear). Base: False.
  virtual bool IsClear(const TVarData& v) const;
  // Dest (already cleared) becomes a value of this type converted from
  // Source, a Variant of any type. Base: "Invalid variant type conversion".
  virtual void Cast(TVarData& dest, const TVarData& source);
  // Dest (already cleared) becomes Source, of this type, converted to
  // varType. Base: "Invalid variant type conversion".
  virtual void CastTo(TVarData& dest, const TVarData& source, TVarType varType);
  // Frees what the value owns and leaves Dest Empty (all zero). Must not raise.
  virtual void Clear(TVarData& v) noexcept = 0;
  // Dest (already cleared) becomes a copy of Source. With indirect and a
  // by-reference Source the reference itself is copied.
  virtual void Copy(TVarData& dest, const TVarData& source, bool indirect) = 0;
  // Arithmetic with Left of this type (or Right, when Left is not custom);
  // the result replaces Left. Base: "Invalid variant operation".
  virtual void BinaryOp(TVarData& left, const TVarData& right, TVarOp op);
  // Negate and not. Base: "Invalid variant operation".
  virtual void UnaryOp(TVarData& operand, TVarOp op);
  // The operator comparisons (opCmpEQ .. opCmpGE); the operands come as
  // given, one of them of this type. Base: derived from Compare.
  virtual bool CompareOp(const TVarData& left, const TVarData& right, TVarOp op);
  // The ordering of the operands. Base: "Invalid variant operation".
  virtual TVariantRelationship Compare(const TVarData& left, const TVarData& right);

  // Helpers for the hooks.
  [[noreturn]] static void RaiseCastError();
  [[noreturn]] static void RaiseInvalidOp();
  // Copy of a by-reference Variant without following the reference.
  static void CopyNoInd(TVarData& dest, const TVarData& source) noexcept;
  // Dest (already cleared) becomes value converted to varType: the tail of
  // a CastTo that has put its value into a standard Variant.
  static void CastResult(TVarData& dest, const Variant& value, TVarType varType);

 private:
  TVarType FVarType;
};

// The type registered for a code (flags removed), or nil.
TCustomVariantType* FindCustomVariantType(TVarType varType) noexcept;

// The family of custom types whose value is one fixed-size record held in a
// block of its own, pointed at by the data word (GUIDs, TBcd, SQL time
// stamps). It supplies Clear, Copy and the access to the record.
template <class TRecord>
class TRecordVariantType : public TCustomVariantType {
 public:
  // A new Variant of this type holding a copy of r.
  Variant Create(const TRecord& r) const {
    Variant v;
    TVarData& d = v.RawData();
    d.VPointer = new TRecord(r);
    d.VType = VarType();
    return v;
  }
  // The record of a Variant of this type (by reference too); nil when none.
  static const TRecord* RecordOf(const TVarData& v) noexcept {
    if (v.VType & varByRef) {
      const auto* target = static_cast<const TVarData*>(v.VPointer);
      return target ? static_cast<const TRecord*>(target->VPointer) : nullptr;
    }
    return static_cast<const TRecord*>(v.VPointer);
  }
  // Makes Dest (already cleared) a value of this type holding r.
  void SetRecord(TVarData& dest, const TRecord& r) const {
    dest.VPointer = new TRecord(r);
    dest.VType = VarType();
  }

  void Clear(TVarData& v) noexcept override {
    delete static_cast<TRecord*>(v.VPointer);
    v = TVarData{};
  }
  void Copy(TVarData& dest, const TVarData& source, bool indirect) override {
    if (indirect && (source.VType & varByRef)) {
      CopyNoInd(dest, source);
      return;
    }
    const TRecord* r = RecordOf(source);
    dest.VPointer = new TRecord(r ? *r : TRecord{});
    dest.VType = VarType();
  }
};

// The one instance of a custom type, registered on first use. Is() answers
// without registering, so a type test never takes a code of its own.
template <class TType>
class TOnDemandVariantType {
 public:
  static TType& Get() {
    static TType type;
    static const bool published = (Slot().store(&type, std::memory_order_release), true);
    (void)published;
    return type;
  }
  // Whether v (flags removed) is of this type; False while unregistered.
  static bool Is(const Variant& v) noexcept {
    const TType* t = Slot().load(std::memory_order_acquire);
    return t && (v.VType() & varTypeMask) == t->VarType();
  }

 private:
  static std::atomic<TType*>& Slot() noexcept {
    static std::atomic<TType*> slot{nullptr};
    return slot;
  }
};

}  // namespace Sys
