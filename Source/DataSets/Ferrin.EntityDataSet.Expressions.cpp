// The entity data set's in-memory expressions: field expressions (computed
// read-only fields after the attributes), the full filter that joins the
// master/detail condition and the Filter text, the master/detail condition
// read from the master's typed values, and MasterReference.
#include <charconv>
#include <vector>

#include "Data.DB.h"
#include "Ferrin.EntityDataSet.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Linq.Compiler.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.SQLDialect.h"
#include "Ferrin.Values.h"
#include "Sys.DateUtils.h"
#include "Sys.Format.h"
#include "Sys.Strings.h"

namespace Ferrin {

namespace Detail::EntityDataSetExpressions {

// The master value as the text of the condition: integers and other plain
// values as they are, text in apostrophes with inner apostrophes doubled,
// floating-point numbers with round-trip digits and ".", dates and times in
// ISO form with milliseconds. The text only shows the condition: the
// filter compiles the typed values themselves.
Sys::String LiteralOf(Data::TField* Field) {
  using Data::TFieldType;
  // Doubling keeps an apostrophe in the value from reading as the end of the text: O'Neil becomes
  // 'O''Neil'.
  const auto quoted = [](const Sys::String& Text) {
    return u"'" + Sys::StringReplace(Text, u"'", u"''") + u"'";
  };
  switch (Field->DataType()) {
    case TFieldType::ftString:
    case TFieldType::ftMemo:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
    case TFieldType::ftFixedWideChar:
    case TFieldType::ftWideMemo: return quoted(Field->AsString());
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
    case TFieldType::ftTimeStamp:
      // In this pattern nn stands for minutes, because mm is already the month. Date-only and
      // time-only fields use the same layout, so two values of one field differ in the text only
      // where the values do.
      return quoted(Sys::FormatDateTime(u"yyyy-mm-dd hh:nn:ss.zzz", Field->AsDateTime()));
    case TFieldType::ftFloat:
    case TFieldType::ftSingle:
    case TFieldType::ftExtended: {
      char buf[64];
      // Without a format or precision, to_chars writes the shortest digits that read back to the
      // same number, whatever the locale: 0.1 stays 0.1. It adds no terminating zero, so the
      // returned end pointer bounds the string.
      const auto end = std::to_chars(buf, buf + sizeof buf, Field->AsFloat()).ptr;
      return Sys::String::FromUtf8(std::string(buf, end));
    }
    default: return Field->AsString();
  }
}

// Attributes named Id and Line give "Id;Line", the list form that UpdateLocalMDLinks takes apart
// again; an empty list gives an empty string.
Sys::String JoinNames(TMetaAttributeList* Attributes) {
  Sys::String names;
  for (int i = 0; i < Attributes->Count(); ++i) names += (i ? u";" : u"") + Attributes->Items(i)->Name();
  return names;
}

}  // namespace Detail::EntityDataSetExpressions

namespace EDSX = Detail::EntityDataSetExpressions;

// ======================================================== TFieldExpression

TFieldExpression::TFieldExpression() = default;
TFieldExpression::~TFieldExpression() = default;

// Setting nil puts the item back to uncompiled, the state in which CompileExpressions compiles it
// from its text.
void TFieldExpression::SetCompiledExpression(const Sys::Ref<ICompiledExpressionStatement>& Value) {
  FCompiledExpression = Value;
}

// Copies the definition but not the compiled statement, so an item fresh from Add still has to go
// through CompileExpressions. A nil Source fails the cast as well and raises the same error, with
// "nil" as the class name.
void TFieldExpression::Assign(Sys::TPersistent* Source) {
  auto* source = dynamic_cast<TFieldExpression*>(Source);
  if (!source)
    throw CreateFmt<EEntityComponentException>(ClassType(), EntityDataSetMsg::SCannotAssign,
                                               Source ? Source->ClassName() : Sys::String(u"nil"), ClassName());
  FFieldName = source->FFieldName;
  FStrictReferences = source->FStrictReferences;
  FExpression = source->FExpression;
}

// The list owns its items: Add makes them, and Delete, which Clear calls, frees them.
TFieldExpressions::~TFieldExpressions() { Clear(); }

TFieldExpression* TFieldExpressions::Items(int Index) const {
  if (Index < 0 || Index >= Count()) throw Sys::EListError(Sys::Format(Sys::Msg::SListIndexError, Index));
  return FItems[static_cast<std::size_t>(Index)];
}

TFieldExpression* TFieldExpressions::Add() {
  FItems.push_back(Sys::Make<TFieldExpression>());
  return FItems.back();
}

void TFieldExpressions::Delete(int Index) {
  // Items makes the range check, so a bad index raises before anything changes. The pointer leaves
  // the list before the object is freed, so the list never holds a dead item.
  TFieldExpression* item = Items(Index);
  FItems.erase(FItems.begin() + Index);
  Sys::Free(item);
}

// Goes from the last item down, so no erase has to move the others.
void TFieldExpressions::Clear() {
  while (!FItems.empty()) Delete(Count() - 1);
}

void TFieldExpressions::Assign(Sys::TPersistent* Source) {
  auto* source = dynamic_cast<TFieldExpressions*>(Source);
  if (!source) {
    inherited::Assign(Source);
    return;
  }
  // Must come before Clear: a list assigned to itself would otherwise be emptied before it is
  // copied.
  if (source == this) return;
  Clear();
  for (TFieldExpression* item : source->FItems) Add()->Assign(item);
}

// ================================================ the store's expressions

TFieldExpression* TEntityData::AddExpression(const Sys::String& FieldName, const Sys::String& SourceExpression,
                                             bool StrictReferences,
                                             const Sys::Ref<ICompiledExpressionStatement>& Expression) {
  TFieldExpression* item = FFieldExpressions->Add();
  item->SetFieldName(FieldName);
  item->SetExpression(SourceExpression);
  item->SetStrictReferences(StrictReferences);
  // The statement may be nil; the item then waits for CompileExpressions. The returned item stays
  // owned by the list.
  item->SetCompiledExpression(Expression);
  return item;
}

void TEntityData::DeleteExpression(int Index) { FFieldExpressions->Delete(Index); }

void TEntityData::ClearExpressions() {
  FFieldExpressions->Clear();
  // With the flag down, AddFieldExpression stores only the text and leaves the compiling to
  // CompileExpressions.
  FFieldExpressionsInitialized = false;
}

Sys::Ref<ICompiledExpressionStatement> TEntityData::Expressions(int Index) const {
  return FFieldExpressions->Items(Index)->CompiledExpression();
}

// The item must already be compiled, since the statement is used without a test;
// StoreExpressionValues checks for one before it calls this.
TFRValue* TEntityData::GetExpressionValue(Sys::TObject* Entity, int Index, bool ForceRecalculate) {
  TFieldExpression* item = FFieldExpressions->Items(Index);
  return item->CompiledExpression()->GetValue(Entity, ForceRecalculate, item->StrictReferences());
}

void TEntityData::CompileExpressions(TMetaType* MetaType) {
  for (int i = 0; i < FFieldExpressions->Count(); ++i) {
    TFieldExpression* item = FFieldExpressions->Items(i);
    // This test has to come before the one for empty text: an item added from a TExpression has no
    // text but brings its statement along, and would otherwise be refused.
    if (item->CompiledExpression()) continue;
    if (item->Expression().IsEmpty())
      throw CreateFmt<EEntityComponentException>(EntityOwner()->ClassType(), EntityDataSetMsg::SInvalidExpression,
                                                 item->FieldName());
    item->SetCompiledExpression(TExpressionCompiler::Compile(item->Expression(), MetaType));
  }
  // Reached only when every item has a statement. If one fails to compile, the exception leaves
  // the flag as it was, and the items already compiled are skipped at the next attempt.
  FFieldExpressionsInitialized = true;
}

// Needs the statements from CompileExpressions and the attribute descriptors already in FFields,
// because the field numbers continue from them.
void TEntityData::AddExpressionFieldDescs() {
  for (int i = 0; i < FFieldExpressions->Count(); ++i) {
    TFieldExpression* item = FFieldExpressions->Items(i);
    TMetaType* type = item->CompiledExpression() ? item->CompiledExpression()->MetaType() : nullptr;
    if (!type || type->MetaAttributes()->Count() < 1)
      throw CreateFmt<EEntityComponentException>(EntityOwner()->ClassType(), EntityDataSetMsg::SInvalidExpression,
                                                 item->FieldName());
    TFieldDesc* desc = CreateFieldDesc();
    try {
      // The first attribute of the expression's result type describes the field; the name,
      // read-only state and number set below then replace what it gave.
      DescribeEntityField(desc, type->MetaAttributes()->Items(0), Class(), EntityOwner()->ClassType());
      desc->SetName(item->FieldName());
      desc->SetReadOnly(true);
      // With 5 attribute descriptors in the list, the first expression gets number 6.
      // StoreExpressionValues and DeleteFieldExpression rely on this to get back to the
      // expression: 6 - 5 - 1 = 0.
      desc->SetFieldNo(static_cast<uint16_t>(FFields->Count() + 1));
    } catch (...) {
      // The descriptor is not in FFields yet, so nothing else would free it.
      desc->Free();
      throw;
    }
    FFields->Add(desc);
  }
}

void TEntityData::ResetExpressions() {
  // Runs downwards because Delete shifts the items after the deleted one. An item without text
  // could not be compiled again once its statement is gone, so it is removed; the others keep
  // their text and lose only the statement.
  for (int i = FFieldExpressions->Count() - 1; i >= 0; --i) {
    TFieldExpression* item = FFieldExpressions->Items(i);
    if (item->Expression().IsEmpty())
      FFieldExpressions->Delete(i);
    else
      item->SetCompiledExpression(nullptr);
  }
  FFieldExpressionsInitialized = false;
}

void TEntityData::StoreExpressionValues(void* RecBuf, Sys::TObject* Obj) {
  if (!Obj || FFieldExpressions->Count() == 0) return;
  const int attributes = EntityOwner()->MetaType()->MetaAttributes()->Count();
  for (int i = 0; i < FFields->Count(); ++i) {
    TFieldDesc* desc = FFields->Items(i);
    // With 5 attributes, field number 3 gives -3, an attribute that is skipped below, and field
    // number 7 gives 1, the second expression.
    const int index = desc->FieldNo() - attributes - 1;
    if (index < 0 || index >= FFieldExpressions->Count() || !FFieldExpressions->Items(index)->CompiledExpression())
      continue;
    TFRValue* value = GetExpressionValue(Obj, index, true);
    // A missing value and a null value are both stored as Null. The qualified call runs the base
    // class's version, whatever TEntityData defines itself.
    TCustomVirtualDataSetData::PutFieldAsVariant(desc, RecBuf,
                                                 value && !value->IsNull() ? value->AsVariant() : Sys::Variant::Null(),
                                                 true);
  }
}

// ============================================= the data set's expressions

TFieldExpressions* TCustomEntityDataSet::FieldExpressions() const {
  return static_cast<TEntityData*>(Data)->FieldExpressions();
}

TFieldExpression* TCustomEntityDataSet::AddFieldExpression(const Sys::String& Expression, bool StrictReferences) {
  // The expression text doubles as the field name.
  return AddFieldExpression(Expression, Expression, StrictReferences);
}

TFieldExpression* TCustomEntityDataSet::AddFieldExpression(const Sys::String& FieldName,
                                                           const Sys::String& Expression, bool StrictReferences) {
  auto* store = static_cast<TEntityData*>(Data);
  Sys::Ref<ICompiledExpressionStatement> statement;
  // Compiled here only when the other expressions already are; otherwise the statement stays nil
  // for CompileExpressions. As this comes before AddExpression, a text that does not compile
  // raises without leaving an item behind.
  if (Active() && store->ExpressionsInitialized())
    statement = TExpressionCompiler::Compile(FieldName, Expression, MetaType());
  TFieldExpression* item = store->AddExpression(FieldName, Expression, StrictReferences, statement);
  if (Active()) RebuildFields();
  return item;
}

TFieldExpression* TCustomEntityDataSet::AddFieldExpression(const TExpression& Expression, bool StrictReferences) {
  return AddFieldExpression(Expression.ToString(), Expression, StrictReferences);
}

TFieldExpression* TCustomEntityDataSet::AddFieldExpression(const Sys::String& FieldName,
                                                           const TExpression& Expression, bool StrictReferences) {
  // Compiled at once, open or closed, because the item is stored with empty text and nothing could
  // compile it later. For the same reason ResetExpressions deletes such an item.
  const Sys::Ref<ICompiledExpressionStatement> statement = TExpressionCompiler::Compile(Expression.As(FieldName));
  TFieldExpression* item =
      static_cast<TEntityData*>(Data)->AddExpression(FieldName, Sys::String(), StrictReferences, statement);
  if (Active()) RebuildFields();
  return item;
}

void TCustomEntityDataSet::DeleteFieldExpression(int Index) {
  static_cast<TEntityData*>(Data)->DeleteExpression(Index);
  if (Active()) RebuildFields();
}

void TCustomEntityDataSet::DeleteFieldExpression(const Sys::String& FieldName) {
  TFieldDesc* desc = Data->FindField(FieldName);
  if (!desc) return;
  // With 5 attributes, field number 7 deletes expression 1. The name of an attribute gives a
  // negative index, which the list refuses with EListError; an unknown name was ignored above.
  DeleteFieldExpression(desc->FieldNo() - MetaType()->MetaAttributes()->Count() - 1);
}

void TCustomEntityDataSet::ClearFieldExpressions() {
  static_cast<TEntityData*>(Data)->ClearExpressions();
  if (Active()) RebuildFields();
}

void TCustomEntityDataSet::RebuildFields() {
  DisableControls();
  // Read before Close, while the data set still has a current record.
  const int recNo = RecNo();
  FInternalClose = true;
  try {
    // An internal close keeps the compiled expressions; the opening lays
    // the field descriptors, definitions and default fields out anew.
    Close();
    FollowPersistentFields();
    Open();
    // The old position is restored only if it still exists after the opening; otherwise the data
    // set stays where Open put it.
    if (recNo > 0 && recNo <= RecordCount()) SetRecNo(recNo);
  } catch (...) {
    // Both ways out lower the flag and balance DisableControls; a missed EnableControls would
    // leave the bound controls frozen.
    FInternalClose = false;
    EnableControls();
    throw;
  }
  FInternalClose = false;
  EnableControls();
}

void TCustomEntityDataSet::FollowPersistentFields() {
  // Default fields went with the close; the opening makes them again.
  if (FieldCount() == 0) return;
  Data::TFieldDefs* defs = FieldDefs();
  // The names are copied because the definitions are made anew below, while the old names are
  // still needed to find fields to free.
  std::vector<Sys::String> before;
  for (int i = 0; i < defs->Count(); ++i) before.push_back(defs->Items(i)->Name());
  Data->InitFields();
  TFieldDescs* descs = Data->Fields();
  // The definitions that keep their place: walking from the first, one
  // whose name is the descriptor's at the same place stays, any other
  // goes. The definitions are made again in full (the same as keeping
  // those and adding the rest); the rest get field objects.
  int kept = 0;
  // Example: Id, Name, E1, E2 against descriptors Id, Name, E2 passes over E1 and keeps 3, so no
  // field is added. If E3 is new after Id, Name, E1, kept is also 3 and only E3 gets a field. An
  // attribute among the kept ones that had no field object is not given one.
  for (const Sys::String& name : before)
    if (kept < descs->Count() && name == descs->Items(kept)->Name()) ++kept;
  defs->SetUpdated(false);
  CreateFieldDefs();
  for (int i = kept; i < descs->Count(); ++i)
    if (Data::TFieldDef* def = defs->Find(descs->Items(i)->Name()); def && !FindField(def->Name()))
      def->CreateField(this);
  // The field of a deleted expression has nothing left to bind to: the
  // opening would refuse the data set.
  for (const Sys::String& name : before)
    if (Data::TField* field = FindField(name);
        field && field->FieldKind() == Data::TFieldKind::fkData && !Data->FindField(name))
      field->Free();
}

// ========================================================== full filter

Sys::Ref<ICompiledExpressionStatement> TCustomEntityDataSet::CompileFullFilter() {
  // A non-empty FMDExpression is the sign that FMDCondition holds a condition.
  const bool linked = UsesLocalMasterDetail() && !FMDExpression.IsEmpty();
  const bool filtered = Filtered() && !Filter().IsEmpty();
  if (!linked && !filtered) return nullptr;
  TMetaType* type = MetaType();
  if (!linked) return TExpressionCompiler::Compile(Filter(), type);
  // The two parts are joined as expressions, not as text, so the master's typed values reach the
  // compiler unchanged.
  const TExpression condition =
      filtered ? TExpression::LogicalAnd(FMDCondition, TExpressionCompiler::CreateCondition(Filter(), type))
               : FMDCondition;
  return TExpressionCompiler::Compile(condition);
}

// ======================================================== master/detail

bool TCustomEntityDataSet::UpdateLocalMDLinks(Data::TField* /*Field*/) {
  // While the detail is being edited its filter is left alone; the flag makes
  // FollowMasterAfterEdit catch up after the post or cancel.
  if (State() == Data::TDataSetState::dsEdit || State() == Data::TDataSetState::dsInsert) {
    FMasterChangedInEdit = true;
    return false;
  }
  Sys::String text;
  TExpression condition;
  if (MasterDetailDefined() && MasterIsActive()) {
    Data::TDataSet* master = MasterSource()->DataSet();
    TMetaType* type = MetaType();
    // Both positions start at 1 and are moved on by ExtractLinkFieldName, so the names pair up by
    // their place in the two lists.
    int masterPos = 1, detailPos = 1;
    Sys::String masterName, detailName;
    for (;;) {
      ExtractLinkFieldName(MasterFields(), masterPos, masterName);
      ExtractLinkFieldName(DetailFields(), detailPos, detailName);
      if (masterName.IsEmpty() || detailName.IsEmpty()) break;
      Data::TField* masterField = master->FindField(masterName);
      if (!masterField)
        throw CreateFmt<EEntityComponentException>(ClassType(), EntityDataSetMsg::SInvalidMasterField, masterName);
      Data::TField* detailField = FindField(detailName);
      if (!detailField)
        throw CreateFmt<EEntityComponentException>(ClassType(), EntityDataSetMsg::SInvalidDetailField, detailName);
      const bool isNull = masterField->IsNull();
      // The typed value itself: no text form can change it.
      const TExpression member = TExpressionCompiler::CreateCondition(detailField->FieldName(), type);
      const TExpression part =
          TExpression::Equal(member, TExpression::Constant(isNull ? Sys::Variant::Null() : masterField->Value()));
      const Sys::String literal = isNull ? Sys::String(u"NULL") : EDSX::LiteralOf(masterField);
      // Empty text marks the first pair, so this line must run before the text is extended.
      condition = text.IsEmpty() ? part : TExpression::LogicalAnd(condition, part);
      // Detail fields OrderId and Line with master values 5 and null give "OrderId=5 and
      // Line=NULL".
      text += (text.IsEmpty() ? u"" : u" and ") + detailField->FieldName() + u"=" + literal;
    }
    // A master without a record has no detail records: its empty fields
    // are no null values to match.
    if (!text.IsEmpty() && master->IsEmpty()) NoMasterRecordCondition(text, condition);
  } else if (MasterDetailDefined()) {
    // A closed master has no record either: whatever it showed before
    // and however the detail opens, the detail shows no records.
    NoMasterRecordCondition(text, condition);
  }
  // The text serves as the key for change: a master move that gives the same text leaves the
  // filter as it is. Without a link the text is empty, which drops an earlier condition.
  if (text == FMDExpression) return false;
  // Text and condition are set together, before the filter is applied, because CompileFullFilter
  // reads both.
  FMDExpression = text;
  FMDCondition = condition;
  ApplyFullFilter();
  return true;
}

void TCustomEntityDataSet::DoAfterPost() {
  // The postponed master change is taken up before the inherited call, which raises the AfterPost
  // event.
  FollowMasterAfterEdit();
  inherited::DoAfterPost();
}

void TCustomEntityDataSet::DoAfterCancel() {
  FollowMasterAfterEdit();
  inherited::DoAfterCancel();
}

void TCustomEntityDataSet::FollowMasterAfterEdit() {
  if (!FMasterChangedInEdit) return;
  // Lowered before the call, so a change postponed again during it is not lost. If the data set is
  // closed or no longer linked, the flag is simply dropped.
  FMasterChangedInEdit = false;
  if (Active() && MasterDetailDefined()) MasterRecordChanged(nullptr);
}

void TCustomEntityDataSet::NoMasterRecordCondition(Sys::String& Text, TExpression& Condition) {
  // The key's first member unequal to itself: no element passes, whatever
  // the link's names (the detail's fields may not exist yet).
  TMetaType* type = MetaType();
  const TExpression member = TExpressionCompiler::CreateCondition(type->MetaAttributes()->Items(0)->Name(), type);
  // Replaces whatever pairs were collected. The text must not be empty, or CompileFullFilter would
  // see no link and show all records.
  Text = u"False";
  Condition = TExpression::NotEqual(member, member);
}

void TCustomEntityDataSet::SetMasterReference(const Sys::Ref<IMetaExpression>& Value) {
  auto* reference = Value ? dynamic_cast<TMetaReference*>(Value->MetaData()) : nullptr;
  // A nil Value and metadata that is no reference both raise here, before either field list is
  // touched.
  if (!reference) throw Sys::EInvalidCast(Sys::Msg::SInvalidCast);
  // The reference's own attributes become the master fields and those of the opposite link the
  // detail fields; the two lists must match in order, since they are paired by position.
  SetMasterFields(EDSX::JoinNames(reference->MetaAttributes()));
  SetDetailFields(EDSX::JoinNames(reference->OppositeLink()->MetaAttributes()));
}

}  // namespace Ferrin
