// FerrinTour's demonstration tree: every category and demonstration in
// registration order (which is the tree's order and so fixes the positions
// the history records), and RegisterDemos, which walks that one table.
#include <array>

#include "CreateEntityFrameE.h"
#include "CreateEntityFrameG.h"
#include "CreateEntityFrameM.h"
#include "CreateEntityFrameO.h"
#include "DataValidationFrameE.h"
#include "DataValidationFrameG.h"
#include "DataValidationFrameM.h"
#include "DeleteCascadeFrameE.h"
#include "DeleteCascadeFrameG.h"
#include "DeleteCascadeFrameM.h"
#include "DeleteEntityFrameE.h"
#include "DeleteEntityFrameG.h"
#include "DeleteEntityFrameM.h"
#include "DeleteEntityFrameO.h"
#include "EdtityDataSetMDFrame.h"
#include "EntitiesToDataSetFrame.h"
#include "EntityDataSetExpressionFrame.h"
#include "EntityDataSetFilterFrame.h"
#include "EntityToDataSetFrame.h"
#include "GetEntitiesFrameE.h"
#include "GetEntitiesFrameG.h"
#include "GetEntitiesFrameM.h"
#include "GetEntitiesFrameO.h"
#include "GetEntityCollectionFrameE.h"
#include "GetEntityCollectionFrameG.h"
#include "GetEntityCollectionFrameM.h"
#include "GetEntityCollectionFrameO.h"
#include "GetEntityFrameE.h"
#include "GetEntityFrameG.h"
#include "GetEntityFrameM.h"
#include "GetEntityFrameO.h"
#include "GetEntityReferenceFrameE.h"
#include "GetEntityReferenceFrameG.h"
#include "GetEntityReferenceFrameM.h"
#include "GetEntityReferenceFrameO.h"
#include "LINQFrameAgg.h"
#include "LINQFrameGroup.h"
#include "LINQFrameJoin.h"
#include "LINQFrameOrder.h"
#include "LINQFramePart.h"
#include "LINQFrameQuant.h"
#include "LINQFrameSelect.h"
#include "LINQFrameSet.h"
#include "LINQFrameWhere.h"
#include "ModifyCascadeFrameE.h"
#include "ModifyCascadeFrameG.h"
#include "ModifyCascadeFrameM.h"
#include "ModifyEntityFrameE.h"
#include "ModifyEntityFrameG.h"
#include "ModifyEntityFrameM.h"
#include "ModifyEntityFrameO.h"
#include "NullableTypesFrameE.h"
#include "NullableTypesFrameG.h"
#include "NullableTypesFrameM.h"
#include "SubmitChangesFrameE.h"
#include "SubmitChangesFrameG.h"
#include "SubmitChangesFrameM.h"
#include "uFerrinTourForm.h"

namespace Demo {

namespace DemoTree {

// Holds the demonstration tree as one table and feeds it to the registry behind Demos(). The
// helpers Category, ContextPage, DataSetPage and QueryPage turn a short argument list into a
// TDemoRegistration, filling in the fields that are the same for their kind of row.
// MakeRegistrations lists the rows, DemoRegistrations builds that list once and hands out a view
// of it, and RegisterDemos walks the view and picks the registry call by row type. Rows name their
// parent by its text, so these constants serve both as captions and as the links between rows.
constexpr const char16_t* Root = u"Ferrin Demo";
constexpr const char16_t* DataContextCategory = u"Working with DataContext";
// The next four categories hold the M, G, E and O variants of the data-context pages, in that
// order. A family uses the same page name in each of them, so a name identifies a page only
// together with its category. Five of the twelve families have no O variant: AttributeObjects
// holds 7 pages and the other three hold 12 each, 43 in all.
constexpr const char16_t* CodeMapped = u"Working with Code-Mapped Entities";
constexpr const char16_t* Generics = u"Working with generics";
constexpr const char16_t* AttributeEntities = u"Working with Attribute-Mapped Entities";
constexpr const char16_t* AttributeObjects = u"Working with Attribute-Mapped Objects";
constexpr const char16_t* EntityDataSetCategory = u"Working with EntityDataSet";
constexpr const char16_t* LinqCategory = u"Working with LINQ queries";
// From here to Quantifiers come the nine operator categories below LinqCategory. Each is paired in
// the table with a single page class, such as Set with TFrameLINQSet, so a new query in a category
// is a new row with a new selector, not a new class.
constexpr const char16_t* Projection = u"Projection Operators";
constexpr const char16_t* Restriction = u"Restriction Operators";
constexpr const char16_t* Ordering = u"Ordering Operators";
constexpr const char16_t* Grouping = u"Grouping Operators";
constexpr const char16_t* Join = u"Join Operators";
constexpr const char16_t* Set = u"Set Operators";
constexpr const char16_t* Partitioning = u"Partitioning Operators";
constexpr const char16_t* Aggregate = u"Aggregate Operators";
constexpr const char16_t* Quantifiers = u"Quantifiers";

// The folder is kept apart from the category because the two do not match one to one: the pages of
// all nine query categories share LinqFolder, and the four data-context categories share
// DataContextFolder. Category rows have no folder.
constexpr const char16_t* DataContextFolder = u"DataContext";
constexpr const char16_t* EntityDataSetFolder = u"EntityDataSet";
constexpr const char16_t* LinqFolder = u"LINQ";

// A category below Parent (nil: below the root; the first is the root).
TDemoRegistration Category(const char16_t* Name, const char16_t* Parent = nullptr) {
  // The fields are filled by position: type, name, hint, parent, page class, selector, folder. The
  // name doubles as the hint. The null class, zero selector and null folder are fillers, since
  // RegisterDemos passes on only the name, hint and parent of a category.
  return {TDemoType::dtCategory, Name, Name, Parent, nullptr, 0, nullptr};
}
// A data-context page (one variant of a family), an entity data set page
// and a query page, whose selector is its position in its category.
TDemoRegistration ContextPage(const char16_t* Name, const char16_t* Hint, const char16_t* Category,
                          TDemoFrameClass PageClass) {
  // The selector stays 0 because each data-context page has a class of its own. Name, Hint and
  // Category are all plain text pointers, so arguments given in the wrong order still compile;
  // keep to the order of the parameters when adding a row.
  return {TDemoType::dtDemo, Name, Hint, Category, PageClass, 0, DataContextFolder};
}
TDemoRegistration DataSetPage(const char16_t* Name, const char16_t* Hint, TDemoFrameClass PageClass) {
  // The category is fixed here, which is why callers give none: all five pages sit directly below
  // EntityDataSetCategory, without the subcategories that the other two branches have.
  return {TDemoType::dtDemo, Name, Hint, EntityDataSetCategory, PageClass, 0, EntityDataSetFolder};
}
TDemoRegistration QueryPage(const char16_t* Name, const char16_t* Category, TDemoFrameClass PageClass, int Selector) {
  // The name doubles as the hint. Rows of one category share their class and differ only in name
  // and selector: TFrameLINQJoin appears six times, from 0 for the inner join to 5 for the self
  // join. The selector is written in the row, not derived from its place, so moving a row changes
  // the tree's order but not the selector its page gets.
  return {TDemoType::dtDemo, Name, Name, Category, PageClass, Selector, LinqFolder};
}

// The size must follow the table: 17 categories, 43 data-context pages, 5 data set pages and 38
// query pages make 103. One row too many does not compile, but one too few can, leaving a
// value-initialised row at the end that RegisterDemos would walk like the others.
// DemoRegistrations repeats the number, and the two must agree for its array to be initialised
// from this one.
std::array<TDemoRegistration, 103> MakeRegistrations() {
  // Counted from 0, the categories take places 0 to 16, the data-context pages 17 to 59, the data
  // set pages 60 to 64 and the query pages 65 to 102. A row inserted before the end shifts all
  // rows after it: a new category after Quantifiers would move the first Nullable Types page from
  // 17 to 18.
  return {
      Category(Root),
      Category(DataContextCategory),
      Category(CodeMapped, DataContextCategory),
      Category(Generics, DataContextCategory),
      Category(AttributeEntities, DataContextCategory),
      Category(AttributeObjects, DataContextCategory),
      Category(EntityDataSetCategory),
      Category(LinqCategory),
      Category(Projection, LinqCategory),
      Category(Restriction, LinqCategory),
      Category(Ordering, LinqCategory),
      Category(Grouping, LinqCategory),
      Category(Join, LinqCategory),
      Category(Set, LinqCategory),
      Category(Partitioning, LinqCategory),
      Category(Aggregate, LinqCategory),
      Category(Quantifiers, LinqCategory),

      // Data-context pages, family by family; the variants M, G, O, E each
      // in their own category, the generic one's hint saying so.
      ContextPage(u"Nullable Types", u"Nullable Types", CodeMapped, TNullableTypesFrameM::StaticMeta()),
      ContextPage(u"Nullable Types", u"Nullable Types as Generic", Generics, TNullableTypesFrameG::StaticMeta()),
      ContextPage(u"Nullable Types", u"Nullable Types", AttributeEntities, TNullableTypesFrameE::StaticMeta()),

      ContextPage(u"Get Single Entity", u"Get Single Entity", CodeMapped, TGetEntityFrameM::StaticMeta()),
      ContextPage(u"Get Single Entity", u"Get Single Entity as Generic", Generics, TGetEntityFrameG::StaticMeta()),
      ContextPage(u"Get Single Entity", u"Get Single Entity", AttributeObjects, TGetEntityFrameO::StaticMeta()),
      ContextPage(u"Get Single Entity", u"Get Single Entity", AttributeEntities, TGetEntityFrameE::StaticMeta()),

      ContextPage(u"Get Entity Collection", u"Get Entity Collection", CodeMapped, TGetEntitiesFrameM::StaticMeta()),
      ContextPage(u"Get Entity Collection", u"Get Entity Collection as Generic", Generics,
                  TGetEntitiesFrameG::StaticMeta()),
      ContextPage(u"Get Entity Collection", u"Get Entity Collection", AttributeObjects,
                  TGetEntitiesFrameO::StaticMeta()),
      ContextPage(u"Get Entity Collection", u"Get Entity Collection", AttributeEntities,
                  TGetEntitiesFrameE::StaticMeta()),

      ContextPage(u"Get Entity By Reference", u"Get Entity By Reference", CodeMapped,
                  TGetEntityReferenceFrameM::StaticMeta()),
      ContextPage(u"Get Entity By Reference", u"Get Entity By Reference as Generic", Generics,
                  TGetEntityReferenceFrameG::StaticMeta()),
      ContextPage(u"Get Entity By Reference", u"Get Entity By Reference", AttributeObjects,
                  TGetEntityReferenceFrameO::StaticMeta()),
      ContextPage(u"Get Entity By Reference", u"Get Entity By Reference", AttributeEntities,
                  TGetEntityReferenceFrameE::StaticMeta()),

      ContextPage(u"Get Entities By Collection", u"Get Entity By Collection", CodeMapped,
                  TGetEntityCollectionFrameM::StaticMeta()),
      ContextPage(u"Get Entities By Collection", u"Get Entity By Collection as Generic", Generics,
                  TGetEntityCollectionFrameG::StaticMeta()),
      ContextPage(u"Get Entities By Collection", u"Get Entity By Collection", AttributeObjects,
                  TGetEntityCollectionFrameO::StaticMeta()),
      ContextPage(u"Get Entities By Collection", u"Get Entity By Collection", AttributeEntities,
                  TGetEntityCollectionFrameE::StaticMeta()),

      ContextPage(u"Create New Entity", u"Create New Entity", CodeMapped, TCreateEntityFrameM::StaticMeta()),
      ContextPage(u"Create New Entity", u"Create New Entity as Generic", Generics, TCreateEntityFrameG::StaticMeta()),
      ContextPage(u"Create New Entity", u"Create New Entity", AttributeObjects, TCreateEntityFrameO::StaticMeta()),
      ContextPage(u"Create New Entity", u"Create New Entity", AttributeEntities, TCreateEntityFrameE::StaticMeta()),

      ContextPage(u"Modify Entity", u"Modify Entity", CodeMapped, TModifyEntityFrameM::StaticMeta()),
      ContextPage(u"Modify Entity", u"Modify Entity as Generic", Generics, TModifyEntityFrameG::StaticMeta()),
      ContextPage(u"Modify Entity", u"Modify Entity", AttributeObjects, TModifyEntityFrameO::StaticMeta()),
      ContextPage(u"Modify Entity", u"Modify Entity", AttributeEntities, TModifyEntityFrameE::StaticMeta()),

      ContextPage(u"Delete Entity", u"Delete Entity", CodeMapped, TDeleteEntityFrameM::StaticMeta()),
      ContextPage(u"Delete Entity", u"Delete Entity as Generic", Generics, TDeleteEntityFrameG::StaticMeta()),
      ContextPage(u"Delete Entity", u"Delete Entity", AttributeObjects, TDeleteEntityFrameO::StaticMeta()),
      ContextPage(u"Delete Entity", u"Delete Entity", AttributeEntities, TDeleteEntityFrameE::StaticMeta()),

      ContextPage(u"Modify Entity Cascade", u"Modify Entity Cascade", CodeMapped, TModifyCascadeFrameM::StaticMeta()),
      ContextPage(u"Modify Entity Cascade", u"Modify Entity Cascade as Generic", Generics,
                  TModifyCascadeFrameG::StaticMeta()),
      ContextPage(u"Modify Entity Cascade", u"Modify Entity Cascade", AttributeEntities,
                  TModifyCascadeFrameE::StaticMeta()),

      ContextPage(u"Delete Entity Cascade", u"Delete Entity Cascade", CodeMapped, TDeleteCascadeFrameM::StaticMeta()),
      ContextPage(u"Delete Entity Cascade", u"Delete Entity Cascade as Generic", Generics,
                  TDeleteCascadeFrameG::StaticMeta()),
      ContextPage(u"Delete Entity Cascade", u"Delete Entity Cascade", AttributeEntities,
                  TDeleteCascadeFrameE::StaticMeta()),

      ContextPage(u"Submit All Changes", u"Submit All Changes", CodeMapped, TSubmitChangesFrameM::StaticMeta()),
      ContextPage(u"Submit All Changes", u"Submit All Changes as Generic", Generics,
                  TSubmitChangesFrameG::StaticMeta()),
      ContextPage(u"Submit All Changes", u"Submit All Changes", AttributeEntities, TSubmitChangesFrameE::StaticMeta()),

      ContextPage(u"Data Validation", u"Data Validation", CodeMapped, TDataValidationFrameM::StaticMeta()),
      ContextPage(u"Data Validation", u"Data Validation as Generic", Generics, TDataValidationFrameG::StaticMeta()),
      ContextPage(u"Data Validation", u"Data Validation", AttributeEntities, TDataValidationFrameE::StaticMeta()),

      // Entity data set pages.
      DataSetPage(u"Single Entity to DataSet", u"Single entity to DataSet", TEntityToDataSetFrame::StaticMeta()),
      DataSetPage(u"Entity Collection to DataSet", u"Entity collection to DataSet",
                  TEntitiesToDataSetFrame::StaticMeta()),
      DataSetPage(u"Apply Filter to EntityDatSet", u"Apply Filter to EntityDatSet",
                  TEntityDataSetFilterFrame::StaticMeta()),
      DataSetPage(u"Master-Detail in EntityDataSet", u"Master-Detail in EntityDataSet",
                  TEdtityDataSetMDFrame::StaticMeta()),
      DataSetPage(u"Expressions in EntityDataSet", u"Expressions in EntityDataSet",
                  TEntityDataSetExpressionFrame::StaticMeta()),

      // Query pages, category by category.
      QueryPage(u"Select - Simple", Projection, TFrameLINQSelect::StaticMeta(), 0),
      QueryPage(u"Select - Complex", Projection, TFrameLINQSelect::StaticMeta(), 1),
      QueryPage(u"Select - Filtered", Projection, TFrameLINQSelect::StaticMeta(), 2),
      QueryPage(u"Select - Many", Projection, TFrameLINQSelect::StaticMeta(), 3),

      QueryPage(u"Where - Simple", Restriction, TFrameLINQWhere::StaticMeta(), 0),
      QueryPage(u"Where - Complex", Restriction, TFrameLINQWhere::StaticMeta(), 1),

      QueryPage(u"OrderBy - Simple", Ordering, TFrameLINQOrder::StaticMeta(), 0),
      QueryPage(u"OrderBy - Descending", Ordering, TFrameLINQOrder::StaticMeta(), 1),
      QueryPage(u"OrderBy - Multiple", Ordering, TFrameLINQOrder::StaticMeta(), 2),
      QueryPage(u"ThenBy - Simple", Ordering, TFrameLINQOrder::StaticMeta(), 3),
      QueryPage(u"ThenBy - Descending", Ordering, TFrameLINQOrder::StaticMeta(), 4),

      QueryPage(u"GroupBy - Simple", Grouping, TFrameLINQGroup::StaticMeta(), 0),

      QueryPage(u"Join - Inner", Join, TFrameLINQJoin::StaticMeta(), 0),
      QueryPage(u"Join - Left", Join, TFrameLINQJoin::StaticMeta(), 1),
      QueryPage(u"Join - Right", Join, TFrameLINQJoin::StaticMeta(), 2),
      QueryPage(u"Join - Cross", Join, TFrameLINQJoin::StaticMeta(), 3),
      QueryPage(u"Join - Full", Join, TFrameLINQJoin::StaticMeta(), 4),
      QueryPage(u"Join - Self", Join, TFrameLINQJoin::StaticMeta(), 5),

      QueryPage(u"Set - Distinct", Set, TFrameLINQSet::StaticMeta(), 0),
      QueryPage(u"Set - Union", Set, TFrameLINQSet::StaticMeta(), 1),
      QueryPage(u"Set - Concat", Set, TFrameLINQSet::StaticMeta(), 2),
      QueryPage(u"Set - Except", Set, TFrameLINQSet::StaticMeta(), 3),
      QueryPage(u"Set - Intersect", Set, TFrameLINQSet::StaticMeta(), 4),

      QueryPage(u"Partitioning - Take", Partitioning, TFrameLINQPart::StaticMeta(), 0),
      QueryPage(u"Partitioning - Skip", Partitioning, TFrameLINQPart::StaticMeta(), 1),
      QueryPage(u"Partitioning - Take & Skip", Partitioning, TFrameLINQPart::StaticMeta(), 2),
      QueryPage(u"Partitioning - First", Partitioning, TFrameLINQPart::StaticMeta(), 3),
      QueryPage(u"Partitioning - ElementAt", Partitioning, TFrameLINQPart::StaticMeta(), 4),

      QueryPage(u"Count - Results", Aggregate, TFrameLINQAgg::StaticMeta(), 0),
      QueryPage(u"Count - Select", Aggregate, TFrameLINQAgg::StaticMeta(), 1),
      QueryPage(u"Count - Where", Aggregate, TFrameLINQAgg::StaticMeta(), 2),
      QueryPage(u"Sum - Results", Aggregate, TFrameLINQAgg::StaticMeta(), 3),
      QueryPage(u"Sum - Select", Aggregate, TFrameLINQAgg::StaticMeta(), 4),

      QueryPage(u"Any - Results", Quantifiers, TFrameLINQQuant::StaticMeta(), 0),
      QueryPage(u"Any - Condition", Quantifiers, TFrameLINQQuant::StaticMeta(), 1),
      QueryPage(u"Any - Select", Quantifiers, TFrameLINQQuant::StaticMeta(), 2),
      QueryPage(u"All - Results", Quantifiers, TFrameLINQQuant::StaticMeta(), 3),
      QueryPage(u"All - Select", Quantifiers, TFrameLINQQuant::StaticMeta(), 4),
  };
}

}  // namespace DemoTree

std::span<const TDemoRegistration> TFerrinTourForm::DemoRegistrations() {
  // Built on the first call and kept until the program ends, so the returned span stays valid and
  // every call views the same rows without copying them. The StaticMeta() calls therefore run when
  // the table is first asked for, not during the start-up initialisation of globals, whose order
  // across source files is not fixed.
  static const std::array<TDemoRegistration, 103> registrations = DemoTree::MakeRegistrations();
  return registrations;
}

// Hands the rows over in table order, with no sorting or lookup of its own. The table lists every
// parent above the rows that name it, so a category is registered before its children:
// DataContextCategory at place 1, CodeMapped at 2, and the first page of CodeMapped at 17. Keep
// that order when adding rows.
void TFerrinTourForm::RegisterDemos() {
  for (const TDemoRegistration& r : DemoRegistrations()) {
    // The type decides which fields are read: 17 rows go to RegisterCategory and the other 86 to
    // RegisterDemo.
    if (r.Type == TDemoType::dtCategory) {
      // Four rows have no parent: the root, which comes first, and the three main branches for
      // data contexts, data sets and queries. They take the call without a parent argument; the
      // other 13 categories pass theirs.
      if (r.Category)
        Demos()->RegisterCategory(r.Name, r.Hint, r.Category);
      else
        Demos()->RegisterCategory(r.Name, r.Hint);
    } else {
      // The category needs no null test here, because every page row is given one by its helper.
      // The third, seventh and eighth arguments are the same for all pages, so the table has no
      // fields for them; a page that needs its own value there needs a new field in
      // TDemoRegistration, filled in by the helpers.
      Demos()->RegisterDemo(r.Name, r.Hint, {}, r.Category, r.PageClass, r.Selector, 1, {}, r.Folder);
    }
  }
}

}  // namespace Demo
