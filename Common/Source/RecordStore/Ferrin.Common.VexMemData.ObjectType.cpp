// Object types, their attributes and attribute paths: resolving A.B[2].C
// step by step into a chain of attribute links.
#include "Ferrin.Common.VexMemData.ObjectType.h"

#include <algorithm>
#include <string>

#include "Ferrin.Common.VexMemData.Private.h"
#include "Sys.CodePages.h"
#include "Sys.Exceptions.h"
#include "Sys.Format.h"

namespace Ferrin {

namespace Detail::VexMemObjectType {

// The attribute of an array type that stands for its elements.
inline constexpr const char16_t* ElementName = u"ELEMENT";

// Codes whose values have attributes of their own: object, reference,
// array, table.
inline bool HasAttributes(StoreDataType dt) noexcept { return dt >= sdtObject && dt <= sdtTable; }

}  // namespace Detail::VexMemObjectType

namespace VOT = Detail::VexMemObjectType;

// ------------------------------------------------------------ object type

TObjectType::TObjectType() : FAttributes(new TKSObjectList) {}

TObjectType::~TObjectType() { delete FAttributes; }

TAttribute* TObjectType::Attributes(int Index) const {
  return static_cast<TAttribute*>(static_cast<Sys::TObject*>(FAttributes->Get(Index)));
}

// Each turn of the loop consumes one step and looks it up in the type reached so far. "A.B[2].C"
// takes A, then B up to the bracket, then ELEMENT with index 2 in B's type, then C. While
// resolving, chain points at the newest link.
TAttributeChain* TObjectType::ResolveChain(const Sys::String& Name) {
  const std::u16string_view path = Name.View();
  TObjectType* type = this;
  TAttributeChain* chain = nullptr;
  // The lambda captures chain by reference, so it frees whatever has been linked by the time of
  // the failure; freeing the newest link takes the earlier ones along.
  auto fail = [&chain]() -> TAttributeChain* {
    if (chain) chain->Free();
    return nullptr;
  };
  std::size_t at = 0;
  for (;;) {
    while (at < path.size() && path[at] <= u' ') ++at;
    // The previous attribute had no structured type, so there is nothing to look the next step up
    // in.
    if (!type) return fail();
    Sys::String name;
    int32_t index = -1;
    if (at < path.size() && path[at] == u'[') {
      const std::size_t close = path.find(u']', at);
      if (close == std::u16string_view::npos) return fail();
      // Negative numbers are refused because -1 marks a link that is no array element.
      if (!Sys::TryStrToInt(Sys::String(path.substr(at + 1, close - at - 1)), index) || index < 0) return fail();
      name = VOT::ElementName;
      at = close + 1;
    } else {
      // To the first "." before any "[", else to the first "[", else to
      // the end.
      const std::size_t end = std::min(path.find_first_of(u".[", at), path.size());
      // Only leading blanks were skipped: in "A .B" the first name keeps its trailing blank and
      // won't match an attribute named A.
      name = Sys::String(path.substr(at, end - at));
      at = end;
    }
    const bool dotFollows = at < path.size() && path[at] == u'.';
    if (dotFollows) ++at;
    const Sys::String key = Sys::AnsiUpperCase(name);
    TAttribute* found = nullptr;
    // Names match without regard to case, and the first match in list order wins.
    for (int i = 0; i < type->AttributeCount() && !found; ++i)
      if (Sys::AnsiUpperCase(type->Attributes(i)->Name()) == key) found = type->Attributes(i);
    if (!found) return fail();
    chain = new TAttributeChain(found, chain, index);
    // Tested after the link is made, so fail also frees the link just added.
    if (dotFollows && !VOT::HasAttributes(found->DataType())) return fail();
    type = found->ObjectType();
    // A trailing dot keeps the loop going: "A." then looks for an empty name instead of resolving
    // to A.
    if (at >= path.size() && !dotFollows) break;
  }
  return chain ? chain->First() : nullptr;
}

TAttribute* TObjectType::FindAttribute(const Sys::String& Name) {
  TAttributeChain* chain = ResolveChain(Name);
  if (!chain) return nullptr;
  // Read before the chain is freed; the links only point at attributes, so the result outlives
  // them.
  TAttribute* result = chain->Last()->Attribute();
  chain->Free();
  return result;
}

TAttribute* TObjectType::GetAttribute(const Sys::String& Name) {
  // Goes through the virtual FindAttribute, so an override takes effect here, whereas
  // GetAttributeChain calls ResolveChain directly.
  TAttribute* result = FindAttribute(Name);
  if (!result) throw Sys::Exception::CreateFmt(Detail::VexMemData::SAttributeNotFound, Name);
  return result;
}

TAttributeChain* TObjectType::GetAttributeChain(const Sys::String& Name) {
  TAttributeChain* chain = ResolveChain(Name);
  if (!chain) throw Sys::Exception::CreateFmt(Detail::VexMemData::SAttributeNotFound, Name);
  return chain;
}

// -------------------------------------------------------------- attribute

TAttribute::~TAttribute() {
  if (FObjectType) FObjectType->Release();
}

void TAttribute::SetObjectType(TObjectType* Value) {
  if (Value == FObjectType) return;
  // The new type is counted before the old one is released, in case the old type holds the last
  // other reference to it.
  if (Value) Value->AddRef();
  if (FObjectType) FObjectType->Release();
  FObjectType = Value;
}

// ---------------------------------------------------------- attribute chain

TAttributeChain::TAttributeChain(TAttribute* Attribute, TAttributeChain* Prev, int32_t Index)
    : FAttribute(Attribute), FIndex(Index), FPrev(Prev) {
  // Prev should be the end of its chain, as any link it already had in FNext would be cut off.
  if (Prev) Prev->FNext = this;
}

TAttributeChain::~TAttributeChain() {
  // The neighbours are unlinked before they go, so that no destructor
  // walks the chain again: freeing stays linear in the chain's length.
  TAttributeChain* prev = FPrev;
  TAttributeChain* next = FNext;
  // Freeing B in A-B-C deletes A, then C, while B itself is being destroyed. Links are released
  // with delete, so each has to come from new.
  FPrev = FNext = nullptr;
  while (prev) {
    TAttributeChain* before = prev->FPrev;
    prev->FPrev = prev->FNext = nullptr;
    delete prev;
    prev = before;
  }
  while (next) {
    TAttributeChain* after = next->FNext;
    next->FPrev = next->FNext = nullptr;
    delete next;
    next = after;
  }
}

TAttributeChain* TAttributeChain::First() {
  TAttributeChain* link = this;
  while (link->FPrev) link = link->FPrev;
  return link;
}

TAttributeChain* TAttributeChain::Last() {
  TAttributeChain* link = this;
  while (link->FNext) link = link->FNext;
  return link;
}

Sys::String TAttributeChain::AsString() const {
  std::u16string text;
  for (const TAttributeChain* link = this; link; link = link->FNext) {
    // An element link prints only its index, never the name ELEMENT, and gets no dot before it.
    // Starting at the element link of A.B[2].C gives "[2].C".
    if (link->FIndex >= 0) {
      text += u"[";
      text += Sys::IntToStr(link->FIndex).View();
      text += u"]";
    } else {
      if (!text.empty()) text += u".";
      text += link->FAttribute->Name().View();
    }
  }
  return Sys::String(std::u16string_view(text));
}

}  // namespace Ferrin
