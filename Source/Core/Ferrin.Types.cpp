// The GUID custom Variant type: GUIDs carried in Variants as a 16-byte block
// owned by the Variant, with text casts both ways and equality only.
#include "Ferrin.Types.h"

#include "Sys.CustomVariants.h"
#include "Sys.Guid.h"

namespace Ferrin {

// Converts GUID Variants to and from text and compares them, through one shared instance that the
// free functions below reach by a static pointer. InitGUIDVariantType must run first: without the
// instance GUIDVarType gives 0 and IsGUIDVariant is false, so VariantToGUID handles only Empty,
// Null and text. A GUID Variant with no block reads as the all-zero GUID in casts, comparisons and
// IsClear alike.
class TGUIDVariantType final : public Sys::TRecordVariantType<Sys::TGUID> {
  SYS_CLASS(TGUIDVariantType, Sys::TCustomVariantType)
 public:
  bool IsClear(const Sys::TVarData& v) const override {
    const Sys::TGUID* g = RecordOf(v);
    return !g || g->IsEmpty();
  }

  // Text is parsed directly; anything else goes through its text first, so a
  // Variant without a text form raises the Variant cast error.
  void Cast(Sys::TVarData& dest, const Sys::TVarData& source) override {
    const Sys::Variant& s = Sys::Variant::FromData(source);
    const Sys::String text = Sys::VarIsStr(s) ? s.AsString() : Sys::VarAsType(s, Sys::varUString).AsString();
    SetRecord(dest, Sys::StringToGUID(text));
  }

  void CastTo(Sys::TVarData& dest, const Sys::TVarData& source, Sys::TVarType varType) override {
    if ((source.VType & Sys::varTypeMask) != VarType()) RaiseCastError();
    const Sys::TGUID* g = RecordOf(source);
    const Sys::String text = Sys::GUIDToString(g ? *g : Sys::TGUID::Empty());
    Sys::Variant r = varType == Sys::varOleStr ? Sys::Variant(Sys::WideString(text)) : Sys::Variant(text);
    // Other targets are converted from the braced text, so they succeed only where VarAsType
    // accepts such text.
    if (varType != Sys::varOleStr && varType != Sys::varUString) r = Sys::VarAsType(r, varType);
    dest = r.Data();
    // dest now holds the raw data, text pointer included; blanking r keeps its destructor from
    // releasing that text.
    r.RawData() = Sys::TVarData{};
  }

  bool CompareOp(const Sys::TVarData& left, const Sys::TVarData& right, Sys::TVarOp op) override {
    // No cast is tried here: a GUID Variant against text raises, even when the text spells the
    // same GUID.
    const bool both = (left.VType & Sys::varTypeMask) == VarType() && (right.VType & Sys::varTypeMask) == VarType();
    if (!both || (op != Sys::TVarOp::opCmpEQ && op != Sys::TVarOp::opCmpNE)) RaiseInvalidOp();
    const Sys::TGUID* a = RecordOf(left);
    const Sys::TGUID* b = RecordOf(right);
    const bool equal = (a ? *a : Sys::TGUID::Empty()) == (b ? *b : Sys::TGUID::Empty());
    return op == Sys::TVarOp::opCmpEQ ? equal : !equal;
  }
};

namespace Detail::GuidVariant {
TGUIDVariantType*& Instance() noexcept {
  static TGUIDVariantType* instance = nullptr;
  return instance;
}
}  // namespace Detail::GuidVariant

Sys::TCustomVariantType* GUIDVariantType() noexcept { return Detail::GuidVariant::Instance(); }

Sys::TVarType GUIDVarType() noexcept {
  const auto* t = Detail::GuidVariant::Instance();
  return t ? t->VarType() : 0;
}

bool IsGUIDVariant(const Sys::Variant& v) noexcept {
  const Sys::TVarType code = GUIDVarType();
  // Code 0 is also that of an Empty Variant, which would pass as a GUID while no type is
  // registered.
  return code != 0 && (v.VType() & Sys::varTypeMask) == code;
}

void VariantToGUID(const Sys::Variant& v, Sys::TGUID& g) {
  if (Sys::VarIsEmpty(v) || Sys::VarIsNull(v)) {
    g = Sys::TGUID::Empty();
  } else if (IsGUIDVariant(v)) {
    const Sys::TGUID* p = TGUIDVariantType::RecordOf(v.Data());
    g = p ? *p : Sys::TGUID::Empty();
  } else if (Sys::VarIsStr(v)) {
    g = Sys::StringToGUID(v.AsString());
  } else {
    Sys::VarCastError();
  }
}

void InitGUIDVariantType() {
  if (!Detail::GuidVariant::Instance()) Detail::GuidVariant::Instance() = new TGUIDVariantType;
}

void FinalGUIDVariantType() noexcept {
  delete Detail::GuidVariant::Instance();
  // Resetting the pointer makes GUIDVarType return 0 again and lets a later InitGUIDVariantType
  // create a new instance.
  Detail::GuidVariant::Instance() = nullptr;
}

}  // namespace Ferrin
