// The layout of NORVA's printed reports, in inches from the top-left corner of the drawing area: the
// structure pages (fields, then the secondary indexes) and the listing of records, each page under a
// grey title band, on a ruled grid with a "Notes:" label below it. Here is the arithmetic (the grid a
// page height gives, the rows a page holds, how rows fall onto pages, the listing's columns) and the
// fixed boxes and texts; the drawing is the report printer's.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavrin::utility {

inline constexpr const char* ReportSystemTitle = "KAVRIN Database System";
inline constexpr const char* StructureTitlePrefix = "Structure of ";
inline constexpr const char* IndexesTitlePrefix = "Secondary Indexes of ";
inline constexpr const char* ListingTitlePrefix = "Listing of ";
inline constexpr const char* ReportNotesLabel = "Notes:";
inline constexpr const char* PrintingStructureStatusText = " Printing structure...";
inline constexpr const char* PrintingListingStatusText = " Printing listing...";
inline constexpr const char* ReportFontName = "Arial";

// "Page " and the number.
std::string PageNumberText(int page);
// "Printed on " and the job's date and time text.
std::string PrintedOnText(std::string_view dateTime);

enum class TReportAlign : std::uint8_t { Left, Center, Right };

// A text in a box.
struct TReportText {
  const char* Text;
  TReportAlign Align;
  double Left, Top, Right, Bottom;
};

// A box, given as X from-to and Y from-to.
struct TReportBox {
  double Left, Top, Right, Bottom;
};

// Everything spans the 10.5 inches of a landscape Letter sheet inside its margins.
inline constexpr double ReportWidth = 10.5;
inline constexpr double ReportMargin = 0.2;
inline constexpr double RowHeight = 0.2;
inline constexpr double RowPitch = 0.3;

// The page head common to every page: the grey band, the system's name, the title, the page number and
// the time of the job.
inline constexpr TReportBox TitleBand{0, 0, ReportWidth, 0.8};
inline constexpr TReportBox SystemTitleBox{0.1, 0.1, 5.1, 0.4};
inline constexpr TReportBox ReportTitleBox{0.1, 0.4, 5.1, 0.7};
inline constexpr TReportBox PageNumberBox{8.2, 0.1, 10.4, 0.3};
inline constexpr TReportBox PrintedOnBox{8.2, 0.4, 10.4, 0.6};

// The grid: n horizontal rules 0.3 inch apart from 1.1, framed from the top of the band to its bottom.
struct TReportGrid {
  int Lines = 0;
  double Bottom = 0;
};
TReportGrid GridForPageHeight(double pageHeightInches);
double GridLineY(int k);
TReportText NotesText(const TReportGrid& grid);

// Structure page head: the table's label cells above the fields' headings.
struct TLabelCell {
  TReportBox Cell;
  TReportText Label;
};
inline constexpr double TableRowTop = 0.8;
inline constexpr double TableRowBottom = 1.1;
extern const std::span<const TLabelCell> StructureLabelCells;
extern const std::span<const double> StructureLabelRules;  // X of the rules from 0.8 to 1.1
inline constexpr TReportBox StructureHeadingBand{0, 1.1, ReportWidth, 1.4};
extern const std::span<const TReportText> StructureHeadings;
extern const std::span<const double> StructureColumnRules;  // X of the rules from 1.1 to the grid's bottom
inline constexpr double StructureColumnRulesTop = 1.1;

// The table's values in the label row.
inline constexpr TReportBox TableDescriptionBox{1, 0.9, 4.5, 1.1};
inline constexpr TReportBox EncryptedTick{5.6, 0.9, 5.8, 1.1};
inline constexpr TReportBox PrimaryDescendingTick{8.6, 0.9, 8.8, 1.1};
inline constexpr TReportBox PrimaryCaseInsensitiveTick{10.2, 0.9, 10.4, 1.1};

// A field row's columns, X from-to (the row gives Y).
enum TStructureRowColumn : int {
  srNumber = 0,
  srName,
  srType,
  srLength,
  srRequired,
  srPrimaryIndex,
  srMinimum,
  srMaximum,
  srDefault,
  srDescription,
};
struct TRowColumn {
  double Left, Right;
  TReportAlign Align;
};
extern const std::span<const TRowColumn> StructureRowColumns;  // by TStructureRowColumn
// The total row: the record size in a grey box under the Length column.
TReportBox TotalRowBox(double rowTop);
TReportBox TotalRowText(double rowTop);

// Index page head and rows.
inline constexpr TReportBox IndexHeadingBand{0, 0.8, ReportWidth, 1.1};
extern const std::span<const TReportText> IndexHeadings;
extern const std::span<const double> IndexColumnRules;  // X of the rules from 0.8 to the grid's bottom
inline constexpr double IndexColumnRulesTop = 0.8;
enum TIndexRowColumn : int { irName = 0, irDescending, irCaseInsensitive, irUnique, irFields };
extern const std::span<const TRowColumn> IndexRowColumns;  // by TIndexRowColumn

// Listing page head: the band the column labels sit in, the labels' Y and the column rules' top.
inline constexpr TReportBox ListingHeadingBand{0.01, 0.81, 10.49, 1.09};
inline constexpr double ListingLabelTop = 0.9;
inline constexpr double ListingLabelBottom = 1.09;
inline constexpr double ListingColumnRulesTop = 0.8;

// The three kinds of page and the rows each holds.
enum class TReportPage : std::uint8_t { Structure, Indexes, Listing };
double FirstRowTop(TReportPage page);
double RowTop(TReportPage page, int row);  // row from 0
// The rows that fit under the page head: structure and listing rows end on the grid; index rows run on
// to half an inch above the page's edge. Never below one, so that every page moves the report on.
int RowsPerPage(TReportPage page, double pageHeightInches);

// Rows falling onto pages: the first item (from 1) and the count on each page.
struct TPageRows {
  int First = 1;
  int Count = 0;
};
// The field rows and the total row after them (item fieldCount + 1). The total row shares the last
// field page; when the last field row fills its page the total row is not printed.
std::vector<TPageRows> StructurePages(int fieldCount, int rowsPerPage);
bool HasTotalRow(const TPageRows& page, int fieldCount);
// Secondary indexes: no page without one.
std::vector<TPageRows> IndexPages(int indexCount, int rowsPerPage);

// A field of the listing as the dataset describes it.
struct TListingField {
  bool Visible = true;
  int DisplayWidth = 0;
  std::string DisplayLabel;
  TReportAlign Align = TReportAlign::Left;
};
// A column of the listing: the field (its place in the dataset's field list) and its box.
struct TListingColumn {
  int Field = 0;
  double Left = 0;
  double Right = 0;
  TReportAlign Align = TReportAlign::Left;
  // The rule after the column.
  double RuleX() const { return Right + 0.1; }
  bool operator==(const TListingColumn&) const = default;
};
// Visible fields in order from X 0.1, each as wide as (the larger of its display width and its label's
// length, plus 2) times zeroWidth, the width of "0" in inches, with 0.2 inch between them. The first
// that would end beyond 10.5 inches and all after it are left out. One layout serves the head and the
// rows of every page, so values sit under their labels.
std::vector<TListingColumn> ListingColumns(std::span<const TListingField> fields, double zeroWidth);

}  // namespace kavrin::utility
