// Naming of aliases and columns, and the lifting of constants into
// statement parameters.
#include "Ferrin.Linq.Namer.h"

#include "Ferrin.Dictionary.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Linq.ExpressionVisitor.h"
#include "Ferrin.Params.h"
#include "Ferrin.Values.h"
#include "Sys.Format.h"
#include "Sys.Classes.h"

namespace Ferrin {

namespace NamerMsg {
constexpr const char16_t* SNamerNoList = u"TSqlNamer.Process: the node does not have a TreeNodeList";
constexpr const char16_t* SParameterizerNoList =
    u"TSqlParameterizer.Parameterize: the node does not have a TreeNodeList";
}  // namespace NamerMsg

// ---------------------------------------------------------- TBaseSqlNamer

TBaseSqlNamer::TBaseSqlNamer(TDictionary* NodeList, TCustomLinqCompiler* Compiler)
    : TSqlVisitor(NodeList, Compiler), FExistingColumnNames(new Sys::TStringList()) {
  FExistingColumnNames->SetCaseSensitive(false);
}

TBaseSqlNamer::~TBaseSqlNamer() { delete FExistingColumnNames; }

Sys::String TBaseSqlNamer::UniqueColumnName(const Sys::String& Text) {
  Sys::String base = Text;
  Sys::String candidate = Text;
  int counter = 0;
  if (Text.IsEmpty() || Text == u"DUMMY") {
    base = u"C";
    candidate = u"C1";
    counter = 1;
  }
  while (FExistingColumnNames->IndexOf(candidate) >= 0) candidate = base + Sys::IntToStr(++counter);
  FExistingColumnNames->Add(candidate);
  return candidate;
}

// -------------------------------------------------------------- TSqlNamer

TSqlNamer::TSqlNamer(TDictionary* NodeList, TCustomLinqCompiler* Compiler)
    : TBaseSqlNamer(NodeList, Compiler), FAliasNames(new TStrDictionary()) {}

TSqlNamer::~TSqlNamer() { delete FAliasNames; }

TSqlNode* TSqlNamer::Process(TSqlNode* Node, TCustomLinqCompiler* Compiler) {
  TDictionary* list = Node ? Node->TreeNodeList() : nullptr;
  SYS_ASSERT_MSG(list != nullptr, NamerMsg::SNamerNoList);
  auto namer = std::unique_ptr<TSqlNamer>(Sys::Make<TSqlNamer>(list, Compiler));
  if (Node->FNodeType == TSqlNodeType::ntIncludeScope) Node = static_cast<TSqlScope*>(Node)->FChild;
  if (auto* sub = dynamic_cast<TSqlSubSelect*>(Node))
    namer->FTopAlias = sub->FSelect;
  else if (auto* alias = dynamic_cast<TSqlAlias*>(Node))
    namer->FTopAlias = alias;
  TSqlNode* named = namer->Visit(Node);
  auto* scope = NewNode<TSqlScope>(list, named, namer->FAliasNames);
  namer->FAliasNames = nullptr;  // the scope owns them now
  scope->SetTreeNodeList(list);
  return scope;
}

TSqlNode* TSqlNamer::VisitAlias(TSqlAlias* Node) {
  if (!FTopSelect) {
    FTopSelect = Node;
  } else if (!FInSubSelect) {
    if (!FAliasNames->ContainsKey(Node)) FAliasNames->Add(Node, u"t" + Sys::IntToStr(FNextAliasIndexName));
    ++FNextAliasIndexName;
  }
  FInSubSelect = false;
  return TBaseSqlNamer::VisitAlias(Node);
}

TSqlNode* TSqlNamer::VisitSubSelect(TSqlSubSelect* Node) {
  FInSubSelect = true;
  return TBaseSqlNamer::VisitSubSelect(Node);
}

TSqlNode* TSqlNamer::VisitRow(TSqlRow* Node) {
  // Names are unique within one row: each row starts a list of its own.
  auto* own = new Sys::TStringList();
  own->SetCaseSensitive(false);
  Sys::TStringList* saved = FExistingColumnNames;
  FExistingColumnNames = own;
  try {
    TBaseSqlNamer::VisitRow(Node);
    const bool top = FTopAlias && FTopAlias->FRow == Node;
    int ordinal = 0;
    for (TSqlColumn* c : Node->FColumns.FItems) {
      if (!c) continue;
      if (!top) c->FAliasName = Sys::String();
      const Sys::String text = c->FAliasName.IsEmpty() ? c->FName : c->FAliasName;
      if (top)
        c->SetAliasName(UniqueColumnName(text));
      else
        c->SetName(UniqueColumnName(text));
      if (c->FName == u"DUMMY") c->SetName(c->FAliasName);
      c->SetOrdinal(ordinal++);
    }
  } catch (...) {
    FExistingColumnNames = saved;
    delete own;
    throw;
  }
  FExistingColumnNames = saved;
  delete own;
  return Node;
}

TSqlNode* TSqlNamer::VisitUnion(TSqlUnion* Node) {
  FInSubSelect = true;
  Node->SetLeft(static_cast<TSqlAlias*>(Visit(Node->FLeft)));
  FInSubSelect = true;
  Node->SetRight(static_cast<TSqlSelect*>(Visit(Node->FRight)));
  // The union's columns read as its left side's.
  TSqlRow* left = Node->FLeft ? Node->FLeft->FRow : nullptr;
  if (Node->FRow) {
    auto& items = Node->FRow->FColumns.FItems;
    for (size_t i = 0; i < items.size(); ++i) {
      if (!items[i]) continue;
      if (left && i < left->FColumns.FItems.size() && left->FColumns.FItems[i])
        items[i]->SetName(left->FColumns.FItems[i]->FName);
      items[i]->SetOrdinal(static_cast<int32_t>(i));
    }
  }
  return Node;
}

// ------------------------------------------------------ TSqlParameterizer

TSqlNode* TSqlParameterizer::Parameterize(TSqlNode* Node, IQueryParameterTypes* Compiler, TFRParams* Parameters) {
  TDictionary* list = Node ? Node->TreeNodeList() : nullptr;
  SYS_ASSERT_MSG(list != nullptr, NamerMsg::SParameterizerNoList);
  auto visitor = std::unique_ptr<TSqlParameterizer>(Sys::Make<TSqlParameterizer>(list, Compiler, Parameters));
  TSqlNode* result = visitor->Visit(Node);
  if (result) result->SetTreeNodeList(list);
  return result;
}

TSqlNode* TSqlParameterizer::VisitConstant(TSqlConstant* Node) {
  TFRValue* value = Node->Value();
  const DataTypeCode code = Node->FNodeDataType.DataType();
  if (!FTypes || !FTypes->ProviderTypeCanBeParameter(code) || !value || value->IsNull() ||
      value->ToString() == u"*")
    return Node;
  const Sys::String name = u"p" + Sys::IntToStr(++FIndex);
  auto* param = NewNode<TSqlParameterNode>(FNodeList, name, Node->FNodeDataType, value->GetLength(), value->GetScale());
  TFRParam* p = FCurrentParams->Add();
  p->SetParamType(Data::TParamType::ptInput);
  p->SetName(name);
  p->SetDataType(code);
  p->SetValue(value);
  return param;
}

}  // namespace Ferrin
