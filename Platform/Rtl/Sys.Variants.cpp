// Variant life cycle: construction from values, copy and clear of every
// kind, the custom type registry, variant arrays and the type names.
// Conversions are in Sys.Variants.Convert.cpp, arithmetic and comparison in
// Sys.Variants.Ops.cpp.
#include "Sys.Variants.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "Sys.CustomVariants.h"
#include "Sys.Format.h"
#include "Sys.VarConvert.h"

namespace Sys {

// ------------------------------------------------------------------- errors

void VarCastError() { throw EVariantTypeCastError(Msg::SInvalidVarCast); }
void VarCastError(TVarType source, TVarType dest) {
  throw EVariantTypeCastError(Format(Msg::SVarTypeCouldNotConvert, VarTypeAsText(source), VarTypeAsText(dest)));
}
void VarOverflowError(TVarType source, TVarType dest) {
  throw EVariantOverflowError(Format(Msg::SVarTypeConvertOverflow, VarTypeAsText(source), VarTypeAsText(dest)));
}
void VarInvalidOp() { throw EVariantInvalidOpError(Msg::SInvalidVarOp); }
void VarBadTypeError() { throw EVariantBadVarTypeError(Msg::SVarBadType); }

// ----------------------------------------------------------------- registry

namespace Detail::VarRegistry {

// Custom codes run from varFirstCustom to varTypeMask inclusive, hence the + 1.
constexpr int Capacity = varTypeMask + 1 - varFirstCustom;

struct TRegistry {
  // The slots are atomic so that lookups, which happen on each copy and clear of a custom value,
  // take no lock. Lock guards Next.
  std::atomic<TCustomVariantType*> Types[Capacity] = {};
  std::mutex Lock;
  // It only grows, so the code of a destroyed handler is not given to another one.
  int Next = 0;  // index of the next code to hand out
};

// The registry is built on first use, so a handler that is a global object can register during
// static initialization, whatever the order of the translation units.
TRegistry& Registry() noexcept {
  static TRegistry r;
  return r;
}

}  // namespace Detail::VarRegistry

TCustomVariantType::TCustomVariantType() {
  auto& r = Detail::VarRegistry::Registry();
  std::lock_guard<std::mutex> guard(r.Lock);
  // The limit is tested before Next moves, so a refused handler uses up no code.
  if (r.Next >= Detail::VarRegistry::Capacity) throw EVariantError(Msg::SVarTypeTooManyCustom);
  const int slot = r.Next++;
  FVarType = static_cast<TVarType>(varFirstCustom + slot);
  r.Types[slot].store(this, std::memory_order_release);
}

// Values still carrying this code then find no handler: clearing one resets its bytes without
// releasing anything, and copying one raises a bad type error.
TCustomVariantType::~TCustomVariantType() {
  auto& r = Detail::VarRegistry::Registry();
  r.Types[FVarType - varFirstCustom].store(nullptr, std::memory_order_release);
}

// The array and reference flags are masked off, so callers that care about them must test them
// separately. After the mask the index cannot pass the end of the table, because Capacity reaches
// up to varTypeMask.
TCustomVariantType* FindCustomVariantType(TVarType varType) noexcept {
  const int code = varType & varTypeMask;
  if (code < varFirstCustom) return nullptr;
  // The acquire load pairs with the release stores made by the constructor and the destructor.
  return Detail::VarRegistry::Registry().Types[code - varFirstCustom].load(std::memory_order_acquire);
}

// These are the defaults for a handler that does not override a hook: nothing is clear, and each
// cast, operation or comparison raises.
bool TCustomVariantType::IsClear(const TVarData&) const { return false; }
void TCustomVariantType::Cast(TVarData&, const TVarData&) { RaiseCastError(); }
void TCustomVariantType::CastTo(TVarData&, const TVarData&, TVarType) { RaiseCastError(); }
void TCustomVariantType::BinaryOp(TVarData&, const TVarData&, TVarOp) { RaiseInvalidOp(); }
void TCustomVariantType::UnaryOp(TVarData&, TVarOp) { RaiseInvalidOp(); }
TVariantRelationship TCustomVariantType::Compare(const TVarData&, const TVarData&) { RaiseInvalidOp(); }

// A handler that overrides only Compare gets all six comparison operators through this. There is
// no endless recursion, because the built-in Compare calls the handler's Compare and not its
// CompareOp.
bool TCustomVariantType::CompareOp(const TVarData& left, const TVarData& right, TVarOp op) {
  // The built-in ordering puts Null first and hands the rest to Compare.
  return Detail::VarOps::RelationHolds(Detail::VarOps::Compare(left, right), op);
}

void TCustomVariantType::RaiseCastError() { VarCastError(); }
void TCustomVariantType::RaiseInvalidOp() { VarInvalidOp(); }
// The bits are copied without taking any reference, so two values then share whatever the payload
// points to.
void TCustomVariantType::CopyNoInd(TVarData& dest, const TVarData& source) noexcept { dest = source; }

// dest is overwritten, not cleared, so it must own nothing on entry. The conversion comes first,
// so dest is untouched when it raises.
void TCustomVariantType::CastResult(TVarData& dest, const Variant& value, TVarType varType) {
  Variant converted = VarAsType(value, varType);
  dest = converted.Data();
  converted.RawData() = TVarData{};  // dest owns the value now
}

// ------------------------------------------------------------------ arrays

namespace Detail {

// The block behind a varArray Variant. Elements lie contiguously, the first
// index varying fastest, and are zero when new.
class TVarArrayBlock {
 public:
  TVarType ElemType = varEmpty;
  uint32_t ElemSize = 0;
  int32_t LockCount = 0;
  // The product of all dimension sizes; 0 when one dimension is empty, and Elements then stays
  // null.
  std::size_t Count = 0;
  std::vector<TVarArrayBound> Bounds;
  // Comes from calloc, so it is released with free and not with delete.
  uint8_t* Elements = nullptr;

  // A size of 0 marks a type that cannot be an element, which Create refuses. That covers
  // varString, varUString and custom types; text is held as varOleStr.
  static uint32_t SizeOf(TVarType t) noexcept {
    switch (t) {
      case varShortInt:
      case varByte:
        return 1;
      case varSmallint:
      case varWord:
      case varBoolean:
        return 2;
      case varInteger:
      case varLongWord:
      case varSingle:
      case varError:
        return 4;
      case varDouble:
      case varCurrency:
      case varDate:
      case varInt64:
      case varUInt64:
        return 8;
      case varOleStr:
      case varUnknown:
      case varDispatch:
        return sizeof(void*);
      case varVariant:
        // The slots are used as Variant objects in place, so Variant must stay the same size as
        // TVarData.
        return sizeof(TVarData);
      default:
        return 0;
    }
  }

  static TVarArrayBlock* Create(std::span<const TVarArrayBound> bounds, TVarType elemType) {
    const uint32_t size = SizeOf(elemType);
    if (size == 0 || bounds.empty() || bounds.size() > 64) throw EVariantArrayCreateError(Msg::SVarArrayCreate);
    std::size_t count = 1;
    for (const TVarArrayBound& b : bounds) {
      if (b.ElementCount < 0) throw EVariantArrayCreateError(Msg::SVarArrayCreate);
      count *= static_cast<std::size_t>(b.ElementCount);
      if (count > (std::size_t{1} << 40)) throw EVariantArrayCreateError(Msg::SVarArrayCreate);
    }
    auto* a = new TVarArrayBlock;
    a->ElemType = elemType;
    a->ElemSize = size;
    a->Count = count;
    a->Bounds.assign(bounds.begin(), bounds.end());
    if (count) {
      // Zeroed memory is a valid value for each element type: a null handle, a null interface or
      // an Empty Variant. Copying and clearing rely on that for elements not written yet.
      a->Elements = static_cast<uint8_t*>(std::calloc(count, size));
      if (!a->Elements) {
        delete a;
        RaiseOutOfMemory();
      }
    }
    return a;
  }

  TVarArrayBlock* Clone() const {
    // The copy starts with a lock count of 0, whatever the count of this block.
    TVarArrayBlock* a = Create(Bounds, ElemType);
    try {
      for (std::size_t i = 0; i < Count; ++i) CopyElement(a->Element(i), Element(i));
    } catch (...) {
      // Copying a Variant element may raise, for example when its custom type has no handler. The
      // destructor can run on the half-filled copy, since the elements not reached are still zero.
      delete a;
      throw;
    }
    return a;
  }

  ~TVarArrayBlock() {
    // Elements that hold references give them up before the memory goes.
    for (std::size_t i = 0; i < Count; ++i) ClearElement(Element(i));
    std::free(Elements);
  }

  // There is no bounds check here; callers pass a position from Offset or stay below Count.
  uint8_t* Element(std::size_t i) const noexcept { return Elements + i * ElemSize; }

  // Position of an element; out of bounds raises.
  std::size_t Offset(std::span<const int32_t> indices) const {
    if (indices.size() != Bounds.size()) throw EVariantBadIndexError(Msg::SVarArrayBounds);
    // With bounds 0..1 and 0..2, the indices (1, 2) give 1 * 1 + 2 * 2 = 5, the last of the six
    // elements.
    std::size_t pos = 0, stride = 1;
    for (std::size_t d = 0; d < Bounds.size(); ++d) {
      // The difference is taken in 64 bits because an index of 2147483647 with a low bound of -1
      // would overflow 32. In an empty dimension every index fails the next test.
      const int64_t k = int64_t{indices[d]} - Bounds[d].LowBound;
      if (k < 0 || k >= Bounds[d].ElementCount) throw EVariantBadIndexError(Msg::SVarArrayBounds);
      pos += static_cast<std::size_t>(k) * stride;
      stride *= static_cast<std::size_t>(Bounds[d].ElementCount);
    }
    return pos;
  }

  // dest is overwritten without being released, so it must be zero or already cleared. The copy
  // holds its own reference to a string or interface.
  void CopyElement(uint8_t* dest, const uint8_t* src) const {
    switch (ElemType) {
      case varOleStr: {
        void* h;
        std::memcpy(&h, src, sizeof h);
        WideString::AddRefHandle(h);
        std::memcpy(dest, &h, sizeof h);
        break;
      }
      case varUnknown:
      case varDispatch: {
        IInterface* p;
        std::memcpy(&p, src, sizeof p);
        if (p) p->_AddRef();
        std::memcpy(dest, &p, sizeof p);
        break;
      }
      case varVariant:
        new (dest) Variant(*reinterpret_cast<const Variant*>(src));
        break;
      default:
        std::memcpy(dest, src, ElemSize);
    }
  }

  void ClearElement(uint8_t* e) const noexcept {
    switch (ElemType) {
      case varOleStr: {
        void* h;
        std::memcpy(&h, e, sizeof h);
        WideString::ReleaseHandle(h);
        break;
      }
      case varUnknown:
      case varDispatch: {
        IInterface* p;
        std::memcpy(&p, e, sizeof p);
        if (p) p->_Release();
        break;
      }
      case varVariant:
        reinterpret_cast<Variant*>(e)->~Variant();
        break;
      default:
        break;
    }
    // Zero is the state of a new element, so a cleared one can be filled or cleared again.
    std::memset(e, 0, ElemSize);
  }
};

}  // namespace Detail

namespace Detail::Variants {

const Detail::TVarArrayBlock& ArrayOf(const Variant& v) {
  // Callers can use the block without further tests, since a plain value, a reference to an array
  // and an array Variant without a block all raise.
  if (!(v.VType() & varArray) || (v.VType() & varByRef) || !v.Data().VArray) VarInvalidOp();
  return *v.Data().VArray;
}

// The returned Variant owns the block and deletes it when cleared.
Variant WrapArray(TVarArrayBlock* a) noexcept {
  Variant v;
  v.RawData().VArray = a;
  v.RawData().VType = static_cast<TVarType>(varArray | a->ElemType);
  return v;
}

}  // namespace Detail::Variants

Variant VarArrayCreate(std::span<const int32_t> bounds, TVarType elementType) {
  if (bounds.empty() || bounds.size() % 2 != 0) throw EVariantArrayCreateError(Msg::SVarArrayCreate);
  std::vector<TVarArrayBound> b;
  for (std::size_t i = 0; i < bounds.size(); i += 2) {
    // The bounds come as pairs of low and high: 1, 10 gives 10 elements, 0, -1 gives an empty
    // dimension and 0, -2 raises. The 64-bit arithmetic keeps extreme bounds from wrapping.
    const int64_t n = int64_t{bounds[i + 1]} - bounds[i] + 1;
    if (n < 0 || n > INT32_MAX) throw EVariantArrayCreateError(Msg::SVarArrayCreate);
    b.push_back({static_cast<int32_t>(n), bounds[i]});
  }
  return Detail::Variants::WrapArray(Detail::TVarArrayBlock::Create(b, elementType));
}

Variant VarArrayCreate(std::initializer_list<int32_t> bounds, TVarType elementType) {
  return VarArrayCreate(std::span<const int32_t>(bounds.begin(), bounds.size()), elementType);
}

Variant VarArrayOf(std::span<const Variant> values) {
  const TVarArrayBound b{static_cast<int32_t>(values.size()), 0};
  Variant v = Detail::Variants::WrapArray(Detail::TVarArrayBlock::Create({&b, 1}, varVariant));
  auto& a = *v.RawData().VArray;
  // The new slots are already Empty Variants, so plain assignment works. If one copy raises, v
  // frees the block along with the elements copied so far.
  for (std::size_t i = 0; i < values.size(); ++i) *reinterpret_cast<Variant*>(a.Element(i)) = values[i];
  return v;
}

Variant VarArrayOf(std::initializer_list<Variant> values) {
  return VarArrayOf(std::span<const Variant>(values.begin(), values.size()));
}

Variant VarByteArrayOf(const void* data, std::size_t size) {
  if (size > INT32_MAX) throw EVariantArrayCreateError(Msg::SVarArrayCreate);
  const TVarArrayBound b{static_cast<int32_t>(size), 0};
  Variant v = Detail::Variants::WrapArray(Detail::TVarArrayBlock::Create({&b, 1}, varByte));
  // An empty array has no element memory, so there is nothing to copy into.
  if (size) std::memcpy(v.RawData().VArray->Elements, data, size);
  return v;
}

Variant VarByteArrayOf(const TBytes& bytes) { return VarByteArrayOf(bytes.Data(), bytes.size()); }

TBytes VarArrayToBytes(const Variant& v) {
  const auto& a = Detail::Variants::ArrayOf(v);
  // The test is on element size, so an array of ShortInt passes as well as one of Byte.
  if (a.Bounds.size() != 1 || a.ElemSize != 1) VarCastError(v.VType(), varArray | varByte);
  return TBytes(a.Elements, a.Count);
}

int VarArrayDimCount(const Variant& v) {
  // A value that is no array has 0 dimensions, whereas the bound and element queries below raise
  // for it.
  if (!VarIsArray(v)) return 0;
  return static_cast<int>(Detail::Variants::ArrayOf(v).Bounds.size());
}

int32_t VarArrayLowBound(const Variant& v, int dim) {
  const auto& a = Detail::Variants::ArrayOf(v);
  // Dimensions count from 1, while the Bounds vector counts from 0.
  if (dim < 1 || dim > static_cast<int>(a.Bounds.size())) throw EVariantBadIndexError(Msg::SVarArrayBounds);
  return a.Bounds[dim - 1].LowBound;
}

int32_t VarArrayHighBound(const Variant& v, int dim) {
  const auto& a = Detail::Variants::ArrayOf(v);
  if (dim < 1 || dim > static_cast<int>(a.Bounds.size())) throw EVariantBadIndexError(Msg::SVarArrayBounds);
  // An empty dimension answers one less than its low bound, for example -1 for low bound 0, so a
  // loop from low to high does not run.
  return a.Bounds[dim - 1].LowBound + a.Bounds[dim - 1].ElementCount - 1;
}

int32_t VarArrayElementCount(const Variant& v) {
  return static_cast<int32_t>(Detail::Variants::ArrayOf(v).Count);
}

TVarType VarArrayElementType(const Variant& v) { return Detail::Variants::ArrayOf(v).ElemType; }

int32_t VarArrayElementSize(const Variant& v) {
  return static_cast<int32_t>(Detail::Variants::ArrayOf(v).ElemSize);
}

void* VarArrayLock(Variant& v) {
  auto& a = const_cast<Detail::TVarArrayBlock&>(Detail::Variants::ArrayOf(v));
  ++a.LockCount;
  // The pointer goes straight to the contiguous elements and is null for an empty array. It is
  // valid only as long as the Variant keeps this block.
  return a.Elements;
}

const void* VarArrayData(const Variant& v) { return Detail::Variants::ArrayOf(v).Elements; }

void VarArrayUnlock(Variant& v) {
  auto& a = const_cast<Detail::TVarArrayBlock&>(Detail::Variants::ArrayOf(v));
  // A surplus unlock has no effect, so the count never goes negative.
  if (a.LockCount > 0) --a.LockCount;
}

Variant VarArrayGet(const Variant& v, std::initializer_list<int32_t> indices) {
  const auto& a = Detail::Variants::ArrayOf(v);
  const uint8_t* e = a.Element(a.Offset({indices.begin(), indices.size()}));
  // The element is itself a Variant, so the caller gets a copy of it and not a Variant wrapped in
  // another.
  if (a.ElemType == varVariant) return *reinterpret_cast<const Variant*>(e);
  Variant r;
  TVarData& d = r.RawData();
  // The union members share one address, so writing the element at VAny fills the member that
  // belongs to ElemType. The type is set after that, and from then on r releases the reference
  // taken here.
  a.CopyElement(reinterpret_cast<uint8_t*>(&d.VAny), e);
  d.VType = a.ElemType;
  return r;
}

void VarArrayPut(Variant& v, const Variant& value, std::initializer_list<int32_t> indices) {
  auto& a = const_cast<Detail::TVarArrayBlock&>(Detail::Variants::ArrayOf(v));
  uint8_t* e = a.Element(a.Offset({indices.begin(), indices.size()}));
  if (a.ElemType == varVariant) {
    *reinterpret_cast<Variant*>(e) = value;
    return;
  }
  // The conversion comes before the old element is cleared, so a value that does not convert
  // leaves the array unchanged.
  const Variant converted = VarAsType(value, a.ElemType);
  a.ClearElement(e);
  // The element takes its own reference, because converted releases its own on return.
  a.CopyElement(e, reinterpret_cast<const uint8_t*>(&converted.Data().VAny));
}

// ------------------------------------------------------------ construction

Variant::Variant(bool v) noexcept : FData{} {
  FData.VType = varBoolean;
  // True is stored with all 16 bits set, the OLE form. Readers should test for nonzero rather than
  // compare with 1.
  FData.VBoolean = v ? 0xFFFF : 0;
}

// One constructor per native kind: the value goes to its union member.
#define SYS_VARIANT_CTOR(CppType, Code, Member) \
  Variant::Variant(CppType v) noexcept : FData{} { \
    FData.VType = Code;                           \
    FData.Member = v;                             \
  }
// C++ treats long and long long as distinct types even where they have the same size, so each has
// its own constructor; without both, a call with the other one would be ambiguous.
SYS_VARIANT_CTOR(int8_t, varShortInt, VShortInt)
SYS_VARIANT_CTOR(uint8_t, varByte, VByte)
SYS_VARIANT_CTOR(int16_t, varSmallint, VSmallInt)
SYS_VARIANT_CTOR(uint16_t, varWord, VWord)
SYS_VARIANT_CTOR(int32_t, varInteger, VInteger)
SYS_VARIANT_CTOR(uint32_t, varLongWord, VLongWord)
SYS_VARIANT_CTOR(long, varInt64, VInt64)
SYS_VARIANT_CTOR(unsigned long, varUInt64, VUInt64)
SYS_VARIANT_CTOR(long long, varInt64, VInt64)
SYS_VARIANT_CTOR(unsigned long long, varUInt64, VUInt64)
SYS_VARIANT_CTOR(float, varSingle, VSingle)
SYS_VARIANT_CTOR(double, varDouble, VDouble)
#undef SYS_VARIANT_CTOR

Variant::Variant(long double v) : FData{} {
  FData.VType = varDouble;
  FData.VDouble = ExtendedToDouble(v);
}

Variant::Variant(Currency v) noexcept : FData{} {
  FData.VType = varCurrency;
  FData.VCurrency = v.Raw();
}

Variant::Variant(TDateTime v) noexcept : FData{} {
  FData.VType = varDate;
  FData.VDate = v.Value();
}

Variant::Variant(const String& v) noexcept : FData{} {
  FData.VType = varUString;
  // The Variant shares the buffer of the String and holds its own reference, which ClearOwned
  // gives back.
  String::AddRefHandle(v.Handle());
  FData.VUString = v.Handle();
}

Variant::Variant(const char16_t* v) : Variant(String(v)) {}

Variant::Variant(const WideString& v) noexcept : FData{} {
  FData.VType = varOleStr;
  WideString::AddRefHandle(v.Handle());
  FData.VOleStr = v.Handle();
}

Variant::Variant(const AnsiString& v) noexcept : FData{} {
  FData.VType = varString;
  AnsiString::AddRefHandle(v.Handle());
  FData.VString = v.Handle();
}

Variant::Variant(IInterface* v) noexcept : FData{} {
  FData.VType = varUnknown;
  // A null interface is stored too: the type stays varUnknown, and VarIsClear reports such a value
  // as clear.
  if (v) v->_AddRef();
  FData.VUnknown = v;
}

Variant Variant::Null() noexcept {
  Variant v;
  v.FData.VType = varNull;
  return v;
}

Variant Variant::FromPointer(const void* p) noexcept {
  Variant v;
  // The flag stands alone, without a base type. The address is not owned, and Compare treats such
  // values as equal only when the addresses match.
  v.FData.VType = varByRef;
  v.FData.VPointer = const_cast<void*>(p);
  return v;
}

Variant Variant::FromError(int32_t code) noexcept {
  Variant v;
  v.FData.VType = varError;
  v.FData.VError = code;
  return v;
}

Variant Variant::RefTo(const Variant& target) noexcept {
  Variant v;
  v.FData.VType = static_cast<TVarType>((target.VType() & ~varByRef) | varByRef);
  // The reference points at the target's whole TVarData, not at the value inside it, and keeps
  // nothing alive, so target must outlive it.
  v.FData.VPointer = const_cast<TVarData*>(&target.FData);
  return v;
}

// ---------------------------------------------------------- copy and clear

void Variant::ClearOwned() noexcept {
  const TVarType t = FData.VType;
  // References are tested first, because a reference to an array carries both flags and must not
  // delete a block that belongs to its target.
  if (t & varByRef) {
    FData = TVarData{};
    return;
  }
  if (t & varArray) {
    delete FData.VArray;
    FData = TVarData{};
    return;
  }
  switch (t) {
    case varOleStr:
      WideString::ReleaseHandle(FData.VOleStr);
      break;
    case varString:
      AnsiString::ReleaseHandle(FData.VString);
      break;
    case varUString:
      String::ReleaseHandle(FData.VUString);
      break;
    case varUnknown:
    case varDispatch:
      if (FData.VUnknown) FData.VUnknown->_Release();
      break;
    default:
      if (t >= varFirstCustom) {
        if (TCustomVariantType* h = FindCustomVariantType(t)) {
          // The handler releases its payload and must also reset FData itself, since the return
          // skips the common reset below.
          h->Clear(FData);
          return;
        }
      }
      break;
  }
  FData = TVarData{};
}

Variant::~Variant() { Clear(); }

Variant::Variant(const Variant& o) : FData{} { VarCopy(*this, o); }

Variant& Variant::operator=(const Variant& o) {
  if (this != &o) {
    // The copy is made before anything is cleared. If it raises, this Variant keeps its value, and
    // o may even be an element of the array that is about to be freed.
    Variant copy(o);
    Clear();
    FData = copy.FData;
    // The handles have moved to this Variant, so the temporary must not release them.
    copy.FData = TVarData{};
  }
  return *this;
}

Variant& Variant::operator=(Variant&& o) noexcept {
  if (this != &o) {
    Clear();
    FData = o.FData;
    o.FData = TVarData{};
  }
  return *this;
}

void VarClear(Variant& v) noexcept { v.Clear(); }

void VarCopy(Variant& dest, const Variant& source) {
  if (&dest == &source) return;
  // The common cases without the general copy: plain values own nothing, a
  // String shares its buffer. Taken before dest is cleared, which may free
  // what source lies in.
  if (const TVarData s = source.Data(); Variant::OwnsNothing(s.VType) || s.VType == varUString) {
    // The reference is taken before dest is cleared, which could otherwise drop the last one to
    // this very buffer.
    if (s.VType == varUString) String::AddRefHandle(s.VUString);
    dest.Clear();
    dest.RawData() = s;
    return;
  }
  // The copy is built aside and moved into dest at the end, so an exception on the way leaves dest
  // as it was.
  Variant result;
  TVarData& d = result.RawData();
  const TVarData& s = source.Data();
  const TVarType t = s.VType;
  if (t & varByRef) {
    // Copying a reference copies the pointer, so both Variants refer to the same target.
    d = s;
  } else if (t & varArray) {
    // Arrays are copied element by element and not shared, so a later VarArrayPut into one Variant
    // does not show in the other.
    d.VArray = s.VArray ? s.VArray->Clone() : nullptr;
    // The type is set after the clone succeeds. If Clone raises, result is still Empty and its
    // destructor has nothing to free.
    d.VType = t;
  } else {
    switch (t) {
      case varOleStr:
        WideString::AddRefHandle(s.VOleStr);
        d = s;
        break;
      case varString:
        AnsiString::AddRefHandle(s.VString);
        d = s;
        break;
      case varUnknown:
      case varDispatch:
        if (s.VUnknown) s.VUnknown->_AddRef();
        d = s;
        break;
      default:
        if (t >= varFirstCustom) {
          TCustomVariantType* h = FindCustomVariantType(t);
          // Without a handler nobody knows what the payload owns, so the copy is refused rather
          // than made bit by bit.
          if (!h) VarBadTypeError();
          h->Copy(d, s, true);
        } else {
          d = s;
        }
        break;
    }
  }
  dest = std::move(result);
}

// ------------------------------------------------------------------ queries

bool VarIsClear(const Variant& v) {
  const TVarType t = v.VType();
  // Null is not clear: it falls through to the end and answers false.
  if (t == varEmpty) return true;
  if (t == varUnknown || t == varDispatch) return v.Data().VUnknown == nullptr;
  // The lookup ignores the flags, so arrays of and references to custom values have to be excluded
  // here before the handler sees the data.
  if (TCustomVariantType* h = FindCustomVariantType(t); h && !(t & (varArray | varByRef))) return h->IsClear(v.Data());
  return false;
}

bool VarIsStr(const Variant& v) noexcept {
  // The mask drops the flags, so a typed reference to a text also answers true.
  const TVarType t = v.VType() & varTypeMask;
  return t == varOleStr || t == varString || t == varUString;
}

bool VarIsOrdinal(const Variant& v) noexcept {
  // Boolean counts as an ordinal, and through VarIsNumeric as a number too.
  switch (v.VType() & varTypeMask) {
    case varSmallint:
    case varInteger:
    case varBoolean:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varUInt64:
      return true;
    default:
      return false;
  }
}

bool VarIsFloat(const Variant& v) noexcept {
  // Date and Currency count as floating-point here, though arithmetic gives each of them a path of
  // its own.
  switch (v.VType() & varTypeMask) {
    case varSingle:
    case varDouble:
    case varDate:
    case varCurrency:
      return true;
    default:
      return false;
  }
}

bool VarIsNumeric(const Variant& v) noexcept { return VarIsOrdinal(v) || VarIsFloat(v); }

bool VarIsCustom(const Variant& v) noexcept { return (v.VType() & varTypeMask) >= varFirstCustom; }

String VarTypeAsText(TVarType t) {
  // The position in this table is the type code itself, so the entries must keep the order of the
  // codes; 15 has no name and shows as its hex code.
  static constexpr const char16_t* names[] = {
      u"Empty",    u"Null",    u"Smallint", u"Integer", u"Single",  u"Double",   u"Currency", u"Date",
      u"OleStr",   u"Dispatch", u"Error",   u"Boolean", u"Variant", u"Unknown",  u"Decimal",  u"$000F",
      u"ShortInt", u"Byte",    u"Word",     u"LongWord", u"Int64",  u"UInt64"};
  const TVarType base = t & varTypeMask;
  String text;
  if (base < std::size(names)) {
    text = names[base];
  } else if (base == varString) {
    text = u"String";
  } else if (base == 0x101) {
    text = u"Any";
  } else if (base == varUString) {
    text = u"UnicodeString";
  } else if (TCustomVariantType* h = FindCustomVariantType(base)) {
    text = h->ClassName();
  } else {
    // A code without a name or handler is still reported, as four hex digits, so error messages
    // can be built for any value.
    text = u"$" + IntToHex(base, 4);
  }
  if (t & varArray) text = u"Array " + text;
  // The reference prefix goes outermost, as in "ByRef Array Integer". A bare pointer has no base
  // type and reads just "ByRef", not "ByRef Empty".
  if (t & varByRef) text = base == varEmpty ? String(u"ByRef") : u"ByRef " + text;
  return text;
}

}  // namespace Sys
