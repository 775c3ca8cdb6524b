// Reading FerrinTour's pages as their expected texts hold them: buttons
// pressed in order on a data-context page, the three views of a query page,
// and the table of query demonstrations with their piece names.
#include "TourPages.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <utility>

#include "Data.DB.h"
#include "DataContextFrame.h"
#include "EdtityDataSetMDFrame.h"
#include "Ferrin.EntityDataSet.h"
#include "Gui.Grids.h"
#include "Gui.StdCtrls.h"
#include "LINQFrameAgg.h"
#include "LINQFrameGroup.h"
#include "LINQFrameJoin.h"
#include "LINQFrameOrder.h"
#include "LINQFramePart.h"
#include "LINQFrameQuant.h"
#include "LINQFrameSelect.h"
#include "LINQFrameSet.h"
#include "LINQFrameWhere.h"

namespace TourApp {

namespace {

// Turns what a tour page shows into plain text that tests compare with expected texts. Three
// drivers press a page's buttons from top to bottom and write one section per press:
// PressAllButtons reads a growing memo, PressAllChanging compares grids before and after, and
// PressAllDataSet lists whole data sets. All three click, let pending events run and only then
// read the controls; a later press works on what earlier ones left, so the order of the buttons is
// part of the result. Query pages are not pressed: QueryPageText reads them as they stand, and
// QueryDemos links each demonstration to its piece name.
std::string Joined(TLines::const_iterator From, TLines::const_iterator To) {
  std::string text;
  for (; From != To; ++From) text += *From + "\n";
  return text;
}

template <class T>
T* Child(QWidget* Page, const char* Name) {
  // Searches all levels below Page and gives null when no child has both the name and the type.
  // Grids and PressAllChanging rely on that null to recognise pages without a grid or a result
  // memo.
  return Page->findChild<T*>(QString::fromLatin1(Name));
}

// The rows of Before missing in After ("- "), then those of After new to
// it ("+ "), a row shown twice counting twice; "unchanged" when the grid
// shows the same rows.
std::string RowChanges(const TLines& Before, TLines After) {
  std::string text;
  // After is a copy that gets used up: a matched row is erased, so a duplicate needs a partner of
  // its own. Before {a, a, b} and After {a, b, c} give "- a" and "+ c".
  for (const std::string& row : Before) {
    const auto kept = std::find(After.begin(), After.end(), row);
    if (kept == After.end())
      text += "- " + row + "\n";
    else
      After.erase(kept);
  }
  for (const std::string& row : After) text += "+ " + row + "\n";
  // Positions are not compared, so rows that only changed their order also read as unchanged.
  return text.empty() ? "unchanged\n" : text;
}

// The department numbers the key generator issues depend on what it issued
// before in the process (never a number twice, in any database), so the
// text shows them as "<key>"; each lies above every number shown before.
class TGeneratedKeys {
 public:
  // Notes the first cell of each row of After that Before lacks.
  void Add(const TLines& Before, const TLines& After) {
    int highest = 0;
    // Row 0 is the header, hence the start at 1. stoi reads the leading number of "30 | Sales" and
    // stops at the blank; a row that does not begin with a number makes it throw.
    for (size_t row = 1; row < Before.size(); ++row) highest = std::max(highest, std::stoi(Before[row]));
    for (size_t row = 1; row < After.size(); ++row) {
      // The whole row is compared, not just its key. An old row with one changed cell would count
      // as new here and fail the check below, so Add suits presses that add or remove rows.
      if (std::find(Before.begin(), Before.end(), After[row]) != Before.end()) continue;
      const int key = std::stoi(After[row]);
      // With 10, 20 and 30 shown before, a new row "31 | Sales" passes and 31 is noted.
      EXPECT_GT(key, highest) << After[row];
      FKeys.push_back(std::to_string(key));
    }
  }
  // The rows with every noted number, as a whole word, written "<key>".
  TLines Masked(TLines Rows) const {
    for (std::string& row : Rows)
      for (const std::string& key : FKeys)
        row = std::regex_replace(row, std::regex("\\b" + key + "\\b"), "<key>");
    return Rows;
  }

 private:
  // Grows over the whole run of a page, so a key noted at one press is still masked at later ones.
  std::vector<std::string> FKeys;
};

}  // namespace

std::vector<Gui::TStringGrid*> Grids(QWidget* Page) {
  std::vector<Gui::TStringGrid*> grids;
  // The fixed order of the names is also the order of the result, which PressAllChanging uses to
  // pair each grid with its earlier rows.
  for (const char* name : {"grdResult", "grdMaster", "grdDetail"})
    if (auto* grid = Child<Gui::TStringGrid>(Page, name)) grids.push_back(grid);
  return grids;
}

TLines LinesOf(const Sys::TStrings* Strings, int From) {
  TLines lines;
  // A From at or past the end gives no lines.
  for (int i = From; i < Strings->Count(); ++i) lines.push_back(Strings->Strings(i).ToUtf8());
  return lines;
}

std::string Joined(const TLines& Lines) { return Joined(Lines.begin(), Lines.end()); }

std::vector<QAbstractButton*> VisibleButtons(QWidget* Page) {
  std::vector<QAbstractButton*> buttons;
  for (QAbstractButton* b :
       Child<QWidget>(Page, "pnButtons")->findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly))
    if (b->isVisibleTo(Page)) buttons.push_back(b);
  // The buttons share one parent, so their y values have the same origin and can be compared
  // directly.
  std::sort(buttons.begin(), buttons.end(), [](auto* a, auto* b) { return a->y() < b->y(); });
  return buttons;
}

std::string ReadFile(const std::filesystem::path& File) {
  // A file that cannot be opened gives an empty string and no error. Binary mode keeps the line
  // ends as they are stored.
  std::ifstream in(File, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string LinesText(const Sys::TStrings* Strings) {
  const TLines lines = LinesOf(Strings);
  return Joined(lines.begin(), lines.end());
}

std::string PressAllButtons(QWidget* Page) {
  std::string text;
  auto* result = Child<Gui::TMemo>(Page, "mmResult");
  auto* source = Child<Gui::TMemo>(Page, "mmSource");
  // Starts empty, so lines already in the memo before the first press are reported with that
  // press.
  TLines before;
  for (QAbstractButton* button : VisibleButtons(Page)) {
    button->click();
    QCoreApplication::processEvents();
    const TLines now = LinesOf(result->Lines());
    // Earlier presses' lines stay as they were.
    EXPECT_TRUE(now.size() >= before.size() && std::equal(before.begin(), before.end(), now.begin()))
        << button->text().toStdString();
    const TLines shown = LinesOf(source->Lines());
    // The smaller size keeps the start inside the list even if the memo shrank, as the check above
    // does not stop the run. From 3 lines to 5, the last two are added; from 5 to 3, none.
    text += "== " + button->text().toStdString() + "\n" +
            Joined(now.begin() + static_cast<std::ptrdiff_t>(std::min(before.size(), now.size())), now.end()) +
            "-- source\n" + Joined(shown.begin(), shown.end());
    before = now;
  }
  return text;
}

std::string RowText(const Gui::TStringGrid* Grid, int Row) {
  std::string text;
  for (int col = 0; col < Grid->ColCount(); ++col) text += (col ? " | " : "") + Grid->Cells(col, Row).ToUtf8();
  return text;
}

TLines GridLines(const Gui::TStringGrid* Grid) {
  TLines lines;
  for (int row = 0; row < Grid->RowCount(); ++row) lines.push_back(RowText(Grid, row));
  return lines;
}

std::string PressAllChanging(QWidget* Page, const std::string& Unit, std::vector<std::string>& Errors) {
  std::string text = "== opened\n";
  // Holds one list per grid, by its index in Grids(Page), with the rows as they stood after the
  // last press. The page must keep the same grids throughout the run.
  std::vector<TLines> shown;
  for (Gui::TStringGrid* grid : Grids(Page)) {
    shown.push_back(GridLines(grid));
    text += "-- " + grid->objectName().toStdString() + "\n" + Joined(shown.back());
  }
  auto* result = Child<Gui::TMemo>(Page, "mmResult");
  TGeneratedKeys generated;
  for (QAbstractButton* button : VisibleButtons(Page)) {
    // The memo's length before the click; only lines from this index on belong to the press.
    const int written = result ? result->Lines()->Count() : 0;
    text += "== " + button->text().toStdString() + "\n";
    const std::size_t before = Errors.size();
    button->click();
    QCoreApplication::processEvents();
    for (std::size_t i = before; i < Errors.size(); ++i) text += "!! " + Errors[i] + "\n";
    // Entries from before onwards were raised by this click and are now in the text. Cutting them
    // off leaves the caller just the errors that were there earlier.
    Errors.resize(before);
    for (std::size_t i = 0; i < Grids(Page).size(); ++i) {
      Gui::TStringGrid* grid = Grids(Page)[i];
      const TLines now = GridLines(grid);
      // Keys are noted only on units whose name starts with "CreateEntity", and not for
      // btCreateEntity, so a number first brought by that button stays readable.
      if (Unit.starts_with("CreateEntity") && button->objectName() != "btCreateEntity") generated.Add(shown[i], now);
      text += "-- " + grid->objectName().toStdString() + " " +
              RowChanges(generated.Masked(shown[i]), generated.Masked(now));
      // The unmasked rows are kept, because Add reads numbers from them at the next press and stoi
      // would throw on "<key>".
      shown[i] = now;
    }
    if (result) text += Joined(LinesOf(result->Lines(), written));
    text += "-- source\n" + Joined(LinesOf(Child<Gui::TMemo>(Page, "mmSource")->Lines()));
  }
  return text;
}

TLines Records(Data::TDataSet* DataSet) {
  if (!DataSet->Active()) return {"(closed)"};
  TLines lines;
  std::string header;
  for (int i = 0; i < DataSet->FieldCount(); ++i)
    header += (i ? " | " : "") + DataSet->Fields()->Fields(i)->FieldName().ToUtf8();
  lines.push_back(header);
  // The walk below moves the data set itself, so its position is noted first, both to mark the
  // current record and to return to it.
  const int current = DataSet->RecNo();
  // Keeps bound controls from following the walk record by record; it must be paired with
  // EnableControls.
  DataSet->DisableControls();
  DataSet->First();
  while (!DataSet->Eof()) {
    std::string row = DataSet->RecNo() == current ? "> " : "  ";
    for (int i = 0; i < DataSet->FieldCount(); ++i)
      row += (i ? " | " : "") + DataSet->Fields()->Fields(i)->DisplayText().ToUtf8();
    lines.push_back(row);
    DataSet->Next();
  }
  // The position is restored before the controls are enabled again, so they come back to the
  // record they showed.
  DataSet->SetRecNo(current);
  DataSet->EnableControls();
  return lines;
}

namespace {

// The data sets of an entity data set page or of "Data Validation" by name,
// in form order.
std::vector<std::pair<std::string, Data::TDataSet*>> DataSets(Demo::TDataContextFrame* Page) {
  // Tested first because this page has two data sets to report. On other pages the search below
  // takes the first entity data set among the components, and a page with none gets an empty list.
  if (auto* md = dynamic_cast<Demo::TEdtityDataSetMDFrame*>(Page))
    return {{"MasterDataSet", md->MasterDataSet}, {"DetailDataSet", md->DetailDataSet}};
  for (int i = 0; i < Page->ComponentCount(); ++i)
    if (auto* dataSet = dynamic_cast<Ferrin::TEntityDataSet*>(Page->Components(i)))
      return {{"EntityDataSet1", dataSet}};
  return {};
}

// The page's buttons of its demonstrations (named "bt..."), top to bottom;
// those of the filter by reference lie on the page itself, level with their
// row, not in the button panel.
std::vector<QAbstractButton*> DemoButtons(QWidget* Page) {
  std::vector<QAbstractButton*> buttons;
  // Searches every level and, unlike VisibleButtons, takes hidden buttons too.
  for (QAbstractButton* b : Page->findChildren<QAbstractButton*>(QString(), Qt::FindChildrenRecursively))
    if (b->objectName().startsWith("bt")) buttons.push_back(b);
  // The buttons have different parents, so their positions are converted to the page's coordinates
  // before comparing. The stable sort keeps buttons at equal height in the order they were found,
  // which keeps the text repeatable.
  std::stable_sort(buttons.begin(), buttons.end(),
                   [Page](auto* a, auto* b) { return a->mapTo(Page, QPoint()).y() < b->mapTo(Page, QPoint()).y(); });
  return buttons;
}

}  // namespace

std::string PressAllDataSet(Demo::TDataContextFrame* Page, std::vector<std::string>& Errors) {
  // Lists all records after each press, where PressAllChanging lists only differences, so the
  // expected text also shows which record is current.
  const auto dataSets = [Page] {
    std::string text;
    for (const auto& [name, dataSet] : DataSets(Page)) text += "-- " + name + "\n" + Joined(Records(dataSet));
    return text;
  };
  std::string text = "== opened\n" + dataSets();
  for (QAbstractButton* button : DemoButtons(Page)) {
    text += "== " + button->objectName().toStdString() + " \"" + button->text().toStdString() + "\"\n";
    const std::size_t before = Errors.size();
    button->click();
    QCoreApplication::processEvents();
    for (std::size_t i = before; i < Errors.size(); ++i) text += "!! " + Errors[i] + "\n";
    Errors.resize(before);
    text += dataSets() + "-- source\n" + Joined(LinesOf(Child<Gui::TMemo>(Page, "mmSource")->Lines()));
  }
  return text;
}

std::string GridText(const Gui::TStringGrid* Grid) {
  std::string out;
  for (int row = 0; row < Grid->RowCount(); ++row) {
    // Uses a bare "|", where RowText uses " | ". The expected texts of the query pages depend on
    // this form, so the two are not interchangeable.
    for (int col = 0; col < Grid->ColCount(); ++col) out += (col ? "|" : "") + Grid->Cells(col, row).ToUtf8();
    out += "\n";
  }
  return out;
}

std::string QueryPageText(QWidget* Page) {
  // The SQL section must stay last, because SQLPart takes everything from its heading to the end
  // of the text.
  return "[mmQueryDescription]\n" + LinesText(Child<Gui::TMemo>(Page, "mmQueryDescription")->Lines()) +
         "[grdResult]\n" + GridText(Child<Gui::TStringGrid>(Page, "grdResult")) + "[mmSQL]\n" +
         LinesText(Child<Gui::TMemo>(Page, "mmSQL")->Lines());
}

std::string SQLPart(const std::string& PageText) {
  const std::size_t at = PageText.find("[mmSQL]\n");
  // 8 is the length of "[mmSQL]" (7) and its line feed (1). A text without the heading gives an
  // empty string.
  return at == std::string::npos ? std::string() : PageText.substr(at + 8);
}

const std::vector<TQueryDemo>& QueryDemos() {
  using namespace Demo;
  // Built on the first call, so the StaticMeta calls wait until then, and kept for the rest of the
  // process, so the returned reference stays valid. Name is the key QueryPiece searches by and has
  // to be unique; Piece must match the name of the expected text exactly.
  static const std::vector<TQueryDemo> demos{
      {u"Projection Operators", TFrameLINQSelect::StaticMeta(), u"Select - Simple", "SelectSimple"},
      {u"Projection Operators", TFrameLINQSelect::StaticMeta(), u"Select - Complex", "SelectComplex"},
      {u"Projection Operators", TFrameLINQSelect::StaticMeta(), u"Select - Filtered", "SelectFiltered"},
      {u"Projection Operators", TFrameLINQSelect::StaticMeta(), u"Select - Many", "SelectMany"},
      {u"Restriction Operators", TFrameLINQWhere::StaticMeta(), u"Where - Simple", "WhereSimple"},
      {u"Restriction Operators", TFrameLINQWhere::StaticMeta(), u"Where - Complex", "WhereComplex"},
      {u"Ordering Operators", TFrameLINQOrder::StaticMeta(), u"OrderBy - Simple", "OrderBy"},
      {u"Ordering Operators", TFrameLINQOrder::StaticMeta(), u"OrderBy - Descending", "OrderByDesc"},
      {u"Ordering Operators", TFrameLINQOrder::StaticMeta(), u"OrderBy - Multiple", "OrderByMultiple"},
      {u"Ordering Operators", TFrameLINQOrder::StaticMeta(), u"ThenBy - Simple", "ThenBy"},
      {u"Ordering Operators", TFrameLINQOrder::StaticMeta(), u"ThenBy - Descending", "ThenByDesc"},
      {u"Grouping Operators", TFrameLINQGroup::StaticMeta(), u"GroupBy - Simple", "GroupBy"},
      {u"Join Operators", TFrameLINQJoin::StaticMeta(), u"Join - Inner", "JoinInner"},
      {u"Join Operators", TFrameLINQJoin::StaticMeta(), u"Join - Left", "JoinLeft"},
      {u"Join Operators", TFrameLINQJoin::StaticMeta(), u"Join - Right", "JoinRight"},
      {u"Join Operators", TFrameLINQJoin::StaticMeta(), u"Join - Cross", "JoinCross"},
      {u"Join Operators", TFrameLINQJoin::StaticMeta(), u"Join - Full", "JoinFull"},
      {u"Join Operators", TFrameLINQJoin::StaticMeta(), u"Join - Self", "JoinSelf"},
      {u"Set Operators", TFrameLINQSet::StaticMeta(), u"Set - Distinct", "Distinct"},
      {u"Set Operators", TFrameLINQSet::StaticMeta(), u"Set - Union", "Union"},
      {u"Set Operators", TFrameLINQSet::StaticMeta(), u"Set - Concat", "Concat"},
      {u"Set Operators", TFrameLINQSet::StaticMeta(), u"Set - Except", "_Except"},
      {u"Set Operators", TFrameLINQSet::StaticMeta(), u"Set - Intersect", "Intersect"},
      {u"Partitioning Operators", TFrameLINQPart::StaticMeta(), u"Partitioning - Take", "Take"},
      {u"Partitioning Operators", TFrameLINQPart::StaticMeta(), u"Partitioning - Skip", "Skip"},
      {u"Partitioning Operators", TFrameLINQPart::StaticMeta(), u"Partitioning - Take & Skip", "TakeSkip"},
      {u"Partitioning Operators", TFrameLINQPart::StaticMeta(), u"Partitioning - First", "First"},
      {u"Partitioning Operators", TFrameLINQPart::StaticMeta(), u"Partitioning - ElementAt", "ElementAt"},
      {u"Aggregate Operators", TFrameLINQAgg::StaticMeta(), u"Count - Results", "CountResults"},
      {u"Aggregate Operators", TFrameLINQAgg::StaticMeta(), u"Count - Select", "CountSelect"},
      {u"Aggregate Operators", TFrameLINQAgg::StaticMeta(), u"Count - Where", "CountWhere"},
      {u"Aggregate Operators", TFrameLINQAgg::StaticMeta(), u"Sum - Results", "SumResults"},
      {u"Aggregate Operators", TFrameLINQAgg::StaticMeta(), u"Sum - Select", "SumSelect"},
      {u"Quantifiers", TFrameLINQQuant::StaticMeta(), u"Any - Results", "AnyResults"},
      {u"Quantifiers", TFrameLINQQuant::StaticMeta(), u"Any - Condition", "AnyCondition"},
      {u"Quantifiers", TFrameLINQQuant::StaticMeta(), u"Any - Select", "AnySelect"},
      {u"Quantifiers", TFrameLINQQuant::StaticMeta(), u"All - Results", "AllResults"},
      {u"Quantifiers", TFrameLINQQuant::StaticMeta(), u"All - Select", "AllSelect"},
  };
  return demos;
}

std::string QueryPiece(const Sys::String& Name) {
  for (const TQueryDemo& d : QueryDemos())
    if (Name == d.Name) return d.Piece;
  return {};
}

}  // namespace TourApp
