// Naming of aliases and columns, the description of result columns, and
// the lifting of constants into statement parameters.
#include "Ferrin.Linq.Namer.h"

#include <algorithm>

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
constexpr const char16_t* SDetectorNoList = u"TSqlMetaDataDetector.Process: the node does not have a TreeNodeList";
constexpr const char16_t* SParameterizerNoList =
    u"TSqlParameterizer.Parameterize: the node does not have a TreeNodeList";
}  // namespace NamerMsg

// ---------------------------------------------------------- TBaseSqlNamer

TBaseSqlNamer::TBaseSqlNamer(TDictionary* NodeList, TCustomLinqCompiler* Compiler)
    : TSqlVisitor(NodeList, Compiler), FExistingColumnNames(new Sys::TStringList()) {
  // Names that differ in case alone count as equal: after "Name", a column "NAME" becomes NAME1.
  FExistingColumnNames->SetCaseSensitive(false);
}

TBaseSqlNamer::~TBaseSqlNamer() { delete FExistingColumnNames; }

// Gives the text itself when it is free, else the text with the first free number: three columns
// called Id become Id, Id1 and Id2. Empty text and "DUMMY" are numbered C1, C2 and so on. The
// answer is recorded at once, so the list must be exchanged or cleared before a new set of names
// begins.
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

// Null once Process has handed the names to the scope; when the visit throws they are still here
// and are freed.
TSqlNamer::~TSqlNamer() { delete FAliasNames; }

// Names the tree and wraps it in a scope that carries the alias names to the formatter. The node
// list is read before an include scope is replaced by its child. FTopAlias marks the select whose
// row holds the names of the final result.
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

// The outermost alias gets no name, nor does the one directly under a sub-select or union,
// announced by FInSubSelect. The formatter then writes no alias clause for them and no prefix
// before their columns.
TSqlNode* TSqlNamer::VisitAlias(TSqlAlias* Node) {
  if (!FTopSelect) {
    FTopSelect = Node;
  } else if (!FInSubSelect) {
    if (!FAliasNames->ContainsKey(Node)) FAliasNames->Add(Node, u"t" + Sys::IntToStr(FNextAliasIndexName));
    // Advances even for a node that already has a name: with the counter at 2, an alias met twice
    // is t2 and the next new one t4. The gap is harmless, as no number is given out twice.
    ++FNextAliasIndexName;
  }
  // The flag covers a single alias. It is cleared before the visit goes deeper, or the sources
  // inside the sub-select would miss their names.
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
    // Goes first, so rows inside the column expressions finish with lists of their own and put
    // this row's list back before its naming starts.
    TBaseSqlNamer::VisitRow(Node);
    const bool top = FTopAlias && FTopAlias->FRow == Node;
    int ordinal = 0;
    for (TSqlColumn* c : Node->FColumns.FItems) {
      if (!c) continue;
      // Below the top row the unique name goes into FName, which column references read. In the
      // top row FName stays and the alias name takes the unique text: two columns Id get the alias
      // names Id and Id1.
      if (!top) c->FAliasName = Sys::String();
      const Sys::String text = c->FAliasName.IsEmpty() ? c->FName : c->FAliasName;
      if (top)
        c->SetAliasName(UniqueColumnName(text));
      else
        c->SetName(UniqueColumnName(text));
      // Can still be so in the top row, where the unique text went into the alias name; a name
      // such as C1 then replaces the placeholder here too.
      if (c->FName == u"DUMMY") c->SetName(c->FAliasName);
      c->SetOrdinal(ordinal++);
    }
  } catch (...) {
    // The old list must be back before own is deleted: the destructor deletes what
    // FExistingColumnNames points to and would otherwise free own a second time.
    FExistingColumnNames = saved;
    delete own;
    throw;
  }
  FExistingColumnNames = saved;
  delete own;
  return Node;
}

TSqlNode* TSqlNamer::VisitUnion(TSqlUnion* Node) {
  // Set anew for each side, because VisitAlias clears it at the first alias it meets.
  FInSubSelect = true;
  Node->SetLeft(static_cast<TSqlAlias*>(Visit(Node->FLeft)));
  FInSubSelect = true;
  Node->SetRight(static_cast<TSqlSelect*>(Visit(Node->FRight)));
  // The union's columns read as its left side's.
  TSqlRow* left = Node->FLeft ? Node->FLeft->FRow : nullptr;
  if (Node->FRow) {
    auto& items = Node->FRow->FColumns.FItems;
    // Matched by position, and after both sides are visited, since the left names are final by
    // then. A column with no partner on the left keeps its name.
    for (size_t i = 0; i < items.size(); ++i) {
      if (!items[i]) continue;
      if (left && i < left->FColumns.FItems.size() && left->FColumns.FItems[i])
        items[i]->SetName(left->FColumns.FItems[i]->FName);
      items[i]->SetOrdinal(static_cast<int32_t>(i));
    }
  }
  return Node;
}

// --------------------------------------------------- TSqlMetaDataDetector

TSqlMetaDataDetector::TSqlMetaDataDetector(TDictionary* NodeList, ILinqMeasureHooks* Hooks)
    : TBaseSqlNamer(NodeList, nullptr), FHooks(Hooks) {}

// The visit collects the result columns in FColumns, then Describe appends one description for
// each to Descs, which is not cleared first.
void TSqlMetaDataDetector::Process(TSqlNode* Node, ILinqMeasureHooks* Compiler, TMetaAttributeDescs& Descs) {
  TDictionary* list = Node ? Node->TreeNodeList() : nullptr;
  SYS_ASSERT_MSG(list != nullptr, NamerMsg::SDetectorNoList);
  auto detector = std::unique_ptr<TSqlMetaDataDetector>(Sys::Make<TSqlMetaDataDetector>(list, Compiler));
  detector->Visit(Node);
  detector->Describe(Descs);
}

TSqlNode* TSqlMetaDataDetector::VisitSelect(TSqlSelect* Node) {
  // A select whose selection is ntNop has no columns of its own to list, so those of its source
  // are taken. The flag has the same effect for one select and is cleared before the source is
  // visited.
  if (FNeedProcessSelectCore || (Node->FSelection && Node->FSelection->FNodeType == TSqlNodeType::ntNop)) {
    FNeedProcessSelectCore = false;
    Visit(Node->FFrom);
  }
  Visit(Node->FSelection);
  return Node;
}

// A "*" marker is not recorded but sets the flag that VisitSelect reads. A scalar sub-select is
// described by its inner columns, while an EXISTS stays a column, its result being a truth value.
// Other columns are recorded once, in the order first met.
void TSqlMetaDataDetector::TakeColumn(TSqlColumn* Column) {
  if (!Column) return;
  TSqlExpression* e = Column->FExpression;
  if (e && e->FNodeType == TSqlNodeType::ntConstant && static_cast<TSqlConstant*>(e)->FAllMarker) {
    FNeedProcessSelectCore = true;
    return;
  }
  if (auto* sub = dynamic_cast<TSqlSubSelect*>(e); sub && sub->FNodeType != TSqlNodeType::ntExists) {
    Visit(sub->FSelect);
    return;
  }
  if (std::find(FColumns.begin(), FColumns.end(), Column) == FColumns.end()) FColumns.push_back(Column);
}

TSqlNode* TSqlMetaDataDetector::VisitColumn(TSqlColumn* Node) {
  TakeColumn(Node);
  return Node;
}

TSqlNode* TSqlMetaDataDetector::VisitColumnRef(TSqlColumnRef* Node) {
  TakeColumn(Node->FColumn);
  return Node;
}

TSqlNode* TSqlMetaDataDetector::VisitRow(TSqlRow* Node) {
  // Walks a copy, so a change to the row's list during the visit cannot upset the loop.
  for (TSqlColumn* c : std::vector<TSqlColumn*>(Node->FColumns.FItems)) TakeColumn(c);
  return Node;
}

TSqlNode* TSqlMetaDataDetector::VisitTable(TSqlTable* Node) {
  Visit(Node->FRow);
  return Node;
}

TSqlNode* TSqlMetaDataDetector::VisitUnion(TSqlUnion* Node) {
  Visit(Node->FSelection);
  return Node;
}

TSqlNode* TSqlMetaDataDetector::VisitJoin(TSqlJoin* Node) {
  // Left before right sets the order of the result columns; the condition contributes none.
  Visit(Node->FLeft);
  Visit(Node->FRight);
  return Node;
}

TSqlNode* TSqlMetaDataDetector::VisitNew(TSqlNew* Node) {
  for (TSqlExpression* e : Node->FArgs) Visit(e);
  for (TSqlMemberAssign* m : Node->FMembers)
    if (m) Visit(m->FExpression);
  return Node;
}

void TSqlMetaDataDetector::Describe(TMetaAttributeDescs& Descs) {
  FExistingColumnNames->Clear();
  for (size_t i = 0; i < FColumns.size(); ++i) {
    TSqlColumn* c = FColumns[i];
    TSqlExpression* e = c->FExpression;
    TMetaAttributeDesc d;
    d.Lenght = NotGiven;
    d.Scale = NotGiven;
    d.RealName = c->FName;
    d.Name = UniqueColumnName(d.RealName);
    TNodeDataType type;
    if (!e || e->FNodeType == TSqlNodeType::ntColumnRef || e->FNodeType == TSqlNodeType::ntMember)
      type = c->NodeDataType();
    else if (e->FNodeType == TSqlNodeType::ntIsNull || e->FNodeType == TSqlNodeType::ntIsNotNull)
      type = TNodeDataType::BooleanType();
    else
      type = e->NodeDataType();
    d.DataType = type.DataType();
    d.AliasName = c->FAliasName.IsEmpty() ? d.Name : c->FAliasName;
    TMetaAttribute* found = nullptr;
    if (TMetaType* meta = type.MetaType(); meta && meta->MetaAttributes()) {
      TMetaAttributeList* attrs = meta->MetaAttributes();
      // A mapped type is searched by three names: a second Id has become Id1, which may match no
      // attribute, while RealName still says Id.
      if (dynamic_cast<TMappedMetaType*>(meta)) {
        found = attrs->Find(d.Name);
        if (!found) found = attrs->Find(d.AliasName);
        if (!found) found = attrs->Find(d.RealName);
      } else {
        found = attrs->Find(d.AliasName);
      }
    }
    // Measures come from the mapped attribute first, then from the expression, and last from the
    // provider's defaults. When Detect succeeds it replaces the data type as well.
    if (found) {
      d.Lenght = found->Lenght();
      d.Scale = found->Scale();
    } else if (!e || !TSqlNodeMeasuresDetector::Detect(e, d)) {
      if (FHooks) FHooks->GetProviderTypeDefaultMeasures(d.DataType, d.Lenght, d.Scale);
    }
    Descs.push_back(d);
    // Moves the column to the position of its description. With three columns and i = 2, two
    // remain after the removal and inserting at 2 puts it last; the bound keeps the insert in
    // range.
    if (TSqlColumns* owner = c->List(); owner && static_cast<int>(i) < owner->Count()) {
      owner->Remove(c);
      owner->Insert(static_cast<int>(i), c);
      c->SetOrdinal(static_cast<int32_t>(i));
    }
  }
}

// ----------------------------------------------- TSqlNodeMeasuresDetector

bool TSqlNodeMeasuresDetector::Detect(TSqlNode* Node, TMetaAttributeDesc& Desc) {
  TSqlNodeMeasuresDetector detector;
  detector.Visit(Node);
  // Desc keeps its values when nothing was detected, and its name fields are not touched in either
  // case.
  if (!detector.FDetected) return false;
  Desc.DataType = detector.FMetaAttributeDesc.DataType;
  Desc.Lenght = detector.FMetaAttributeDesc.Lenght;
  Desc.Scale = detector.FMetaAttributeDesc.Scale;
  return true;
}

void TSqlNodeMeasuresDetector::Set(DataTypeCode DataType, int32_t Length, int32_t Scale) {
  FDetected = true;
  FMetaAttributeDesc.DataType = DataType;
  FMetaAttributeDesc.Lenght = Length;
  FMetaAttributeDesc.Scale = Scale;
}

TSqlNode* TSqlNodeMeasuresDetector::VisitMember(TSqlMember* Node) {
  if (auto* a = dynamic_cast<TMetaAttribute*>(Node->FMetaDataMember)) Set(a->DataType(), a->Lenght(), a->Scale());
  return Node;
}

TSqlNode* TSqlNodeMeasuresDetector::VisitConstant(TSqlConstant* Node) {
  const DataTypeCode code = Node->FNodeDataType.DataType();
  const TFRValue* v = Node->Value();
  const bool text = code == DataTypes::String || code == DataTypes::AnsiString || code == DataTypes::WideString;
  // A text constant is as long as its value, so "abc" gives 3; other types carry no length.
  Set(code, text && v ? v->GetLength() : NotGiven, NotGiven);
  return Node;
}

TSqlNode* TSqlNodeMeasuresDetector::VisitUnary(TSqlUnary* Node) {
  if (Node->FNodeType == TSqlNodeType::ntIsNull || Node->FNodeType == TSqlNodeType::ntIsNotNull) {
    Set(DataTypes::Boolean, NotGiven, NotGiven);
    return Node;
  }
  return TSqlBaseExpressionVisitor::VisitUnary(Node);
}

TSqlNode* TSqlNodeMeasuresDetector::VisitBinary(TSqlBinary* Node) {
  using enum TSqlNodeType;
  // Both sides write to the same fields, so the flag is cleared before each, and the left result
  // is copied before the right one overwrites it.
  FDetected = false;
  Visit(Node->Left());
  const bool leftDetected = FDetected;
  const TMetaAttributeDesc left = FMetaAttributeDesc;
  FDetected = false;
  Visit(Node->Right());
  FDetected = leftDetected && FDetected;
  switch (Node->FNodeType) {
    case ntAdd: case ntSub: case ntMul: case ntDiv:
      // The operands do not tell the size of an arithmetic result, so it counts as undetected and
      // Describe asks the provider for defaults.
      FMetaAttributeDesc.Lenght = NotGiven;
      FMetaAttributeDesc.Scale = NotGiven;
      FDetected = false;
      break;
    case ntBetween: case ntEQ: case ntEQ2V: case ntExists: case ntIn: case ntIsNotNull: case ntIsNull: case ntLE:
    case ntLike: case ntLT: case ntGE: case ntGT: case ntNE: case ntNE2V: case ntNot: case ntNot2V:
      FMetaAttributeDesc.DataType = DataTypes::Boolean;
      FMetaAttributeDesc.Lenght = NotGiven;
      FMetaAttributeDesc.Scale = NotGiven;
      break;
    case ntConcat:
      // Lengths add up: 20 and 30 characters give 50.
      FMetaAttributeDesc.DataType = left.DataType;
      // An operand of unknown length leaves the sum unknown.
      FMetaAttributeDesc.Lenght = left.Lenght == NotGiven || FMetaAttributeDesc.Lenght == NotGiven
                                      ? NotGiven
                                      : left.Lenght + FMetaAttributeDesc.Lenght;
      FMetaAttributeDesc.Scale = NotGiven;
      break;
    default: break;
  }
  return Node;
}

TSqlNode* TSqlNodeMeasuresDetector::VisitLike(TSqlLike* Node) {
  Set(DataTypes::Boolean, NotGiven, NotGiven);
  return Node;
}

TSqlNode* TSqlNodeMeasuresDetector::VisitIn(TSqlIn* Node) {
  Set(DataTypes::Boolean, NotGiven, NotGiven);
  return Node;
}

// ------------------------------------------------------ TSqlParameterizer

TSqlNode* TSqlParameterizer::Parameterize(TSqlNode* Node, IQueryParameterTypes* Compiler, TFRParams* Parameters,
                                          std::vector<int32_t>* KeyIndexes) {
  TDictionary* list = Node ? Node->TreeNodeList() : nullptr;
  SYS_ASSERT_MSG(list != nullptr, NamerMsg::SParameterizerNoList);
  auto visitor = std::unique_ptr<TSqlParameterizer>(Sys::Make<TSqlParameterizer>(list, Compiler, Parameters));
  visitor->FKeyIndexes = KeyIndexes;
  TSqlNode* result = visitor->Visit(Node);
  // The root itself may have been replaced by a new node, and Process methods assert that the node
  // they get has a list.
  if (result) result->SetTreeNodeList(list);
  return result;
}

TSqlNode* TSqlParameterizer::VisitConstant(TSqlConstant* Node) {
  TFRValue* value = Node->Value();
  const DataTypeCode code = Node->FNodeDataType.DataType();
  // What stays a constant is written as a literal by the formatter. The "*" marker must stay one,
  // since a parameter would turn it into a value.
  if (!FTypes || !FTypes->ProviderTypeCanBeParameter(code) || !value || value->IsNull() || Node->FAllMarker)
    return Node;
  // Each constant gets a parameter of its own, even when values are equal. The same name goes into
  // the node and the parameter, which ties the text to the value.
  const Sys::String name = u"p" + Sys::IntToStr(++FIndex);
  auto* param = NewNode<TSqlParameterNode>(FNodeList, name, Node->FNodeDataType, value->GetLength(), value->GetScale());
  TFRParam* p = FCurrentParams->Add();
  p->SetParamType(Data::TParamType::ptInput);
  p->SetName(name);
  p->SetDataType(code);
  p->SetValue(value);
  // One entry for each parameter added here, in the same order, so the two lists can be matched by
  // position.
  if (FKeyIndexes) FKeyIndexes->push_back(Node->FKeyIndex);
  return param;
}

}  // namespace Ferrin
