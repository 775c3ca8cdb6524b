// Direct field reads of the linked record store for its two bulk passes:
// TFilterProgram tests a filter tree on a record without Variants when the
// tree is AND/OR of comparisons of a plain numeric field with a numeric
// constant (anything else is left to TData::Eval), and TSortKeys compares
// two records by the index columns, reading integer and floating-point
// columns straight from the record (any other column through CompareFields).
// Both give exactly what the general path gives. Part of
// Ferrin.Common.VexMemData; include Ferrin.Common.VexMemData.Linked.h.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Ferrin.Common.VexMemData.Condition.h"
#include "Ferrin.Common.VexMemData.Data.h"

namespace Ferrin {
class TVexMemData;
}

namespace Ferrin::Detail::VexMemData {

// The stored forms the direct reads take.
namespace KeyReads {
inline bool IsIntegerCode(StoreDataType t) noexcept {
  return t == sdtSmallInt || t == sdtInteger || t == sdtInt64 || t == sdtWord || t == sdtLongWord;
}
inline bool IsFloatCode(StoreDataType t) noexcept { return t == sdtSingle || t == sdtFloat; }
template <class V>
V Load(const uint8_t* p) noexcept {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline int64_t ReadInteger(const uint8_t* p, StoreDataType t) noexcept {
  switch (t) {
    case sdtSmallInt: return Load<int16_t>(p);
    case sdtInteger: return Load<int32_t>(p);
    case sdtWord: return Load<uint16_t>(p);
    case sdtLongWord: return Load<uint32_t>(p);
    default: return Load<int64_t>(p);
  }
}
inline double ReadFloat(const uint8_t* p, StoreDataType t) noexcept {
  return t == sdtSingle ? static_cast<double>(Load<float>(p)) : Load<double>(p);
}
template <class V>
int Sign(V a, V b) noexcept {
  return a < b ? -1 : (b < a ? 1 : 0);
}
}  // namespace KeyReads

class TFilterProgram {
 public:
  // Builds the program of Root; False when some node is outside what the
  // program handles (the caller evaluates the tree then).
  bool Compile(const TData* Store, const TExpressionNode* Root);
  // The filter's truth for the record at Rec.
  bool Test(const uint8_t* Rec) const { return TestNode(0, Rec); }

 private:
  using T = MemFilter::TExpressionType;
  struct TTerm {
    int32_t Offset, NullOffset;
    StoreDataType Type;
    T Op;
    bool IntConstant;
    int64_t Int;
    double Float;
    double Tolerance;  // for = and <> of a floating-point field
  };
  struct TNode {
    uint8_t Kind;  // 0 term, 1 AND, 2 OR
    int32_t First, Count;  // the term, or the children in FChildren
  };
  int32_t Build(const TData* Store, const TExpressionNode* Node);
  bool TestNode(int32_t Index, const uint8_t* Rec) const;
  bool TestTerm(const TTerm& Term, const uint8_t* Rec) const;

  std::vector<TNode> FNodes;
  std::vector<int32_t> FChildren;
  std::vector<TTerm> FTerms;
};

class TSortKeys {
 public:
  // The store's index columns with their sort options, taken once.
  explicit TSortKeys(TVexMemData* Store);
  int Compare(uint8_t* Rec1, uint8_t* Rec2) const;

 private:
  struct TKey {
    TFieldDesc* Field;
    int32_t Offset, NullOffset;
    StoreDataType Type;
    TCompareOptions Options;
    bool Direct, Descending, NullsLast;
  };
  TVexMemData* FStore;
  std::vector<TKey> FKeys;
  bool FAllDirect = true;
};

inline bool TFilterProgram::TestNode(int32_t Index, const uint8_t* Rec) const {
  const TNode& node = FNodes[static_cast<std::size_t>(Index)];
  if (node.Kind == 0) return TestTerm(FTerms[static_cast<std::size_t>(node.First)], Rec);
  // AND stops at the first operand that is not true, OR at the first that
  // is.
  const bool stopAt = node.Kind == 2;
  for (int32_t i = 0; i < node.Count; ++i)
    if (TestNode(FChildren[static_cast<std::size_t>(node.First + i)], Rec) == stopAt) return stopAt;
  return !stopAt;
}

inline bool TFilterProgram::TestTerm(const TTerm& Term, const uint8_t* Rec) const {
  // A Null field: no comparison holds, so only <> does.
  if (Rec[Term.NullOffset] == 1) return Term.Op == T::ntNoEqual;
  const uint8_t* p = Rec + Term.Offset;
  int c;
  if (KeyReads::IsIntegerCode(Term.Type) && Term.IntConstant) {
    c = KeyReads::Sign(KeyReads::ReadInteger(p, Term.Type), Term.Int);
  } else {
    const double l = KeyReads::IsIntegerCode(Term.Type) ? static_cast<double>(KeyReads::ReadInteger(p, Term.Type))
                                                        : KeyReads::ReadFloat(p, Term.Type);
    const double r = Term.IntConstant ? static_cast<double>(Term.Int) : Term.Float;
    if ((Term.Op == T::ntEqual || Term.Op == T::ntNoEqual) && Term.Tolerance > 0)
      c = std::fabs(l - r) <= Term.Tolerance ? 0 : 1;
    else
      c = KeyReads::Sign(l, r);
  }
  switch (Term.Op) {
    case T::ntEqual: return c == 0;
    case T::ntNoEqual: return c != 0;
    case T::ntMore: return c > 0;
    case T::ntLess: return c < 0;
    case T::ntMoreEqual: return c >= 0;
    default: return c <= 0;
  }
}

}  // namespace Ferrin::Detail::VexMemData
