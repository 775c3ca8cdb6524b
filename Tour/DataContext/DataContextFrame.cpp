// The data-context base page: the display operations and the source piece of
// a button.
#include "DataContextFrame.h"

#include <QPalette>

#include "Data.DB.h"
#include "DemoBase.h"
#include "Ferrin.Entity.h"
#include "Ferrin.EntityAttributes.h"
#include "Ferrin.EntityContext.h"
#include "Ferrin.EntityDataSet.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.MetaEntity.h"
#include "Ferrin.RttiUtils.h"
#include "Ferrin.Values.h"
#include "Gui.DBCtrls.h"
#include "Gui.Graphics.h"
#include "Gui.Grids.h"
#include "Gui.StdCtrls.h"
#include "Sys.Format.h"
#include "Sys.Random.h"
#include "Sys.Variants.h"

namespace Demo {

namespace {

constexpr const char16_t* Separator = u"---";
constexpr const char16_t* PartSeparator = u" |-| ";
constexpr const char16_t* NotFound = u"NOT FOUND";
constexpr const char16_t* MetaTypeCaption = u"MetaType: ";
constexpr const char16_t* ProjectionName = u"LINQ custom";
// Stands for a missing mapping, not for a nil element: ShowObjects writes it without testing the
// element itself.
constexpr const char16_t* NoMapping = u"The entity = nil";
// The value field of the nullable records that plain objects hold.
constexpr const char16_t* NullableValueField = u"FValue";

// The object meta-entity manager's mapping of a class; nil when none.
Ferrin::TMetaEntity* ObjectMapping(Sys::TClass Class) {
  // The manager may itself be nil, which counts as no mapping, so callers have a single pointer to
  // test.
  Ferrin::TObjectMetaEntityManager* manager = Ferrin::ObjectMetaEntityManager();
  return manager ? manager->GetMetaEntity(Class) : nullptr;
}

// The mapping of the class a meta type maps; nil for a projection.
Ferrin::TMetaEntity* ObjectMapping(Ferrin::TMetaType* MetaType) {
  // The class to look up comes from the mapped meta type. The cast gives nil for another kind of
  // meta type and for nil, and both end as no mapping.
  auto* mapped = dynamic_cast<Ferrin::TMappedMetaType*>(MetaType);
  return mapped ? ObjectMapping(mapped->EntityClass()) : nullptr;
}

// An empty text still leaves the name and the equals sign, so a part is never an empty string; the
// line builders rely on that to place their separators.
Sys::String Part(Ferrin::TMetaAttribute* Attribute, const Sys::String& Text) {
  return Attribute->Name() + u" = " + Text;
}

}  // namespace

Sys::String TDataContextFrame::GetUnitFolder() const { return u"DataContext"; }

// Adds no step of its own; it passes the call up the chain.
void TDataContextFrame::Initialize() { inherited::Initialize(); }

void TDataContextFrame::Finalize() { inherited::Finalize(); }

// ---------------------------------------------------------------- entities

Sys::String TDataContextFrame::EntityLine(Ferrin::TEntity* Entity) {
  // Two attributes, Deptno 10 and Dname SALES, give "Deptno = 10 |-| Dname = SALES": the line is
  // empty at the first part, so no separator leads it, and none trails the last.
  Sys::String line;
  Ferrin::TMetaAttributeList* attributes = Entity->MetaType()->MetaAttributes();
  for (int i = 0; i < attributes->Count(); ++i) {
    Ferrin::TMetaAttribute* attribute = attributes->Items(i);
    if (!line.IsEmpty()) line += PartSeparator;
    // The value is found by the attribute's Index, not by the loop counter, which is a position in
    // the meta type's list.
    line += Part(attribute, Entity->Attributes()->Items(attribute->Index())->ToString());
  }
  return line;
}

Sys::String TDataContextFrame::CellText(Ferrin::TEntity* Entity, Ferrin::TMetaAttribute* Attribute) {
  Ferrin::TEntityAttribute* value = Entity->Attributes()->Items(Attribute->Index());
  // The null test comes first because ToString, which the memo lines use, would put "NULL" into
  // the cell.
  return value->HasValue() ? value->AsString() : Sys::String();
}

void TDataContextFrame::ShowEntity(Ferrin::TMappedEntity* Entity, Gui::TMemo* Memo) {
  Sys::TStrings* lines = Memo->Lines();
  lines->Add(Separator);
  // Nil must be sorted out before the meta type is read. Both branches fall through to the closing
  // separator, so the block is complete either way.
  if (!Entity) {
    lines->Add(NotFound);
  } else {
    Ferrin::TMetaType* type = Entity->MetaType();
    lines->Add(MetaTypeCaption + type->Name());
    Ferrin::TMetaAttributeList* attributes = type->MetaAttributes();
    for (int i = 0; i < attributes->Count(); ++i) {
      Ferrin::TMetaAttribute* attribute = attributes->Items(i);
      lines->Add(Part(attribute, Entity->Attributes()->Items(attribute->Index())->ToString()));
    }
  }
  lines->Add(Separator);
}

void TDataContextFrame::ShowEntities(const Sys::Ref<Ferrin::IObjectEnumerable<Sys::TObject>>& Collection,
                                     Gui::TMemo* Memo) {
  Sys::TStrings* lines = Memo->Lines();
  lines->Add(Separator);
  Ferrin::TMetaType* type = Collection->MetaType();
  // A projection is recognised by the class of its meta type, and its own name is then left
  // unread.
  lines->Add(MetaTypeCaption +
             (dynamic_cast<Ferrin::TUnmappedMetaType*>(type) ? Sys::String(ProjectionName) : type->Name()));
  lines->Add(Separator);
  // An element that is not a TEntity raises the invalid-cast error here, when the heading lines
  // are already in the memo. Plain objects belong in ShowObjects.
  for (int i = 0; i < Collection->Count(); ++i) lines->Add(EntityLine(As<Ferrin::TEntity>(Collection->GetItem(i))));
  lines->Add(Separator);
}

void TDataContextFrame::PrepareGrid(const Sys::Ref<Ferrin::IObjectEnumerable<Sys::TObject>>& Collection,
                                    Gui::TStringGrid* Grid) {
  Ferrin::TMetaAttributeList* attributes = Collection->MetaType()->MetaAttributes();
  Grid->SetColCount(attributes->Count());
  // One row more than the elements, for the header: 3 elements make 4 rows, and an empty
  // collection keeps the header row alone.
  Grid->SetRowCount(Collection->Count() + 1);
  for (int j = 0; j < attributes->Count(); ++j) Grid->SetCells(j, 0, attributes->Items(j)->Name());
}

void TDataContextFrame::ShowEntitiesGrid(const Sys::Ref<Ferrin::IObjectEnumerable<Sys::TObject>>& Collection,
                                         Gui::TStringGrid* Grid) {
  PrepareGrid(Collection, Grid);
  Ferrin::TMetaAttributeList* attributes = Collection->MetaType()->MetaAttributes();
  for (int i = 0; i < Collection->Count(); ++i) {
    auto* entity = As<Ferrin::TEntity>(Collection->GetItem(i));
    // Row 0 holds the names, so element i goes to row i + 1: the third attribute of the first
    // entity lands in column 2, row 1.
    for (int j = 0; j < attributes->Count(); ++j) Grid->SetCells(j, i + 1, CellText(entity, attributes->Items(j)));
  }
}

// ----------------------------------------------------------- plain objects

Sys::String TDataContextFrame::MemberText(Sys::TObject* Obj, Ferrin::TMetaEntity* MetaEntity,
                                          Ferrin::TMetaAttribute* Attribute) {
  // MetaEntity must be the mapping that Attribute belongs to, since the column found is used at
  // once.
  const Ferrin::TColumnProperties* column = MetaEntity->FindColumn(Attribute);
  // The member is read into a value of the attribute's data type and nullability, and the text is
  // taken from that value's variant. The nullability passed here and to the member read must
  // agree, so both take it from the column.
  const Ferrin::TValueHolder value(Ferrin::TFRValue::CreateValue(Attribute->DataType(), column->IsNullable()));
  value->ReadFromProperty(Ferrin::TRttiUtils::GetInstanceMemberValue(Obj, column->RttiMember(), column->IsNullable(),
                                                                     NullableValueField));
  return Sys::VarToStr(value->AsVariant());
}

void TDataContextFrame::ShowObject(Sys::TObject* Obj, Gui::TMemo* Memo) {
  Sys::TStrings* lines = Memo->Lines();
  lines->Add(Separator);
  // The mapping follows the object's own class, where the collection displays take it from the
  // collection's meta type. A nil object and an unmapped class both leave it nil, so one test
  // covers them.
  Ferrin::TMetaEntity* mapping = Obj ? ObjectMapping(Obj->ClassType()) : nullptr;
  if (!mapping) {
    lines->Add(NotFound);
  } else {
    Ferrin::TMetaType* type = mapping->MetaType();
    lines->Add(MetaTypeCaption + type->Name());
    Ferrin::TMetaAttributeList* attributes = type->MetaAttributes();
    for (int i = 0; i < attributes->Count(); ++i)
      lines->Add(Part(attributes->Items(i), MemberText(Obj, mapping, attributes->Items(i))));
  }
  lines->Add(Separator);
}

void TDataContextFrame::ShowObjects(const Sys::Ref<Ferrin::IObjectEnumerable<Sys::TObject>>& Collection,
                                    Gui::TMemo* Memo) {
  Sys::TStrings* lines = Memo->Lines();
  lines->Add(Separator);
  Ferrin::TMetaType* type = Collection->MetaType();
  // Looked up once for the whole collection. It may be nil without harm to entities, which carry
  // their own attributes and are tested for first.
  Ferrin::TMetaEntity* mapping = ObjectMapping(type);
  Ferrin::TMetaAttributeList* attributes = type->MetaAttributes();
  for (int i = 0; i < Collection->Count(); ++i) {
    Sys::TObject* item = Collection->GetItem(i);
    if (auto* entity = dynamic_cast<Ferrin::TEntity*>(item)) {
      lines->Add(EntityLine(entity));
    } else if (!mapping) {
      lines->Add(NoMapping);
      lines->Add(Sys::String());
    } else {
      // Built as in EntityLine, but with member values, so a null shows as an empty text after the
      // equals sign instead of "NULL".
      Sys::String line;
      for (int j = 0; j < attributes->Count(); ++j) {
        if (!line.IsEmpty()) line += PartSeparator;
        line += Part(attributes->Items(j), MemberText(item, mapping, attributes->Items(j)));
      }
      lines->Add(line);
    }
  }
  lines->Add(Separator);
}

void TDataContextFrame::ShowObjectsGrid(const Sys::Ref<Ferrin::IObjectEnumerable<Sys::TObject>>& Collection,
                                        Gui::TStringGrid* Grid) {
  PrepareGrid(Collection, Grid);
  Ferrin::TMetaType* type = Collection->MetaType();
  Ferrin::TMetaEntity* mapping = ObjectMapping(type);
  Ferrin::TMetaAttributeList* attributes = type->MetaAttributes();
  for (int i = 0; i < Collection->Count(); ++i) {
    Sys::TObject* item = Collection->GetItem(i);
    // The kind of element is settled once per row; a nil result sends the row's cells to the
    // mapping, or leaves them empty without one.
    auto* entity = dynamic_cast<Ferrin::TEntity*>(item);
    for (int j = 0; j < attributes->Count(); ++j) {
      if (entity)
        Grid->SetCells(j, i + 1, CellText(entity, attributes->Items(j)));
      else if (mapping)
        Grid->SetCells(j, i + 1, MemberText(item, mapping, attributes->Items(j)));
      else
        Grid->SetCells(j, i + 1, Sys::String());
    }
  }
}

// ------------------------------------------------------------- the source

Gui::TMemo* TDataContextFrame::SourceMemo() const { return findChild<Gui::TMemo*>(QStringLiteral("mmSource")); }

// Call it after the form's setupUi: the source memo is found by its object name among the
// children, which must exist by then.
void TDataContextFrame::SetUpForm() {
  Gui::TMemo* source = SourceMemo();
  SetInfoBackground(source);
  source->setFont(Gui::MakeFont(u"Courier", 13));
  Gui::DockChildren(this);
}

std::pair<Ferrin::TEntityDataSet*, Data::TDataSource*> TDataContextFrame::MakeDataSet() {
  // Both components are made with the page as owner, which is how ReleaseEntityDataSets finds the
  // data set later.
  auto* dataSet = Sys::Make<Ferrin::TEntityDataSet>(this);
  auto* source = Sys::Make<Data::TDataSource>(this);
  source->SetDataSet(dataSet);
  return {dataSet, source};
}

void TDataContextFrame::BindDBEdits(Data::TDataSource* Source,
                                    std::initializer_list<std::pair<Gui::TDBEdit*, const char16_t*>> Edits) {
  for (const auto& [edit, field] : Edits) {
    edit->SetDataSource(Source);
    edit->SetDataField(field);
  }
}

void TDataContextFrame::ReleaseEntityDataSets() {
  // Other components, such as the data sources, are skipped. The data sets stay with the page and
  // merely lose their collection, so a repeated call does no more than set nil again.
  for (int i = ComponentCount() - 1; i >= 0; --i)
    if (auto* dataSet = dynamic_cast<Ferrin::TEntityDataSet*>(Components(i))) dataSet->SetSourceCollection(nullptr);
}

void TDataContextFrame::SetInfoBackground(QWidget* Control) {
  // The palette is changed in a copy and has to be set back to take effect. Base is the role that
  // text controls paint behind their text, and setColor without a group writes the active,
  // inactive and disabled groups alike.
  QPalette palette = Control->palette();
  palette.setColor(QPalette::Base, palette.color(QPalette::ToolTipBase));
  Control->setPalette(palette);
}

Sys::String TDataContextFrame::Rnd() { return Sys::IntToStr(Sys::Random(99)); }

void TDataContextFrame::ShowButtonPiece(const QAbstractButton* Button) { ShowDemoPiece(Button, SourceMemo()); }

void TDataContextFrame::ShowButtonPiece(const QObject* Sender) {
  // The cast gives nil for a nil Sender as well, so that raises the error too.
  const auto* button = qobject_cast<const QAbstractButton*>(Sender);
  if (!button) Sys::RaiseInvalidCast();
  // The button's static type selects the other overload, so this does not call itself.
  ShowButtonPiece(button);
}

}  // namespace Demo
