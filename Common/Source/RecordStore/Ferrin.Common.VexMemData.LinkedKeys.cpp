// Direct field reads of the linked record store's bulk passes: the filter
// program for AND/OR of numeric comparisons and the sort keys of the index
// columns. Each reproduces the general path's answer (TData::Eval,
// CompareFields) for what it accepts.
#include "Ferrin.Common.VexMemData.LinkedKeys.h"

#include <cmath>
#include <cstring>

#include "Ferrin.Common.VexMemData.Linked.h"
#include "Ferrin.Common.VexMemData.Private.h"
#include "Sys.Variants.h"

namespace Ferrin::Detail::VexMemData {

namespace {

using KeyReads::IsFloatCode;
using KeyReads::IsIntegerCode;
using KeyReads::ReadFloat;
using KeyReads::ReadInteger;
using KeyReads::Sign;

// A field of the record's data area that holds its value in place.
bool PlainField(const TFieldDesc* f) noexcept {
  // A null descriptor gives false too, so TFilterProgram::Build can pass a field node's descriptor
  // unchecked. Calculated fields fail the kind test, because their value can't be read at
  // DataOffset in the record.
  return f && f->FieldDescKind() == TFieldDescKind::fdkData &&
         (IsIntegerCode(f->DataType()) || IsFloatCode(f->DataType()));
}

}  // namespace

// ---------------------------------------------------------------- filter

bool TFilterProgram::Compile(const TData* Store, const TExpressionNode* Root) {
  // Test starts at node 0, so the root has to land there: the vectors are emptied first and Build
  // adds a group's node ahead of its operands. After a false result the vectors may hold part of a
  // program, which must not be tested.
  FNodes.clear();
  FChildren.clear();
  FTerms.clear();
  return Root && Build(Store, Root) == 0;
}

// Returns the index of the node built, or -1 as soon as some part of the tree is not handled; one
// such operand rejects the whole tree.
int32_t TFilterProgram::Build(const TData* Store, const TExpressionNode* Node) {
  const T type = Node->NodeType;
  if (type == T::ntAnd || type == T::ntOr) {
    // The operands of a left-deep chain in order: the bottom's left, then
    // the right operands upwards.
    std::vector<const TExpressionNode*> spine;
    const TExpressionNode* bottom = Node;
    // For ((a AND b) AND c) the spine becomes the outer and the inner AND and bottom stops at a,
    // so a single node gets the children a, b, c. Walking the chain in a loop keeps recursion
    // shallow for long filters.
    for (; bottom->NodeType == type; bottom = bottom->LeftOperand) {
      if (!bottom->LeftOperand || !bottom->RightOperand) return -1;
      spine.push_back(bottom);
    }
    // The node is kept by index, since the recursive calls below append to FNodes and can move its
    // storage.
    const auto index = static_cast<int32_t>(FNodes.size());
    FNodes.push_back({static_cast<uint8_t>(type == T::ntAnd ? 1 : 2), 0, 0});
    std::vector<int32_t> children;
    children.reserve(spine.size() + 1);
    const int32_t first = Build(Store, bottom);
    if (first < 0) return -1;
    children.push_back(first);
    for (std::size_t i = spine.size(); i-- > 0;) {
      const int32_t child = Build(Store, spine[i]->RightOperand);
      if (child < 0) return -1;
      children.push_back(child);
    }
    // Child indices are appended only after every operand is built. Nested groups write their own
    // runs to FChildren meanwhile, and TestNode needs this node's run to be contiguous.
    FNodes[static_cast<std::size_t>(index)].First = static_cast<int32_t>(FChildren.size());
    FNodes[static_cast<std::size_t>(index)].Count = static_cast<int32_t>(children.size());
    FChildren.insert(FChildren.end(), children.begin(), children.end());
    return index;
  }
  if (type < T::ntEqual || type > T::ntNoEqual) return -1;
  const TExpressionNode* left = Node->LeftOperand;
  const TExpressionNode* right = Node->RightOperand;
  if (!left || !right || left->NodeType != T::ntField || left->LeftOperand || !PlainField(left->FieldDesc)) return -1;
  if (right->NodeType != T::ntValue || right->LeftOperand || right->NextOperand) return -1;
  TTerm term{};
  const Sys::TVarType vt = right->Value.VType();
  if (vt == Sys::varSmallint || vt == Sys::varInteger || vt == Sys::varShortInt || vt == Sys::varByte ||
      vt == Sys::varWord || vt == Sys::varLongWord || vt == Sys::varInt64) {
    // Integer constants stay int64_t, so against an integer field the comparison is exact even
    // beyond 2^53, where a double would round.
    term.IntConstant = true;
    term.Int = right->Value.AsInt64();
  } else if (vt == Sys::varDouble || vt == Sys::varSingle) {
    term.Float = right->Value.AsDouble();
  } else {
    return -1;
  }
  const TFieldDesc* f = left->FieldDesc;
  term.Offset = f->DataOffset();
  // One null byte per field follows the data area, and FieldNo counts from 1: with a DataSize of
  // 40, field 3 has its byte at 42.
  term.NullOffset = Store->DataSize() + f->FieldNo() - 1;
  term.Type = f->DataType();
  term.Op = type;
  // Zero for integer fields makes TestTerm compare exactly, also when the constant is
  // floating-point.
  term.Tolerance = IsFloatCode(term.Type) ? DoubleCompareTolerance : 0;
  FTerms.push_back(term);
  // For a term, First is the position in FTerms and Count stays unused.
  FNodes.push_back({0, static_cast<int32_t>(FTerms.size() - 1), 0});
  return static_cast<int32_t>(FNodes.size() - 1);
}

// ------------------------------------------------------------- sort keys

TSortKeys::TSortKeys(TVexMemData* Store) : FStore(Store) {
  // Offsets and options are copied here, so the keys are valid only for the current index columns;
  // ClearIndexFields discards them with the columns.
  for (int32_t i = 0; i < Store->IndexFieldCount(); ++i) {
    const TSortColumn* column = Store->GetIndexField(i);
    TFieldDesc* f = column->FieldDesc;
    TKey key{};
    key.Field = f;
    key.Offset = f->DataOffset();
    key.NullOffset = Store->DataSize() + f->FieldNo() - 1;
    key.Type = f->DataType();
    key.Options = Store->GetSortOptions(column);
    key.Direct = PlainField(f);
    key.Descending = column->DescendingOrder;
    key.NullsLast = key.Options.Contains(TCompareOption::coInvertNullOrder);
    FKeys.push_back(key);
  }
}

// The first column that differs decides, later ones only break ties; 0 means equal in every
// column.
int TSortKeys::Compare(uint8_t* Rec1, uint8_t* Rec2) const {
  for (const TKey& key : FKeys) {
    int c;
    if (key.Direct) {
      const bool blank1 = Rec1[key.NullOffset] == 1, blank2 = Rec2[key.NullOffset] == 1;
      if (blank1 || blank2) {
        // With only Rec1 Null, the result is -1 (Null first), or 1 when NullsLast is set.
        // Descending negates this as well, so a descending column without NullsLast ends with its
        // Nulls.
        c = blank1 && blank2 ? 0 : ((blank1 != key.NullsLast) ? -1 : 1);
      } else if (IsIntegerCode(key.Type)) {
        c = Sign(ReadInteger(Rec1 + key.Offset, key.Type), ReadInteger(Rec2 + key.Offset, key.Type));
      } else {
        const double a = ReadFloat(Rec1 + key.Offset, key.Type), b = ReadFloat(Rec2 + key.Offset, key.Type);
        const double tolerance = key.Type == sdtSingle ? SingleCompareTolerance : DoubleCompareTolerance;
        c = tolerance > 0 && std::fabs(a - b) <= tolerance ? 0 : Sign(a, b);
      }
    } else {
      c = FStore->CompareFields(Rec1, Rec2, key.Field, key.Options, false);
    }
    if (key.Descending) c = -c;
    if (c != 0) return c;
  }
  return 0;
}

}  // namespace Ferrin::Detail::VexMemData
