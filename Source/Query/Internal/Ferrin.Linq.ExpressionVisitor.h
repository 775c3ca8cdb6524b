// The passes over expression trees that run before and during the
// conversion of a query into SQL nodes: the base walker, binding and
// detecting range variables, merging variables over the same meta type,
// stripping entity sources, the readable text of error messages, and the
// hasher that gives a query its cache key with its constants lifted into
// numbered parameters.
//
// Every pass has one class-level entry point that creates the visitor,
// runs it and frees it. The default visits rewrite operands through a copy
// of each node, which shares the node's operand list, so a rewrite lands in
// the input tree as well.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Ferrin.Linq.Expression.h"
#include "Ferrin.Types.h"
#include "Sys.Object.h"
#include "Sys.Strings.h"

namespace Ferrin {

class TIDictionary;
class TIKeyDictionary;
class TFRParam;
class TFRParams;

class TExpressionVisitor : public Sys::TObject {
  SYS_CLASS(TExpressionVisitor, Sys::TObject)
 public:
  TExpressionVisitor() = default;
  // Dispatches on the node kind; etBase, etMethodCall, etMemberAccess and
  // etIn, which nothing builds, are answered unchanged and unvisited.
  virtual TExpression Visit(const TExpression& Expression);

 protected:
  virtual TExpression VisitArray(const TExpression& Expression);
  virtual TExpression VisitBinary(const TExpression& Expression);
  virtual TExpression VisitConstant(const TExpression& Expression);
  virtual TExpression VisitEntity(const TExpression& Expression);
  virtual TExpression VisitMethod(const TExpression& Expression);
  virtual TExpression VisitNil(const TExpression& Expression);
  virtual TExpression VisitQuery(const TExpression& Expression);
  virtual TExpression VisitStringExpression(const TExpression& Expression);
  virtual TExpression VisitUnary(const TExpression& Expression);
  virtual TExpression VisitVariable(const TExpression& Expression);
  // Puts the visit of R's operand Index in its place. A visit never writes
  // into a list it was given (the caller's expression shares it): R gets a
  // list of its own on the first operand that comes back changed (Own
  // tells whether it has one already).
  void VisitOperandOf(TExpression& R, int Index, bool& Own);
};

// Binds range variables to objects: the variable keeps its meta expression
// as its second operand and gets an object constant as its first.
class TExpressionVariableReplacer : public TExpressionVisitor {
  SYS_CLASS(TExpressionVariableReplacer, TExpressionVisitor)
 public:
  // Variable nil binds every variable; else only those whose meta
  // expression is that very interface.
  static TExpression Replace(const TExpression& Expression, Sys::IInterface* Variable, Sys::TObject* ReplaceWith);
  // Each variable whose meta expression is a key of the map gets its object.
  static TExpression Replace(const TExpression& Expression, TIKeyDictionary* VariableMap);

 protected:
  TExpression VisitVariable(const TExpression& Expression) override;

 private:
  Sys::Ref<Sys::IInterface> FVariable;
  Sys::TObject* FReplaceWith = nullptr;
  TIKeyDictionary* FVariableMap = nullptr;
};

class TExpressionVariableDetector : public TExpressionVisitor {
  SYS_CLASS(TExpressionVariableDetector, TExpressionVisitor)
 public:
  // Value := the meta expression of the last variable visited (nil: none).
  static TExpression Detect(const TExpression& Expression, Sys::Ref<Sys::IInterface>& Value);

 protected:
  TExpression VisitVariable(const TExpression& Expression) override;

 private:
  Sys::Ref<Sys::IInterface> FVariable;
};

// Merges variables over the same meta data into the first one met, unless
// a variable's meta expression is marked unique.
class TExpressionVariableReducer : public TExpressionVisitor {
  SYS_CLASS(TExpressionVariableReducer, TExpressionVisitor)
 public:
  // Variables (the caller's) collects the first meta expression met for
  // each meta data object.
  static TExpression Reduce(const TExpression& Expression, TIDictionary* Variables);

 protected:
  TExpression VisitVariable(const TExpression& Expression) override;

 private:
  TExpression ReplaceMetaConstants(const TExpression& Expression, Sys::IInterface* With);
  TIDictionary* FVariables = nullptr;
};

// Replaces the source path of every entity node by a variable over an empty
// object constant, keeping the member.
class TExpressionMetaDataStripper : public TExpressionVisitor {
  SYS_CLASS(TExpressionMetaDataStripper, TExpressionVisitor)
 public:
  static TExpression Strip(const TExpression& Expression);

 protected:
  TExpression VisitEntity(const TExpression& Expression) override;
};

// The readable text of an expression (error messages, TExpression::ToString).
// The tree is not changed.
class TExpressionToString : public TExpressionVisitor {
  SYS_CLASS(TExpressionToString, TExpressionVisitor)
 public:
  static Sys::String GetValue(const TExpression& Expression);

 protected:
  TExpression VisitArray(const TExpression& Expression) override;
  TExpression VisitBinary(const TExpression& Expression) override;
  TExpression VisitConstant(const TExpression& Expression) override;
  TExpression VisitEntity(const TExpression& Expression) override;
  TExpression VisitMethod(const TExpression& Expression) override;
  TExpression VisitQuery(const TExpression& Expression) override;
  TExpression VisitStringExpression(const TExpression& Expression) override;
  TExpression VisitUnary(const TExpression& Expression) override;

 private:
  void VisitWrapped(const TExpression& Expression);
  Sys::String FString;
};

// ------------------------------------------------------------ text arguments

class TLexemDictionary;
class IMetaType;

// What the text pass asks of the data context of the compiler that runs it:
// the model the texts are parsed over and the meta type a From or Join text
// names. The query compiler hands in its data context's port.
class IStringExpressionContext {
 public:
  virtual TMetaModel* GetModel() = 0;
  virtual Sys::Ref<IMetaType> GetIMetaType(const Sys::String& Name) = 0;

 protected:
  ~IStringExpressionContext() = default;
};

// Parses the text arguments of query steps: a From or Join text names a
// meta type and registers a range variable of that name; condition,
// selection, ordering and grouping texts go through the expression parser
// with the range variables registered so far (the steps below first). Set
// operators, Take, Skip and Distinct keep their text.
class TStringExpressionVisitor : public TExpressionVisitor {
  SYS_CLASS(TStringExpressionVisitor, TExpressionVisitor)
 public:
  TStringExpressionVisitor();
  ~TStringExpressionVisitor() override;
  // A nil context fails an assertion: only a data context parses texts.
  static TExpression Process(const TExpression& Expression, IStringExpressionContext* Context);

 protected:
  TExpression VisitQuery(const TExpression& Expression) override;

 private:
  IStringExpressionContext* FContext = nullptr;
  TLexemDictionary* FVariables;  // owned
};

// ------------------------------------------------------------ cache key

// What the hasher asks of the query compiler that owns it: whether the
// dialect accepts a value of the data type as a statement parameter.
class IQueryParameterTypes {
 public:
  virtual bool ProviderTypeCanBeParameter(DataTypeCode DBType) = 0;

 protected:
  ~IQueryParameterTypes() = default;
};

// The cache key of a query: the tree text with every lifted constant
// replaced by its numbered parameter, its hash, and the lifted values.
// Parameter i of Params is the constant written as "p<i>" in the text; a
// compiled statement found by this key binds its values by that number.
class TQueryCacheItem : public Sys::TObject {
  SYS_CLASS(TQueryCacheItem, Sys::TObject)
 public:
  TQueryCacheItem();
  TQueryCacheItem(int32_t HashCode, const Sys::String& TreeHash);
  ~TQueryCacheItem() override;
  TQueryCacheItem(const TQueryCacheItem&) = delete;
  TQueryCacheItem& operator=(const TQueryCacheItem&) = delete;

  int32_t HashCode() const noexcept { return FHashCode; }
  const Sys::String& TreeHash() const noexcept { return FTreeHash; }
  TFRParams* Params() const noexcept { return FParams; }

 private:
  friend class TExpressionHasher;
  int32_t FHashCode = 0;
  Sys::String FTreeHash;
  TFRParams* FParams = nullptr;
};

class TExpressionHasher : public TExpressionVisitor {
  SYS_CLASS(TExpressionHasher, TExpressionVisitor)
 public:
  // A nil compiler lets every data type be a parameter.
  explicit TExpressionHasher(IQueryParameterTypes* Compiler = nullptr) noexcept : FCompiler(Compiler) {}
  ~TExpressionHasher() override;
  // A new key owned by the caller; the expression is only read.
  TQueryCacheItem* ComputeKey(const TExpression& Expression);
  // The same key, and in Numbered the expression whose constants carry the
  // number of the key parameter each became (KeyIndex, -1 for one that
  // stays in the key by value); shape and values as they were.
  TQueryCacheItem* ComputeKey(const TExpression& Expression, TExpression& Numbered);
  // The same key as ComputeKey, written into a key the hasher keeps and
  // reuses (valid until the next call; never freed nor stored by the
  // caller), by a walk that copies no node and, once warm, allocates only
  // the key's text: the probe of a cache lookup. The key's text and hash are
  // set; its Params are those of an earlier key until FillParams, as a hit
  // binds its values straight from the tree. Nil, with nothing raised, when
  // the tree holds a text argument (the text pass parses it first) or
  // anything else the walk leaves to ComputeKey, which then gives the key or
  // the error.
  TQueryCacheItem* ProbeShape(const TExpression& Expression);
  // A constant the last ProbeShape lifted, where it lies in the probed tree
  // (valid while the tree is), with the data type its parameter takes.
  struct TLiftedValue {
    const Sys::Variant* Value;
    DataTypeCode DataType;
  };
  // By parameter number.
  std::span<const TLiftedValue> LiftedValues() const noexcept {
    return {FLiftedValues.data(), static_cast<std::size_t>(FProbeLifted)};
  }
  // Gives the key of the last ProbeShape the parameters ComputeKey's has.
  void FillParams();

  TExpression Visit(const TExpression& Expression) override;

 protected:
  TExpression VisitConstant(const TExpression& Expression) override;
  TExpression VisitVariable(const TExpression& Expression) override;

 private:
  void AppendKey(std::u16string_view Piece) { FText.PutPiece(Piece); }
  // Writes the constant's piece; answers the number of the parameter it
  // became, -1 when it stays in the key by value.
  int32_t KeyConstant(const TExpression& Expression);
  void KeyVariable(const TExpression& Expression);
  bool ProbeNode(const TExpression& Expression);
  void SetParam(TFRParam* Param, int Index, DataTypeCode DataType, const Sys::Variant& Value);
  void Start(TQueryCacheItem* Item);
  void Finish();
  const Sys::String& ParamName(int Index);
  TQueryCacheItem* Hash(const TExpression& Expression, TExpression* Numbered);
  TExpression WithKeyIndex(const TExpression& Expression, int32_t Index) const;
  TQueryCacheItem* FItem = nullptr;
  bool FNumbering = false;
  IQueryParameterTypes* FCompiler;
  // The key's text being written: a buffer kept between keys, so that its
  // memory is reused, appended to without a general string's checks.
  class TKeyText {
   public:
    void Clear() noexcept { FLength = 0; }
    bool Empty() const noexcept { return FLength == 0; }
    std::u16string_view View() const noexcept { return {FData.get(), FLength}; }
    void Put(char16_t C) {
      Reserve(1);
      FData[FLength++] = C;
    }
    void Put(std::u16string_view S) {
      Reserve(S.size());
      Copy(FData.get() + FLength, S);
      FLength += S.size();
    }
    // A piece of the key: "|" before it unless the text is still empty.
    void PutPiece(std::u16string_view S) {
      Reserve(S.size() + 1);
      char16_t* to = FData.get() + FLength;
      *to = u'|';
      to += FLength != 0;
      Copy(to, S);
      FLength = static_cast<std::size_t>(to - FData.get()) + S.size();
    }

   private:
    // Most pieces are a few characters: two overlapping moves of a fixed
    // size, not a loop or a call.
    static void Copy(char16_t* To, std::u16string_view S) noexcept {
      const std::size_t bytes = S.size() * sizeof(char16_t);
      const char* from = reinterpret_cast<const char*>(S.data());
      char* to = reinterpret_cast<char*>(To);
      if (bytes >= 8 && bytes <= 16) {
        std::memcpy(to, from, 8);
        std::memcpy(to + bytes - 8, from + bytes - 8, 8);
      } else if (bytes > 16) {
        std::memcpy(to, from, bytes);
      } else if (bytes >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + bytes - 4, from + bytes - 4, 4);
      } else if (bytes == 2) {
        std::memcpy(to, from, 2);
      }
    }
    void Reserve(std::size_t N) {
      if (FLength + N > FCapacity) Grow(N);
    }
    void Grow(std::size_t N);
    std::unique_ptr<char16_t[]> FData;
    std::size_t FCapacity = 0;
    std::size_t FLength = 0;  // the text is the first FLength units
  };
  // The key's text and the number of parameters lifted so far.
  TKeyText FText;
  int FLifted = 0;
  TQueryCacheItem* FProbe = nullptr;  // owned
  // Set while ProbeShape walks: constants are recorded, not boxed.
  bool FProbing = false;
  int FProbeLifted = 0;
  std::vector<TLiftedValue> FLiftedValues;
  // The last variable's interface and its meta expression.
  Sys::Ref<Sys::IInterface> FLastVariable;
  IMetaExpression* FLastMeta = nullptr;
  std::vector<Sys::String> FParamNames;
  // The classes of the object constants met last: each one's name (as a
  // view, its length counted once) and whether it is meta data. Class
  // information lives as long as the program.
  struct TClassPiece {
    Sys::TClass Class = nullptr;
    std::u16string_view Name;
    bool MetaData = false;
  };
  const TClassPiece& ClassPiece(Sys::TClass Class);
  std::array<TClassPiece, 4> FClassPieces{};
  std::size_t FNextClassPiece = 0;
};

}  // namespace Ferrin
