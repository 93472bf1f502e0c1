#include "apps/utility/report_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavrin::utility {
namespace {

// Landscape page heights: Letter, A4 as a 600-dpi printer gives it (4961 pixels), Letter and Legal
// upright.
constexpr double kLetter = 8.5;
constexpr double kA4 = 4961.0 / 600.0;
constexpr double kLetterUpright = 11;
constexpr double kLegalUpright = 14;

struct GridCase {
  double height;
  int lines;
  double bottom;
};

TEST(ReportGrid, ThePageHeightGivesTheRulesAndTheGridBottomWithNotesBelowIt) {
  const GridCase cases[] = {
      {kLetter, 21, 7.4},
      {kA4, 20, 7.1},
      {kLetterUpright, 29, 9.8},
      {kLegalUpright, 39, 12.8},
      // (8.4 - 2.1) x 10/3 is 21 exactly: a rounding below would lose a rule.
      {8.4, 21, 7.4},
      // Too short for any rule.
      {2.0, 0, 1.1},
  };
  for (const GridCase& c : cases) {
    const TReportGrid grid = GridForPageHeight(c.height);
    EXPECT_EQ(grid.Lines, c.lines) << c.height;
    EXPECT_NEAR(grid.Bottom, c.bottom, 1e-9) << c.height;
  }
  EXPECT_NEAR(GridLineY(0), 1.1, 1e-9);
  EXPECT_NEAR(GridLineY(20), 7.1, 1e-9);
  const TReportText notes = NotesText(GridForPageHeight(kLetter));
  EXPECT_STREQ(notes.Text, "Notes:");
  EXPECT_NEAR(notes.Left, 0, 1e-9);
  EXPECT_NEAR(notes.Right, 1.2, 1e-9);
  EXPECT_NEAR(notes.Top, 7.45, 1e-9);
  EXPECT_NEAR(notes.Bottom, 7.75, 1e-9);
}

struct RowsCase {
  TReportPage page;
  double height;
  int rows;
  double lastTop;
};

TEST(ReportRows, EachKindOfPageHoldsItsRows) {
  const RowsCase cases[] = {
      // Letter: fields Y 1.5 to 7.2, records 1.2 to 7.2, indexes 1.2 to 7.8 (the last two below the grid).
      {TReportPage::Structure, kLetter, 20, 7.2},
      {TReportPage::Listing, kLetter, 21, 7.2},
      {TReportPage::Indexes, kLetter, 23, 7.8},
      // A4: the grid ends at 7.1, and a field or record row never runs over it onto "Notes:".
      {TReportPage::Structure, kA4, 19, 6.9},
      {TReportPage::Listing, kA4, 20, 6.9},
      {TReportPage::Indexes, kA4, 22, 7.5},
      {TReportPage::Structure, kLetterUpright, 28, 9.6},
      {TReportPage::Listing, kLetterUpright, 29, 9.6},
      {TReportPage::Indexes, kLetterUpright, 31, 10.2},
      // No room at all still moves the report on by a row a page.
      {TReportPage::Structure, 2.0, 1, 1.5},
      {TReportPage::Indexes, 1.0, 1, 1.2},
  };
  for (const RowsCase& c : cases) {
    const int rows = RowsPerPage(c.page, c.height);
    EXPECT_EQ(rows, c.rows) << static_cast<int>(c.page) << " at " << c.height;
    EXPECT_NEAR(RowTop(c.page, rows - 1), c.lastTop, 1e-9) << static_cast<int>(c.page) << " at " << c.height;
  }
}

TEST(ReportRows, FieldAndRecordRowsStayOnTheGridOnEveryPaperHeight) {
  for (int hundredths = 400; hundredths <= 1700; ++hundredths) {
    const double height = hundredths / 100.0;
    const TReportGrid grid = GridForPageHeight(height);
    for (TReportPage page : {TReportPage::Structure, TReportPage::Listing}) {
      const int rows = RowsPerPage(page, height);
      ASSERT_GE(rows, 1) << height;
      EXPECT_LE(RowTop(page, rows - 1) + RowHeight, grid.Bottom + 1e-9) << static_cast<int>(page) << " at " << height;
      // The grid's last cell is used: one row more would leave it.
      EXPECT_GT(RowTop(page, rows) + RowHeight, grid.Bottom + 1e-9) << static_cast<int>(page) << " at " << height;
    }
  }
}

struct PagesCase {
  int items;
  int perPage;
  std::vector<std::pair<int, int>> pages;  // first, count
  bool totalRow;
};

std::vector<std::pair<int, int>> Flat(const std::vector<TPageRows>& pages) {
  std::vector<std::pair<int, int>> flat;
  for (const TPageRows& p : pages) flat.emplace_back(p.First, p.Count);
  return flat;
}

TEST(ReportRows, FieldRowsAndTheTotalRowFallOntoPages) {
  const PagesCase cases[] = {
      {10, 20, {{1, 11}}, true},
      {19, 20, {{1, 20}}, true},
      // The last field row fills the page: no total row, and no page for it alone.
      {20, 20, {{1, 20}}, false},
      {21, 20, {{1, 20}, {21, 2}}, true},
      {39, 20, {{1, 20}, {21, 20}}, true},
      {40, 20, {{1, 20}, {21, 20}}, false},
      {1, 1, {{1, 1}}, false},
  };
  for (const PagesCase& c : cases) {
    const std::vector<TPageRows> pages = StructurePages(c.items, c.perPage);
    EXPECT_EQ(Flat(pages), c.pages) << c.items << " fields, " << c.perPage << " a page";
    ASSERT_FALSE(pages.empty());
    EXPECT_EQ(HasTotalRow(pages.back(), c.items), c.totalRow) << c.items << " fields";
    for (std::size_t p = 0; p + 1 < pages.size(); ++p) EXPECT_FALSE(HasTotalRow(pages[p], c.items));
  }
}

TEST(ReportRows, SecondaryIndexesFallOntoTheirOwnPagesAndNoneGiveNoPage) {
  const PagesCase cases[] = {
      {0, 23, {}, false},
      {1, 23, {{1, 1}}, false},
      {23, 23, {{1, 23}}, false},
      {24, 23, {{1, 23}, {24, 1}}, false},
      {30, 22, {{1, 22}, {23, 8}}, false},
  };
  for (const PagesCase& c : cases) EXPECT_EQ(Flat(IndexPages(c.items, c.perPage)), c.pages) << c.items << " indexes";
}

TListingField Visible(int width, std::string label, TReportAlign align = TReportAlign::Left) {
  return {true, width, std::move(label), align};
}

TEST(ListingColumns, VisibleFieldsTakeTheirWidthInOrderWithGapsAndKeepTheirAlignment) {
  const std::vector<TListingField> fields{
      Visible(10, "ID", TReportAlign::Right),
      {false, 30, "Hidden", TReportAlign::Left},
      // The label is longer than the display width; it counts in characters, not bytes.
      Visible(3, "Größe", TReportAlign::Center),
      Visible(4, "Name"),
  };
  const std::vector<TListingColumn> columns = ListingColumns(fields, 0.1);
  ASSERT_EQ(columns.size(), 3u);
  EXPECT_EQ(columns[0].Field, 0);
  EXPECT_NEAR(columns[0].Left, 0.1, 1e-9);
  EXPECT_NEAR(columns[0].Right, 1.3, 1e-9);  // (10 + 2) x 0.1
  EXPECT_EQ(columns[0].Align, TReportAlign::Right);
  EXPECT_NEAR(columns[0].RuleX(), 1.4, 1e-9);
  EXPECT_EQ(columns[1].Field, 2);
  EXPECT_NEAR(columns[1].Left, 1.5, 1e-9);
  EXPECT_NEAR(columns[1].Right, 2.2, 1e-9);  // (5 + 2) x 0.1
  EXPECT_EQ(columns[1].Align, TReportAlign::Center);
  EXPECT_EQ(columns[2].Field, 3);
  EXPECT_NEAR(columns[2].Left, 2.4, 1e-9);
  EXPECT_NEAR(columns[2].Right, 3.0, 1e-9);
}

TEST(ListingColumns, TheFirstFieldBeyondTenAndAHalfInchesAndAllAfterItAreLeftOut) {
  struct Case {
    const char* what;
    std::vector<TListingField> fields;
    std::vector<int> kept;
  };
  const Case cases[] = {
      // 0.1 + 10.4 ends exactly on the edge.
      {"a column ending on the edge", {Visible(102, "A")}, {0}},
      {"a column a hair beyond it", {Visible(103, "A")}, {}},
      // The narrow field after the wide one would fit, but the columns stop at the first that does not.
      {"a narrow field after a wide one", {Visible(40, "A"), Visible(70, "B"), Visible(1, "C")}, {0}},
      {"hidden fields take no room", {Visible(40, "A"), {false, 70, "B", TReportAlign::Left}, Visible(1, "C")}, {0, 2}},
      {"no fields", {}, {}},
  };
  for (const Case& c : cases) {
    std::vector<int> kept;
    for (const TListingColumn& column : ListingColumns(c.fields, 0.1)) {
      kept.push_back(column.Field);
      EXPECT_LE(column.Right, ReportWidth + 1e-9) << c.what;
    }
    EXPECT_EQ(kept, c.kept) << c.what;
  }
}

TEST(ReportTexts, PageNumberAndJobTime) {
  EXPECT_EQ(PageNumberText(2), "Page 2");
  EXPECT_EQ(PrintedOnText("3/4/2024 9:05:00 AM"), "Printed on 3/4/2024 9:05:00 AM");
}

}  // namespace
}  // namespace kavrin::utility
