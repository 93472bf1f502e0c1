/*
 * Holds the fixed boxes, texts and rules of the structure and index pages, and the arithmetic that
 * fits a report onto paper. GridForPageHeight turns a page height into a count of ruled lines and
 * the grid's bottom. RowsPerPage steps row tops down the page against that grid, or against the
 * page's edge for index pages. StructurePages and IndexPages cut the items into per-page chunks,
 * and ListingColumns lays the visible fields side by side until the width runs out. The private
 * arrays reach the header only through the spans.
 */
#include "apps/utility/report_layout.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kavrin::utility {

namespace {

// Positions are tenths and hundredths of an inch: sums of them compare with this much slack, so that a
// row ending exactly on the grid's bottom counts as inside.
constexpr double kSlack = 1e-6;

constexpr double kLabelTop = 0.9;
constexpr double kLabelBottom = 1.1;
constexpr std::array kStructureLabelCells{
    TLabelCell{{0, TableRowTop, 0.9, TableRowBottom},
               {"Description", TReportAlign::Center, 0.1, kLabelTop, 0.8, kLabelBottom}},
    TLabelCell{{4.4, TableRowTop, 5.5, TableRowBottom},
               {"Encrypted", TReportAlign::Center, 4.5, kLabelTop, 5.4, kLabelBottom}},
    TLabelCell{{5.9, TableRowTop, 7.4, TableRowBottom},
               {"Primary Index Options", TReportAlign::Center, 5.95, kLabelTop, 7.35, kLabelBottom}},
    TLabelCell{{7.4, TableRowTop, 8.5, TableRowBottom},
               {"Descending", TReportAlign::Center, 7.5, kLabelTop, 8.4, kLabelBottom}},
    TLabelCell{{8.9, TableRowTop, 10.1, TableRowBottom},
               {"Case-Insensitive", TReportAlign::Center, 9, kLabelTop, 10, kLabelBottom}},
};
constexpr std::array kStructureLabelRules{0.9, 4.4, 5.5, 5.9, 7.4, 8.5, 8.9, 10.1};

constexpr double kHeadingTop = 1.2;
constexpr double kHeadingBottom = 1.4;
constexpr std::array kStructureHeadings{
    TReportText{"#", TReportAlign::Right, 0, kHeadingTop, 0.2, kHeadingBottom},
    TReportText{"Name", TReportAlign::Left, 0.4, kHeadingTop, 1.8, kHeadingBottom},
    TReportText{"Type", TReportAlign::Left, 1.9, kHeadingTop, 2.5, kHeadingBottom},
    TReportText{"Length", TReportAlign::Right, 2.5, kHeadingTop, 3, kHeadingBottom},
    TReportText{"Reqd", TReportAlign::Center, 3.15, kHeadingTop, 3.55, kHeadingBottom},
    TReportText{"Primary Index", TReportAlign::Center, 3.65, kHeadingTop, 4.55, kHeadingBottom},
    TReportText{"Min Value", TReportAlign::Left, 4.7, kHeadingTop, 6, kHeadingBottom},
    TReportText{"Max Value", TReportAlign::Left, 6.1, kHeadingTop, 7.4, kHeadingBottom},
    TReportText{"Default Value", TReportAlign::Left, 7.5, kHeadingTop, 8.8, kHeadingBottom},
    TReportText{"Description", TReportAlign::Left, 8.9, kHeadingTop, ReportWidth, kHeadingBottom},
};
constexpr std::array kStructureColumnRules{0.3, 1.8, 2.5, 3.1, 3.6, 4.6, 6.0, 7.4, 8.8};
constexpr std::array kStructureRowColumns{
    TRowColumn{0, 0.2, TReportAlign::Right},    TRowColumn{0.4, 1.8, TReportAlign::Left},
    TRowColumn{1.9, 2.5, TReportAlign::Left},   TRowColumn{2.6, 3, TReportAlign::Right},
    TRowColumn{3.2, 3.5, TReportAlign::Center}, TRowColumn{3.7, 4.5, TReportAlign::Center},
    TRowColumn{4.7, 6, TReportAlign::Left},     TRowColumn{6.1, 7.4, TReportAlign::Left},
    TRowColumn{7.5, 8.8, TReportAlign::Left},   TRowColumn{8.9, ReportWidth, TReportAlign::Left},
};

constexpr std::array kIndexHeadings{
    TReportText{"Index Name", TReportAlign::Left, 0.1, kLabelTop, 1.8, kLabelBottom},
    TReportText{"Desc", TReportAlign::Center, 1.9, kLabelTop, 2.2, kLabelBottom},
    TReportText{"Case-Ins", TReportAlign::Center, 2.4, kLabelTop, 3, kLabelBottom},
    TReportText{"Unique", TReportAlign::Center, 3.2, kLabelTop, 3.8, kLabelBottom},
    TReportText{"Index Fields", TReportAlign::Left, 4, kLabelTop, 10.4, kLabelBottom},
};
constexpr std::array kIndexColumnRules{1.8, 2.3, 3.1, 3.9};
constexpr std::array kIndexRowColumns{
    TRowColumn{0.1, 1.8, TReportAlign::Left}, TRowColumn{1.9, 2.2, TReportAlign::Center},
    TRowColumn{2.4, 3, TReportAlign::Center}, TRowColumn{3.2, 3.8, TReportAlign::Center},
    TRowColumn{4, 10.4, TReportAlign::Left},
};

constexpr double kGridTop = 1.1;
// One line per RowPitch of 0.3 inch.
constexpr double kGridLinesPerInch = 3.3333333333333333333;
// Taken from the page height before lines are counted.
constexpr double kHeadAndNotes = 2.1;

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx): a two-byte "é" counts once,
// so a label's width follows its characters, not its bytes.
int CodePoints(std::string_view text) {
  int n = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

// Splits items first..last into runs of perPage; e.g. 1..7 by 3 gives {1,3}, {4,3}, {7,1}. A
// rowsPerPage below 1 counts as 1, so the loop always advances, and last < first gives no pages.
std::vector<TPageRows> Chunks(int first, int last, int rowsPerPage) {
  std::vector<TPageRows> pages;
  const int perPage = std::max(rowsPerPage, 1);
  for (int item = first; item <= last; item += perPage) pages.push_back({item, std::min(perPage, last - item + 1)});
  return pages;
}

}  // namespace

const std::span<const TLabelCell> StructureLabelCells{kStructureLabelCells};
const std::span<const double> StructureLabelRules{kStructureLabelRules};
const std::span<const TReportText> StructureHeadings{kStructureHeadings};
const std::span<const double> StructureColumnRules{kStructureColumnRules};
const std::span<const TRowColumn> StructureRowColumns{kStructureRowColumns};
const std::span<const TReportText> IndexHeadings{kIndexHeadings};
const std::span<const double> IndexColumnRules{kIndexColumnRules};
const std::span<const TRowColumn> IndexRowColumns{kIndexRowColumns};

std::string PageNumberText(int page) { return "Page " + std::to_string(page); }

std::string PrintedOnText(std::string_view dateTime) { return "Printed on " + std::string(dateTime); }

TReportGrid GridForPageHeight(double pageHeightInches) {
  TReportGrid grid;
  grid.Lines =
      std::max(0, static_cast<int>(std::trunc((pageHeightInches - kHeadAndNotes) * kGridLinesPerInch + kSlack)));
  grid.Bottom = kGridTop + RowPitch * grid.Lines;
  return grid;
}

// Rule k lies at the same 0.3 pitch as the rows, from the grid's top.
double GridLineY(int k) { return kGridTop + RowPitch * k; }

TReportText NotesText(const TReportGrid& grid) {
  // The label sits 0.05 below the grid's bottom and is 0.3 high.
  return {ReportNotesLabel, TReportAlign::Left, 0, grid.Bottom + 0.05, 1.2, grid.Bottom + 0.35};
}

// Inside the Length column's rules at 2.5 and 3.1, starting 0.09 above the row's text.
TReportBox TotalRowBox(double rowTop) { return {2.51, rowTop - 0.09, 3.09, rowTop + 0.19}; }

TReportBox TotalRowText(double rowTop) { return {2.6, rowTop, 3, rowTop + 0.19}; }

// Structure rows start under their heading band, which ends at 1.4; index and listing rows start
// under the band ending at 1.1.
double FirstRowTop(TReportPage page) { return page == TReportPage::Structure ? 1.5 : 1.2; }

double RowTop(TReportPage page, int row) { return FirstRowTop(page) + RowPitch * row; }

int RowsPerPage(TReportPage page, double pageHeightInches) {
  const TReportGrid grid = GridForPageHeight(pageHeightInches);
  int rows = 0;
  for (;; ++rows) {
    const double top = RowTop(page, rows);
    if (page == TReportPage::Indexes) {
      if (pageHeightInches - 0.5 - top <= kSlack) break;
    } else {
      // A row that left the grid would print over "Notes:" on paper shorter than Letter.
      if (pageHeightInches - 1 - top <= kSlack || top + RowHeight > grid.Bottom + kSlack) break;
    }
  }
  // A page too short for any row still takes one.
  return std::max(rows, 1);
}

std::vector<TPageRows> StructurePages(int fieldCount, int rowsPerPage) {
  // Items run 1..fieldCount+1, the last being the total row. E.g. 39 fields at 20 a page: {1,20},
  // {21,20}, and the total row is item 40 on page 2. With 40 fields the third page {41,1} is
  // dropped.
  std::vector<TPageRows> pages = Chunks(1, fieldCount + 1, rowsPerPage);
  // A page would start at the total row: the field rows filled the last one.
  if (!pages.empty() && pages.back().First > fieldCount) pages.pop_back();
  return pages;
}

// True only for the page whose last item is the total row.
bool HasTotalRow(const TPageRows& page, int fieldCount) { return page.First + page.Count - 1 == fieldCount + 1; }

// Zero indexes give no pages.
std::vector<TPageRows> IndexPages(int indexCount, int rowsPerPage) { return Chunks(1, indexCount, rowsPerPage); }

std::vector<TListingColumn> ListingColumns(std::span<const TListingField> fields, double zeroWidth) {
  std::vector<TListingColumn> columns;
  double x = 0.1;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const TListingField& field = fields[i];
    if (!field.Visible) continue;
    // E.g. zeroWidth 0.08, DisplayWidth 10 and the label "Name" (4) give 0.08 * (10 + 2) = 0.96
    // inch.
    const double width = zeroWidth * (std::max(field.DisplayWidth, CodePoints(field.DisplayLabel)) + 2);
    // Stops at the first column that overruns, so a narrower field after it is not fitted in;
    // Field keeps i, the index in the full list with hidden fields counted.
    if (x + width > ReportWidth + kSlack) break;
    columns.push_back({static_cast<int>(i), x, x + width, field.Align});
    // The 0.2 gap puts RuleX, Right + 0.1, halfway between columns.
    x += width + 0.2;
  }
  return columns;
}

}  // namespace kavrin::utility
