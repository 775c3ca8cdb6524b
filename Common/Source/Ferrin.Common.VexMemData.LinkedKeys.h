// Direct field reads of the linked record store for its two bulk passes:
// TFilterProgram tests a filter tree on a record without Variants when the
// tree is AND/OR of comparisons of a plain numeric field with a numeric
// constant (anything else is left to TData::Eval), and TSortKeys compares
// two records by the index columns, reading integer and floating-point
// columns straight from the record (any other column through CompareFields).
// Both give exactly what the general path gives. Part of
// Ferrin.Common.VexMemData; include Ferrin.Common.VexMemData.Linked.h.
#pragma once

#include <cstdint>
#include <vector>

#include "Ferrin.Common.VexMemData.Condition.h"
#include "Ferrin.Common.VexMemData.Data.h"

namespace Ferrin {
class TVexMemData;
}

namespace Ferrin::Detail::VexMemData {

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

}  // namespace Ferrin::Detail::VexMemData
