// What the tests of FerrinTour's pages read off a page, in the form of the
// pages' expected texts: a data-context page's buttons pressed in order,
// the reading pages' way and the changing pages' way
// (Tour/DataContext/Expected/<unit>.txt), an entity data set page's or
// "Data Validation"'s buttons pressed in order with the records of its data
// sets (Tour/EntityDataSet/Expected/<unit>.txt), a query page's source
// piece, grid and SQL text (Tour/LINQ/Expected/<piece name>.txt), and the
// query demonstrations with the piece names that name their expected texts.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "Sys.Classes.h"

class QAbstractButton;
class QWidget;

namespace Data {
class TDataSet;
}
namespace Demo {
class TDataContextFrame;
}
namespace Gui {
class TStringGrid;
}

namespace TourApp {

// The whole file.
std::string ReadFile(const std::filesystem::path& File);
// The lines of Strings, each ended by a line feed.
std::string LinesText(const Sys::TStrings* Strings);

using TLines = std::vector<std::string>;

TLines LinesOf(const Sys::TStrings* Strings, int From = 0);
std::string Joined(const TLines& Lines);

// The page's visible buttons, top to bottom (a navigator's buttons, deeper
// in the panel, are not among them).
std::vector<QAbstractButton*> VisibleButtons(QWidget* Page);

// A reading page's visible buttons pressed top to bottom; per press
// "== <caption>", the result memo's new lines, "-- source" and the source
// memo's lines. Expects the lines of earlier presses to stay as they were.
std::string PressAllButtons(QWidget* Page);

// The seed of the process's random numbers that the changing pages' texts
// were made with; set before each such page opens.
inline constexpr uint32_t ChangingPagesSeed = 20;
// The page's grids in form order: the one result grid or master and
// detail; none on the memo pages.
std::vector<Gui::TStringGrid*> Grids(QWidget* Page);
// One grid row, its cells joined by " | ".
std::string RowText(const Gui::TStringGrid* Grid, int Row);
// Every row of the grid, the header first.
TLines GridLines(const Gui::TStringGrid* Grid);
// A changing page (its unit Unit) as opened, then its visible buttons
// pressed top to bottom: "== opened" and each grid ("-- <grid>" and its
// rows); per press "== <caption>", the errors it raised ("!! <message>",
// taken out of Errors, the recorded errors of the application's display),
// per grid the rows that went ("- ") and came ("+ ") or "unchanged", the
// result memo's new lines, "-- source" and the source memo's lines. The
// department numbers the key generator issues show as "<key>".
std::string PressAllChanging(QWidget* Page, const std::string& Unit, std::vector<std::string>& Errors);

// The data set's records: a header of its field names, then each record's
// display texts joined by " | ", the current record marked "> "; "(closed)"
// when it is closed. The current record stays where it was.
TLines Records(Data::TDataSet* DataSet);
// An entity data set page or "Data Validation" as opened, then its
// demonstrations' buttons pressed top to bottom: "== opened" and each data
// set ("-- <name>" and its records); per press "== <button> \"<caption>\"",
// the errors it raised ("!! <message>", taken out of Errors), each data
// set's records, "-- source" and the source memo's lines.
std::string PressAllDataSet(Demo::TDataContextFrame* Page, std::vector<std::string>& Errors);

// The cells of a grid, row by row, separated by "|".
std::string GridText(const Gui::TStringGrid* Grid);
// A query page: its source piece, its grid and its SQL text, each under its
// control's name in brackets.
std::string QueryPageText(QWidget* Page);
// The SQL part of a query page's text.
std::string SQLPart(const std::string& PageText);

// One query demonstration: its category, page class, name and piece name.
struct TQueryDemo {
  const char16_t* Category;
  Sys::TComponentClass PageClass;
  const char16_t* Name;
  const char* Piece;
};
// The 38 query demonstrations in tree order.
const std::vector<TQueryDemo>& QueryDemos();
// The piece name of the query demonstration Name; empty when there is none.
std::string QueryPiece(const Sys::String& Name);

}  // namespace TourApp
