// NORVA's Print command on the main window: the print options dialog, the structure and listing jobs
// drawn on a recording printer with fixed text metrics (Letter at 300 dpi unless a test says otherwise,
// so that an inch is 300 pixels and the drawing area starts 60 pixels in), their failures, and one real
// PDF through Qt's printer read back with poppler's tools.
#include "apps/utility/utility_reports.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "apps/utility/print_button_options_dlg.h"
#include "apps/utility/report_layout.h"
#include "apps/utility/utility_routines.h"
#include "classlib/data/field.h"
#include "classlib/widgets/screen.h"
#include "components/abort_form.h"
#include "components/program_report_printer.h"
#include "components/qt_printer_device.h"
#include "components/recording_print_device.h"
#include "engine/data_file.h"
#include "platform/win_error.h"
#include "platform/win_file.h"
#include "runtime/conversions.h"
#include "runtime/date_time.h"
#include "tests/apps/utility/norva_fixture.h"
#include "tests/engine/table_fixture.h"

namespace kavrin::utility::testing {
namespace {

namespace fs = std::filesystem;
namespace rw = components::rptworks;
using classlib::TForm;
using rw::RecordedCall;
using rw::TRect;

constexpr int kDpi = 300;
constexpr int kMargin = 60;  // 0.2 inch

int Px(double inches) { return kMargin + static_cast<int>(std::lround(inches * kDpi)); }
TRect Box(double left, double top, double right, double bottom) { return {Px(left), Px(top), Px(right), Px(bottom)}; }

// The recording printer, with a say at each sheet it starts and a device failure on demand.
class TestPrinter : public rw::RecordingPrinter {
 public:
  void BeginDoc() override {
    rw::RecordingPrinter::BeginDoc();
    if (OnSheet) OnSheet(1);
  }
  void NewPage() override {
    if (!FailNextSheet.empty()) {
      const std::string message = std::move(FailNextSheet);
      FailNextSheet.clear();
      throw rw::EPrinter(message);
    }
    rw::RecordingPrinter::NewPage();
    if (OnSheet) OnSheet(Sheet());
  }
  std::function<void(int sheet)> OnSheet;
  std::string FailNextSheet;
};

rw::TAbortForm* ShownAbortForm() {
  for (int i = 0; i < classlib::Screen().FormCount(); ++i) {
    auto* form = dynamic_cast<rw::TAbortForm*>(classlib::Screen().Forms(i));
    if (form && form->Showing()) return form;
  }
  return nullptr;
}

void Press(classlib::TButton* button) {
  auto* widget = qobject_cast<QAbstractButton*>(button->Widget());
  ASSERT_NE(widget, nullptr);
  widget->click();
}

// What a sheet of the job shows.
struct TextAt {
  std::string Text;
  TRect Clip;
  int X = 0;
};

class UtilityReportsTest : public NorvaTest {
 protected:
  void SetUp() override {
    NorvaTest::SetUp();
    runtime::SetClock([this] { return Clock(); });
    UseRecordingPrinter();
  }
  void TearDown() override {
    platform::SetFileFaultHook(nullptr);
    NorvaTest::TearDown();
    runtime::SetClock(nullptr);
  }

  // Each reading of the clock a minute after the one before: a job that read it twice would show it.
  runtime::TDateTime Clock() { return runtime::EncodeDate(2024, 3, 4) + (9 * 60 + clockReads++) / (24.0 * 60); }

  void UseRecordingPrinter() { main->ReportPrinter = std::make_unique<rw::ProgramReportPrinter>(main, printer); }

  // The Print command as the user gives it: the options chosen in the dialog, then "&Print".
  void Print(int output, int option = PrintCurrentDataFile) {
    Print(
        output, [] {}, option);
  }
  // The same, with what the print is expected to ask after the options.
  void Print(int output, const std::function<void()>& expectAfter, int option = PrintCurrentDataFile) {
    ui.ExpectModal(PrintOptionsCaption, [this, output, option](TForm&) {
      TPrintButtonOptionsDlg& d = *main->PrintButtonOptionsDlg;
      d.OutputRadioGroup->SetItemIndex(output);
      d.OptionsRadioGroup->SetItemIndex(option);
      Press(d.OKButton);
    });
    expectAfter();
    ClickItem(main->PrintItem);
  }

  // A table of fields string fields F1, F2, ... with the first as primary key and indexes secondary
  // indexes ByF1, ByF2, ...
  std::string MakeWideTable(const std::string& name, int fields, int indexes) {
    std::vector<engine::TFieldDescriptor> defs;
    for (int i = 1; i <= fields; ++i) {
      defs.push_back(
          engine::testing::Field(static_cast<std::int16_t>(i), "F" + std::to_string(i), engine::ftString, 10));
    }
    std::vector<engine::TIndexDescriptor> keys{engine::testing::Index("", {1}, true)};
    for (int k = 1; k <= indexes; ++k) {
      keys.push_back(engine::testing::Index("ByF" + std::to_string(k), {static_cast<std::int16_t>(k)}));
    }
    const std::string path = dir.PathOf(name + ".DAT");
    engine::testing::CreateTableAt(path, defs, keys);
    return path;
  }

  // The calls of the jobs' sheets: job from 0 in delivery order (aborted ones count too), sheet from 1.
  std::vector<RecordedCall> SheetCalls(int job, int sheet) const {
    std::vector<RecordedCall> calls;
    int begun = -1;
    for (const RecordedCall& call : printer.canvas.Calls) {
      if (call.Op == "BeginDoc") ++begun;
      if (begun == job && call.Sheet == sheet) calls.push_back(call);
    }
    return calls;
  }
  std::vector<TextAt> Texts(int job, int sheet) const {
    std::vector<TextAt> texts;
    for (const RecordedCall& c : SheetCalls(job, sheet)) {
      if (c.Op == "TextRect") texts.push_back({c.Text, {c.Args[0], c.Args[1], c.Args[2], c.Args[3]}, c.Args[4]});
    }
    return texts;
  }
  std::optional<TextAt> FindText(int job, int sheet, const std::string& text) const {
    for (const TextAt& t : Texts(job, sheet)) {
      if (t.Text == text) return t;
    }
    return std::nullopt;
  }
  std::vector<TRect> Rectangles(int job, int sheet) const {
    std::vector<TRect> boxes;
    for (const RecordedCall& c : SheetCalls(job, sheet)) {
      if (c.Op == "Rectangle") boxes.push_back({c.Args[0], c.Args[1], c.Args[2], c.Args[3]});
    }
    return boxes;
  }
  // Lines as drawn: from and to.
  std::vector<TRect> Lines(int job, int sheet) const {
    std::vector<TRect> lines;
    for (const RecordedCall& c : SheetCalls(job, sheet)) {
      if (c.Op == "LineTo") lines.push_back({c.Args[0], c.Args[1], c.Args[2], c.Args[3]});
    }
    return lines;
  }
  // The centres of the tick marks: a tick is a run of strokes whose first starts half a stroke below the
  // centre, left of it by a stroke, and whose middle point is on the centre line.
  std::set<std::pair<int, int>> Ticks(int job, int sheet) const {
    std::set<std::pair<int, int>> ticks;
    const std::vector<RecordedCall> calls = SheetCalls(job, sheet);
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].Op != "Polyline" || (i > 0 && calls[i - 1].Op == "Polyline")) continue;
      const int e = calls[i].Args[2] - calls[i].Args[0];
      ticks.insert({calls[i].Args[2], calls[i].Args[1] - e / 2});
    }
    return ticks;
  }
  static std::pair<int, int> TickCentre(double left, double top, double right, double bottom) {
    const TRect b = Box(left, top, right, bottom);
    return {b.Left + (b.Right - b.Left) / 2, b.Top + (b.Bottom - b.Top) / 2};
  }
  // The pen and brush in force at the call of the sheet that matches.
  template <typename Match>
  std::pair<rw::TDevicePen, rw::TDeviceBrush> StateAt(int job, int sheet, Match match) const {
    rw::TDevicePen pen;
    rw::TDeviceBrush brush;
    int begun = -1;
    for (const RecordedCall& c : printer.canvas.Calls) {
      if (c.Op == "BeginDoc") ++begun;
      if (c.Op == "SetPen")
        pen = {static_cast<rw::TColor>(c.Args[0]), c.Args[1], rw::TPenStyle(c.Args[2]), rw::TPenMode(c.Args[3])};
      if (c.Op == "SetBrush") brush = {static_cast<rw::TColor>(c.Args[0]), rw::TBrushStyle(c.Args[1])};
      if (begun == job && c.Sheet == sheet && match(c)) return {pen, brush};
    }
    ADD_FAILURE() << "no such call on sheet " << sheet;
    return {pen, brush};
  }
  // The texts of the sheet in the box's X range whose tops lie from top on, by top.
  std::vector<TextAt> Column(int job, int sheet, double left, double right, double top) const {
    std::vector<TextAt> column;
    for (const TextAt& t : Texts(job, sheet)) {
      if (t.Clip.Left == Px(left) && t.Clip.Right == Px(right) && t.Clip.Top >= Px(top)) column.push_back(t);
    }
    std::sort(column.begin(), column.end(), [](const TextAt& a, const TextAt& b) { return a.Clip.Top < b.Clip.Top; });
    return column;
  }
  // The listing's column labels, on their band from 0.9 to 1.09 inches.
  std::vector<TextAt> ListingLabels(int job, int sheet) const {
    std::vector<TextAt> found;
    for (const TextAt& t : Texts(job, sheet)) {
      if (t.Clip.Top == Px(0.9) && t.Clip.Bottom == Px(1.09)) found.push_back(t);
    }
    return found;
  }
  // The values in the column of a label, by top.
  std::vector<TextAt> ValuesUnder(int job, int sheet, const TRect& label) const {
    std::vector<TextAt> values;
    for (const TextAt& t : Texts(job, sheet)) {
      if (t.Clip.Left == label.Left && t.Clip.Right == label.Right && t.Clip.Top >= Px(1.2)) values.push_back(t);
    }
    std::sort(values.begin(), values.end(), [](const TextAt& a, const TextAt& b) { return a.Clip.Top < b.Clip.Top; });
    return values;
  }
  std::string PrintedOn(int job, int sheet) const {
    for (const TextAt& t : Texts(job, sheet)) {
      if (t.Text.rfind("Printed on ", 0) == 0) return t.Text;
    }
    return {};
  }
  std::string IdOf(TBrowseForm& browse) const { return browse.Table1->FieldByName("ID")->AsString(); }

  TestPrinter printer;
  int clockReads = 0;
};

TEST_F(UtilityReportsTest, TheStructureOfATableShowsItsHeadGridFieldsTotalAndIndexesInPlace) {
  const std::string path = MakeTable("CUSTOMER", 5);
  TBrowseForm* browse = Open(path);
  Print(PrintStructureOutput);

  ASSERT_EQ(printer.Delivered.size(), 1u);
  EXPECT_EQ(printer.Delivered[0].Title, "Structure of " + path);
  EXPECT_EQ(printer.Orientation(), rw::TPrinterOrientation::poLandscape);
  // Ten fields and the total on the first sheet, the two secondary indexes on a sheet of their own.
  ASSERT_EQ(printer.Delivered[0].Sheets, 2);

  // The time of the job is a reading of the clock.
  const std::string printedOn = PrintedOn(0, 1);
  bool aReading = false;
  for (int read = 0; read < clockReads; ++read) {
    aReading = aReading || printedOn == PrintedOnText(runtime::DateTimeToStr(runtime::EncodeDate(2024, 3, 4) +
                                                                             (9 * 60 + read) / (24.0 * 60)));
  }
  EXPECT_TRUE(aReading) << printedOn;

  // The grey band, drawn with the solid pen and the grey brush, and the head's texts on it.
  const TRect band = Box(0, 0, 10.5, 0.8);
  const auto [bandPen, bandBrush] = StateAt(0, 1, [&](const RecordedCall& c) {
    return c.Op == "Rectangle" && TRect{c.Args[0], c.Args[1], c.Args[2], c.Args[3]} == band;
  });
  EXPECT_EQ(bandBrush, (rw::TDeviceBrush{rw::RGB(245, 245, 245), rw::TBrushStyle::bsSolid}));
  EXPECT_EQ(bandPen.Style, rw::TPenStyle::psSolid);
  const struct {
    std::string text;
    TRect clip;
    bool right;
  } head[] = {
      {"KAVRIN Database System", Box(0.1, 0.1, 5.1, 0.4), false},
      {"Structure of " + path, Box(0.1, 0.4, 5.1, 0.7), false},
      {"Page 1", Box(8.2, 0.1, 10.4, 0.3), true},
      {PrintedOn(0, 1), Box(8.2, 0.4, 10.4, 0.6), true},
      {"Description", Box(0.1, 0.9, 0.8, 1.1), false},
      {"Primary Index Options", Box(5.95, 0.9, 7.35, 1.1), false},
      {"Case-Insensitive", Box(9, 0.9, 10, 1.1), false},
      {"Length", Box(2.5, 1.2, 3, 1.4), true},
      {"Primary Index", Box(3.65, 1.2, 4.55, 1.4), false},
      {"Notes:", Box(0, 7.45, 1.2, 7.75), false},
      {"Customers of a small shop", Box(1, 0.9, 4.5, 1.1), false},
  };
  for (const auto& h : head) {
    const std::optional<TextAt> found = FindText(0, 1, h.text);
    ASSERT_TRUE(found) << h.text;
    EXPECT_EQ(found->Clip, h.clip) << h.text;
    if (h.right) {
      EXPECT_GT(found->X, h.clip.Left) << h.text << " is right aligned";
    }
  }

  // Letter in landscape: 21 rules from 1.1 inches, 0.3 apart, and the frame down to the grid's bottom
  // at 7.4.
  std::vector<int> rules;
  for (const TRect& line : Lines(0, 1)) {
    if (line.Left == Px(0) && line.Right == Px(10.5) && line.Top == line.Bottom) rules.push_back(line.Top);
  }
  ASSERT_EQ(rules.size(), 21u);
  for (int k = 0; k < 21; ++k) EXPECT_EQ(rules[static_cast<std::size_t>(k)], Px(1.1 + 0.3 * k));
  const std::vector<TRect> boxes = Rectangles(0, 1);
  EXPECT_NE(std::find(boxes.begin(), boxes.end(), Box(0, 0, 10.5, 7.4)), boxes.end());
  for (double x : {0.3, 1.8, 2.5, 3.1, 3.6, 4.6, 6.0, 7.4, 8.8}) {
    const TRect rule{Px(x), Px(1.1), Px(x), Px(7.4)};
    EXPECT_NE(std::find(Lines(0, 1).begin(), Lines(0, 1).end(), rule), Lines(0, 1).end()) << x;
  }

  // One row per field from 1.5 inches, 0.3 apart; Length is the size of a string and the decimals of
  // the BCD field; the total row holds the record size in its grey box.
  const TStructurePages& structure = browse->Structure();
  const std::vector<TextAt> numbers = Column(0, 1, 0, 0.2, 1.5);
  ASSERT_EQ(numbers.size(), 10u);
  const std::vector<TextAt> names = Column(0, 1, 0.4, 1.8, 1.5);
  const std::vector<TextAt> lengths = Column(0, 1, 2.6, 3, 1.5);
  ASSERT_EQ(names.size(), 10u);
  ASSERT_EQ(lengths.size(), 11u);
  std::set<std::pair<int, int>> ticks;
  for (int i = 0; i < 10; ++i) {
    const double y = 1.5 + 0.3 * i;
    const auto row = static_cast<std::size_t>(i);
    EXPECT_EQ(numbers[row].Text, std::to_string(i + 1));
    EXPECT_EQ(numbers[row].Clip, Box(0, y, 0.2, y + 0.2));
    EXPECT_EQ(names[row].Text, structure.Fields[row].Cells[fcName]);
    EXPECT_EQ(names[row].Clip.Top, Px(y));
    if (YesNoToBool(structure.Fields[row].Cells[fcRequired])) ticks.insert(TickCentre(3.2, y, 3.5, y + 0.2));
    if (YesNoToBool(structure.Fields[row].Cells[fcPrimaryIndex])) ticks.insert(TickCentre(3.7, y, 4.5, y + 0.2));
  }
  EXPECT_EQ(names[1].Text, "LastName");
  EXPECT_EQ(lengths[1].Text, "20");
  EXPECT_EQ(names[6].Text, "Balance");
  EXPECT_EQ(lengths[6].Text, "2");
  EXPECT_EQ(lengths[10].Text, std::to_string(browse->Table1->RecordSize()));
  EXPECT_EQ(lengths[10].Clip, Box(2.6, 4.5, 3, 4.69));
  EXPECT_NE(std::find(boxes.begin(), boxes.end(), Box(2.51, 4.41, 3.09, 4.69)), boxes.end());
  // LastName is required and ID the primary key; the table is neither encrypted nor has a descending or
  // case-insensitive primary index: no other tick.
  EXPECT_EQ(ticks.size(), 2u);
  EXPECT_EQ(Ticks(0, 1), ticks);

  // The secondary indexes start on the second sheet with their own head.
  EXPECT_TRUE(FindText(0, 2, "Secondary Indexes of " + path));
  EXPECT_TRUE(FindText(0, 2, "Page 2"));
  EXPECT_EQ(FindText(0, 2, "Index Fields")->Clip, Box(4, 0.9, 10.4, 1.1));
  EXPECT_EQ(FindText(0, 2, "Notes:")->Clip, Box(0, 7.45, 1.2, 7.75));
  const std::vector<TextAt> indexNames = Column(0, 2, 0.1, 1.8, 1.2);
  ASSERT_EQ(indexNames.size(), 2u);
  EXPECT_EQ(indexNames[0].Text, "ByName");
  EXPECT_EQ(indexNames[0].Clip, Box(0.1, 1.2, 1.8, 1.4));
  EXPECT_EQ(indexNames[1].Text, "ByCity");
  EXPECT_EQ(indexNames[1].Clip.Top, Px(1.5));
  const std::vector<TextAt> keyFields = Column(0, 2, 4, 10.4, 1.2);
  ASSERT_EQ(keyFields.size(), 2u);
  EXPECT_EQ(keyFields[0].Text, "LastName;FirstName");
  EXPECT_EQ(keyFields[1].Text, "City;LastName;FirstName");
  // ByName is case-insensitive; neither is descending or unique.
  EXPECT_EQ(Ticks(0, 2), (std::set<std::pair<int, int>>{TickCentre(2.4, 1.2, 3, 1.4)}));
  for (double x : {1.8, 2.3, 3.1, 3.9}) {
    const TRect rule{Px(x), Px(0.8), Px(x), Px(7.4)};
    EXPECT_NE(std::find(Lines(0, 2).begin(), Lines(0, 2).end(), rule), Lines(0, 2).end()) << x;
  }
}

TEST_F(UtilityReportsTest, FieldAndIndexRowsFillTheirPagesAndTheTotalRowOnlyWhenItFits) {
  struct Case {
    int fields;
    int indexes;
    std::vector<int> fieldRows;  // per structure sheet, the total row included
    bool total;
    std::vector<int> indexRows;  // per index sheet
  };
  const Case cases[] = {
      {19, 0, {20}, true, {}},
      // The last field row fills the page: no total row, and no index page without secondary indexes.
      {20, 0, {20}, false, {}},
      {21, 1, {20, 2}, true, {1}},
      {40, 24, {20, 20}, false, {23, 1}},
  };
  int job = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.fields) + " fields, " + std::to_string(c.indexes) + " indexes");
    const std::string name = "WIDE" + std::to_string(job);
    TBrowseForm* browse = Open(MakeWideTable(name, c.fields, c.indexes));
    Print(PrintStructureOutput);
    ASSERT_EQ(printer.Delivered.size(), static_cast<std::size_t>(job + 1));
    const int sheets = static_cast<int>(c.fieldRows.size() + c.indexRows.size());
    ASSERT_EQ(printer.Delivered.back().Sheets, sheets);
    int field = 1;
    for (std::size_t s = 0; s < c.fieldRows.size(); ++s) {
      const int sheet = static_cast<int>(s) + 1;
      EXPECT_TRUE(FindText(job, sheet, "Structure of " + dir.PathOf(name + ".DAT")));
      const std::vector<TextAt> numbers = Column(job, sheet, 0, 0.2, 1.5);
      const std::vector<TextAt> lengths = Column(job, sheet, 2.6, 3, 1.5);
      const bool last = s + 1 == c.fieldRows.size();
      const int totalHere = last && c.total ? 1 : 0;
      ASSERT_EQ(static_cast<int>(numbers.size()), c.fieldRows[s] - totalHere) << "sheet " << sheet;
      ASSERT_EQ(static_cast<int>(lengths.size()), c.fieldRows[s]) << "sheet " << sheet;
      for (std::size_t r = 0; r < numbers.size(); ++r) {
        EXPECT_EQ(numbers[r].Text, std::to_string(field++));
        EXPECT_EQ(numbers[r].Clip.Top, Px(1.5 + 0.3 * static_cast<double>(r)));
      }
      if (totalHere) {
        const double y = 1.5 + 0.3 * static_cast<double>(numbers.size());
        EXPECT_EQ(lengths.back().Text, std::to_string(browse->Table1->RecordSize()));
        EXPECT_EQ(lengths.back().Clip, Box(2.6, y, 3, y + 0.19));
      }
      if (numbers.size() == 20) {
        EXPECT_EQ(numbers.back().Clip.Top, Px(7.2));
      }
    }
    EXPECT_EQ(field, c.fields + 1);
    int index = 1;
    for (std::size_t s = 0; s < c.indexRows.size(); ++s) {
      const int sheet = static_cast<int>(c.fieldRows.size() + s) + 1;
      EXPECT_TRUE(FindText(job, sheet, "Secondary Indexes of " + dir.PathOf(name + ".DAT")));
      EXPECT_FALSE(FindText(job, sheet, "Structure of " + dir.PathOf(name + ".DAT")));
      const std::vector<TextAt> names = Column(job, sheet, 0.1, 1.8, 1.2);
      ASSERT_EQ(static_cast<int>(names.size()), c.indexRows[s]);
      for (std::size_t r = 0; r < names.size(); ++r) {
        EXPECT_EQ(names[r].Text, "ByF" + std::to_string(index++));
        EXPECT_EQ(names[r].Clip.Top, Px(1.2 + 0.3 * static_cast<double>(r)));
      }
      // 23 indexes run to 7.8 inches, below the grid's bottom at 7.4.
      if (c.indexRows[s] == 23) {
        EXPECT_EQ(names.back().Clip.Top, Px(7.8));
      }
    }
    EXPECT_EQ(index, c.indexes + 1);
    CloseAllWindows();
    ++job;
  }
}

TEST_F(UtilityReportsTest, AListingPrintsTwentyOneRecordsAPageInColumnsThatFitTheSameOnEveryPage) {
  TBrowseForm* browse = Open(MakeTable("CUSTOMER", 50));
  dataset::TKAVRINTable& table = *browse->Table1;
  table.First();
  table.MoveBy(6);
  ASSERT_EQ(IdOf(*browse), "7");
  // Seen at each sheet: the main window busy with its status text and the hourglass, the grid let go.
  std::vector<std::string> during;
  printer.OnSheet = [&](int) {
    during.push_back(main->StatusPanel->Caption() + "|" + (main->Busy() ? "busy" : "idle") + "|" +
                     (classlib::Screen().Cursor() == classlib::crHourGlass ? "hourglass" : "arrow") + "|" +
                     (table.ControlsDisabled() ? "controls off" : "controls on"));
  };
  Print(PrintListingOutput);

  ASSERT_EQ(printer.Delivered.size(), 1u);
  EXPECT_EQ(printer.Delivered[0].Title, "Listing of " + dir.PathOf("CUSTOMER.DAT"));
  ASSERT_EQ(printer.Delivered[0].Sheets, 3);
  EXPECT_EQ(during, std::vector<std::string>(3, " Printing listing...|busy|hourglass|controls off"));
  EXPECT_EQ(IdOf(*browse), "7") << "the table is back on its record";
  EXPECT_FALSE(table.ControlsDisabled());
  EXPECT_FALSE(main->Busy());
  EXPECT_NE(main->StatusPanel->Caption(), " Printing listing...");
  EXPECT_EQ(classlib::Screen().Cursor(), classlib::crDefault);

  // The labels of the visible fields that fit, in field order, on the band from 0.9 to 1.09 inches; the
  // same columns on every sheet.
  const std::vector<TextAt> heads = ListingLabels(0, 1);
  ASSERT_GE(heads.size(), 3u);
  std::vector<std::string> fieldOrder;
  for (int i = 0; i < table.FieldCount(); ++i) fieldOrder.push_back(table.Fields(i)->DisplayLabel());
  ASSERT_LT(heads.size(), fieldOrder.size()) << "the sample's columns do not all fit 10.5 inches";
  // The widths come from the width of "0": 9 points at 300 dpi are 38 pixels high and 19 wide here.
  const double zero = 19.0 / kDpi;
  double x = 0.1;
  for (std::size_t i = 0; i < heads.size(); ++i) {
    EXPECT_EQ(heads[i].Text, fieldOrder[i]);
    const classlib::TField& field = *table.Fields(static_cast<int>(i));
    const double w = zero * (std::max<int>(field.DisplayWidth(), static_cast<int>(field.DisplayLabel().size())) + 2);
    EXPECT_EQ(heads[i].Clip, Box(x, 0.9, x + w, 1.09)) << heads[i].Text;
    EXPECT_LE(heads[i].Clip.Right, Px(10.5));
    const TRect rule{Px(x + w + 0.1), Px(0.8), Px(x + w + 0.1), Px(7.4)};
    EXPECT_NE(std::find(Lines(0, 1).begin(), Lines(0, 1).end(), rule), Lines(0, 1).end()) << heads[i].Text;
    x += w + 0.2;
  }
  // The next field did not fit.
  const classlib::TField& next = *table.Fields(static_cast<int>(heads.size()));
  EXPECT_GT(x + zero * (std::max<int>(next.DisplayWidth(), static_cast<int>(next.DisplayLabel().size())) + 2), 10.5);
  const std::vector<TRect> boxes = Rectangles(0, 1);
  EXPECT_NE(std::find(boxes.begin(), boxes.end(), Box(0.01, 0.81, 10.49, 1.09)), boxes.end());

  // Values sit in their label's columns; 21, 21 and 8 rows from 1.2 inches, 0.3 apart; the ID, right
  // justified, ends on its column's right edge.
  const std::size_t perSheet[] = {21, 21, 8};
  int id = 1;
  for (int sheet = 1; sheet <= 3; ++sheet) {
    const std::vector<TextAt> sheetHeads = ListingLabels(0, sheet);
    ASSERT_EQ(sheetHeads.size(), heads.size()) << "sheet " << sheet;
    for (std::size_t i = 0; i < heads.size(); ++i) {
      EXPECT_EQ(sheetHeads[i].Clip, heads[i].Clip) << "sheet " << sheet;
      const std::vector<TextAt> values = ValuesUnder(0, sheet, heads[i].Clip);
      ASSERT_EQ(values.size(), perSheet[sheet - 1]) << heads[i].Text << " on sheet " << sheet;
      for (std::size_t r = 0; r < values.size(); ++r) {
        EXPECT_EQ(values[r].Clip.Top, Px(1.2 + 0.3 * static_cast<double>(r)));
        EXPECT_EQ(values[r].Clip.Bottom, Px(1.4 + 0.3 * static_cast<double>(r)));
      }
      if (i == 0) {
        for (const TextAt& value : values) {
          EXPECT_EQ(value.Text, std::to_string(id++));
          EXPECT_EQ(value.X, value.Clip.Right - static_cast<int>(value.Text.size()) * 19);
        }
      }
    }
  }
  EXPECT_EQ(id, 51);
}

TEST_F(UtilityReportsTest, HiddenAndTooWideFieldsLeaveTheListingAndTheRestStaysAligned) {
  struct Case {
    const char* what;
    std::function<void(dataset::TKAVRINTable&)> change;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {"FirstName hidden",
       [](dataset::TKAVRINTable& t) { t.FieldByName("FirstName")->SetVisible(false); },
       // The room FirstName leaves takes Notes in.
       {"ID", "LastName", "City", "Born", "Credit", "Balance", "Active", "Visits", "Notes"}},
      {"City as wide as the page",
       [](dataset::TKAVRINTable& t) { t.FieldByName("City")->SetDisplayWidth(200); },
       {"ID", "LastName", "FirstName"}},
      {"a long label",
       [](dataset::TKAVRINTable& t) { t.FieldByName("ID")->SetDisplayLabel("Customer number"); },
       {"Customer number", "LastName", "FirstName", "City", "Born", "Credit", "Balance", "Active", "Visits"}},
  };
  int job = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TBrowseForm* browse = Open(MakeTable("T" + std::to_string(job), 30));
    c.change(*browse->Table1);
    Print(PrintListingOutput);
    ASSERT_EQ(printer.Delivered.size(), static_cast<std::size_t>(job + 1));
    for (int sheet = 1; sheet <= 2; ++sheet) {
      std::vector<std::string> labels;
      std::map<int, int> columnRight;  // left -> right of each label's column
      for (const TextAt& t : Texts(job, sheet)) {
        if (t.Clip.Top == Px(0.9) && t.Clip.Bottom == Px(1.09)) {
          labels.push_back(t.Text);
          columnRight[t.Clip.Left] = t.Clip.Right;
        }
      }
      EXPECT_EQ(labels, c.labels) << "sheet " << sheet;
      for (const TextAt& t : Texts(job, sheet)) {
        if (t.Clip.Top < Px(1.2) || t.Clip.Top > Px(7.2)) continue;
        ASSERT_TRUE(columnRight.count(t.Clip.Left)) << t.Text << " is under no label";
        EXPECT_EQ(columnRight[t.Clip.Left], t.Clip.Right) << t.Text;
      }
    }
    CloseAllWindows();
    ++job;
  }
}

TEST_F(UtilityReportsTest, OnA4TheGridHasTwentyRulesAndRowsEndOnIt) {
  printer.portrait_page = {2480, 3508};  // A4 at 300 dpi: 8.27 by 11.69 inches
  TBrowseForm* browse = Open(MakeTable("CUSTOMER", 45));
  (void)browse;
  Print(PrintListingOutput);
  ASSERT_EQ(printer.Delivered.size(), 1u);
  // 8.27 inches high in landscape: 20 rules, the grid's bottom at 7.1 and 20 records a sheet.
  ASSERT_EQ(printer.Delivered[0].Sheets, 3);
  int rules = 0;
  for (const TRect& line : Lines(0, 1)) {
    if (line.Left == Px(0) && line.Right == Px(10.5) && line.Top == line.Bottom) ++rules;
  }
  EXPECT_EQ(rules, 20);
  const std::vector<TRect> boxes = Rectangles(0, 1);
  EXPECT_NE(std::find(boxes.begin(), boxes.end(), Box(0, 0, 10.5, 7.1)), boxes.end());
  EXPECT_EQ(FindText(0, 1, "Notes:")->Clip, Box(0, 7.15, 1.2, 7.45));
  const std::size_t perSheet[] = {20, 20, 5};
  for (int sheet = 1; sheet <= 3; ++sheet) {
    const std::vector<TextAt> labels = ListingLabels(0, sheet);
    ASSERT_FALSE(labels.empty());
    const std::vector<TextAt> ids = ValuesUnder(0, sheet, labels[0].Clip);
    ASSERT_EQ(ids.size(), perSheet[sheet - 1]) << "sheet " << sheet;
    EXPECT_LE(ids.back().Clip.Bottom, Px(7.1));
  }
}

TEST_F(UtilityReportsTest, AllOpenFilesPrintOneJobEachInWindowOrderWithOneTimePerJob) {
  TBrowseForm* first = Open(MakeTable("FIRST", 30));
  Open(MakeWideTable("SECOND", 3, 0));
  TBrowseForm* third = Open(MakeTable("THIRD", 30));
  first->BringToFront();
  ASSERT_TRUE(kavrin::testing::PumpUntil([&] { return main->ActiveBrowseForm() == first; }));
  (void)third;
  // The class library lists the most recently activated child first.
  std::vector<std::string> order;
  for (int i = 0; i < main->MDIChildCount(); ++i) {
    order.push_back("Structure of " + static_cast<TBrowseForm*>(main->MDIChildren(i))->Table1->Handle()->FileName());
  }
  ASSERT_EQ(order, (std::vector<std::string>{"Structure of " + dir.PathOf("FIRST.DAT"),
                                             "Structure of " + dir.PathOf("THIRD.DAT"),
                                             "Structure of " + dir.PathOf("SECOND.DAT")}));

  Print(PrintStructureOutput, PrintAllOpenDataFiles);
  ASSERT_EQ(printer.Delivered.size(), 3u);
  std::vector<std::string> titles;
  for (const auto& job : printer.Delivered) titles.push_back(job.Title);
  EXPECT_EQ(titles, order);
  // The job's time on each of its sheets; each job its own.
  std::set<std::string> times;
  for (int job = 0; job < 3; ++job) {
    const std::string time = PrintedOn(job, 1);
    ASSERT_FALSE(time.empty());
    for (int sheet = 2; sheet <= printer.Delivered[static_cast<std::size_t>(job)].Sheets; ++sheet) {
      EXPECT_EQ(PrintedOn(job, sheet), time) << "job " << job << " sheet " << sheet;
    }
    times.insert(time);
  }
  EXPECT_EQ(times.size(), 3u);

  // Listings of all: the same order, and only the current one when asked so.
  Print(PrintListingOutput, PrintAllOpenDataFiles);
  ASSERT_EQ(printer.Delivered.size(), 6u);
  EXPECT_EQ(printer.Delivered[3].Title, "Listing of " + dir.PathOf("FIRST.DAT"));
  EXPECT_EQ(printer.Delivered[5].Title, "Listing of " + dir.PathOf("SECOND.DAT"));
  Print(PrintListingOutput, PrintCurrentDataFile);
  ASSERT_EQ(printer.Delivered.size(), 7u);
  EXPECT_EQ(printer.Delivered[6].Title, "Listing of " + dir.PathOf("FIRST.DAT"));
}

TEST_F(UtilityReportsTest, AJobThatFailsMidwayLeavesNorvaAsItWasAndTheNextPrintWorks) {
  struct Case {
    const char* what;
    std::function<void(const std::string& table)> atSecondSheet;
    std::function<std::string(const std::string& table)> message;
  };
  bool readFault = false;
  const Case cases[] = {
      {"Cancel in the Printing dialog",
       [](const std::string&) {
         // Pressed while the second sheet prints; the report sees it at its next page step.
         QTimer::singleShot(0, [] {
           if (rw::TAbortForm* form = ShownAbortForm()) Press(form->BitBtn1);
         });
       },
       [](const std::string&) { return std::string("Printer is not currently printing"); }},
      {"the printer failing", [this](const std::string&) { printer.FailNextSheet = "The printer is out of paper"; },
       [](const std::string&) { return std::string("The printer is out of paper"); }},
      {"the data file failing a read",
       [&readFault](const std::string& table) {
         // Another writer changes the table first: the listing's next step must read the file again
         // instead of its caches, and that read fails once.
         engine::TDataFile writer;
         writer.SetFileName(table);
         writer.Open();
         std::vector<std::uint8_t> image(static_cast<std::size_t>(writer.RecordSize()));
         writer.GotoRecordNo(60);
         ASSERT_EQ(writer.GetCurrent(image.data(), true), 0);
         writer.UpdateRecord(image.data(), true);
         writer.Close();
         readFault = true;
         platform::SetFileFaultHook(
             [&readFault, table](platform::FileOp op, const std::string& name) -> platform::DWORD {
               if (!readFault || op != platform::FileOp::Read || name != table) return 0;
               readFault = false;
               return platform::ERROR_GEN_FAILURE;
             });
       },
       [](const std::string& table) { return "KAVRIN Engine Error # 9217 Error reading from data file " + table; }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = MakeTable("FAIL" + std::to_string(n++), 70);
    TBrowseForm* browse = Open(path);
    dataset::TKAVRINTable& table = *browse->Table1;
    table.First();
    table.MoveBy(6);
    const std::size_t delivered = printer.Delivered.size();
    const int aborted = printer.Aborted;
    int lastSheet = 0;
    printer.OnSheet = [&](int sheet) {
      lastSheet = sheet;
      if (sheet == 2) c.atSecondSheet(path);
    };
    ui.ExpectModal(PrintOptionsCaption, [this](TForm&) {
      main->PrintButtonOptionsDlg->OutputRadioGroup->SetItemIndex(PrintListingOutput);
      Press(main->PrintButtonOptionsDlg->OKButton);
    });
    ui.ExpectMessage(classlib::TMsgDlgType::mtError, c.message(path), {classlib::TMsgDlgBtn::mbOK}, classlib::mrOk);
    ClickItem(main->PrintItem);
    printer.OnSheet = nullptr;
    platform::SetFileFaultHook(nullptr);

    EXPECT_EQ(printer.Delivered.size(), delivered) << "nothing came out";
    EXPECT_EQ(printer.Aborted, aborted + 1);
    EXPECT_FALSE(printer.Printing());
    EXPECT_EQ(lastSheet, 2) << "it stopped within the page";
    EXPECT_FALSE(main->ReportPrinter->Report().Running());
    EXPECT_EQ(ShownAbortForm(), nullptr);
    EXPECT_FALSE(main->Busy());
    EXPECT_NE(main->StatusPanel->Caption(), " Printing listing...");
    EXPECT_EQ(classlib::Screen().Cursor(), classlib::crDefault);
    EXPECT_EQ(IdOf(*browse), "7");
    EXPECT_FALSE(table.ControlsDisabled());

    Print(PrintListingOutput);
    ASSERT_EQ(printer.Delivered.size(), delivered + 1);
    EXPECT_EQ(printer.Delivered.back().Sheets, 4);
    CloseAllWindows();
  }
}

TEST_F(UtilityReportsTest, ABrowseWindowBeingPrintedStaysOpenAndASecondPrintWaitsItsTurn) {
  TBrowseForm* browse = Open(MakeTable("CUSTOMER", 50));
  int secondJobs = 0;
  printer.OnSheet = [&](int sheet) {
    if (sheet != 2) return;
    browse->Close();
    ClickItem(main->FileCloseItem);
    // Neither the command nor the printing functions start a job inside the one running.
    ClickItem(main->PrintItem);
    PrintListing(*main, *browse);
    PrintStructure(*main, *browse);
    secondJobs = static_cast<int>(printer.Delivered.size());
  };
  Print(PrintListingOutput);
  printer.OnSheet = nullptr;
  EXPECT_EQ(secondJobs, 0);
  ASSERT_EQ(printer.Delivered.size(), 1u);
  EXPECT_EQ(printer.Delivered[0].Sheets, 3);
  kavrin::testing::PumpIdle();
  ASSERT_EQ(BrowseCount(), 1) << "the window closed under its job";
  EXPECT_TRUE(browse->Table1->Active());

  ClickItem(main->FileCloseItem);
  EXPECT_TRUE(kavrin::testing::PumpUntil([&] { return BrowseCount() == 0; }));
}

TEST_F(UtilityReportsTest, ThePrintOptionsDialogStartsOnStructureOfTheCurrentFileAndItsSetupIsThePrintDialog) {
  Open(MakeTable("CUSTOMER", 5));
  TPrintButtonOptionsDlg& d = *main->PrintButtonOptionsDlg;
  EXPECT_EQ(d.BorderStyle(), classlib::TFormBorderStyle::bsDialog);
  EXPECT_EQ(d.OptionsRadioGroup->Caption(), "Select Option");
  EXPECT_EQ(d.OutputRadioGroup->Caption(), "Select Output Type");
  EXPECT_EQ(d.OKButton->Caption(), "&Print");
  EXPECT_TRUE(d.OKButton->Default());
  EXPECT_EQ(d.SetupButton->Caption(), "&Setup");
  EXPECT_TRUE(d.CancelButton->Cancel());
  EXPECT_TRUE(d.PrintDialog->Options.Has(classlib::TPrintDialogOption::poWarning));
  const std::pair<classlib::TControl*, int> helps[] = {{d.OutputRadioGroup, 105},
                                                       {d.OptionsRadioGroup, 106},
                                                       {d.OKButton, 107},
                                                       {d.SetupButton, 108},
                                                       {d.CancelButton, 109}};
  for (const auto& [control, context] : helps) EXPECT_EQ(control->Tag, context);

  // A caption changed elsewhere is put back by the command; the last choices do not stay.
  d.SetCaption("Something else");
  for (int run = 0; run < 2; ++run) {
    ui.ExpectModal(PrintOptionsCaption, [&](TForm&) {
      EXPECT_EQ(d.OutputRadioGroup->Items().Strings(0), "Structure");
      EXPECT_EQ(d.OutputRadioGroup->Items().Strings(1), "Listing");
      EXPECT_EQ(d.OptionsRadioGroup->Items().Strings(0), "Current Data File Only");
      EXPECT_EQ(d.OptionsRadioGroup->Items().Strings(1), "All Open Data Files");
      EXPECT_EQ(d.OutputRadioGroup->ItemIndex(), PrintStructureOutput);
      EXPECT_EQ(d.OptionsRadioGroup->ItemIndex(), PrintCurrentDataFile);
      EXPECT_EQ(d.ActiveControl(), d.OutputRadioGroup);
      // Once the dialog is the active window the group hands its focus to its first button.
      if (run == 0) {
        EXPECT_TRUE(kavrin::testing::PumpUntil([&] {
          QWidget* focus = QApplication::focusWidget();
          return focus && d.OutputRadioGroup->Widget()->isAncestorOf(focus);
        }));
      }
      d.OutputRadioGroup->SetItemIndex(PrintListingOutput);
      d.OptionsRadioGroup->SetItemIndex(PrintAllOpenDataFiles);
      ui.ExpectPrint(false);
      Press(d.SetupButton);
      EXPECT_EQ(d.ModalResult(), classlib::mrNone) << "Setup leaves the dialog up";
      Press(d.CancelButton);
    });
    ClickItem(main->PrintItem);
  }
  EXPECT_TRUE(printer.Delivered.empty()) << "Cancel prints nothing";
  EXPECT_TRUE(printer.canvas.CallsOf("BeginDoc").empty());
}

// poppler's tools on a PDF: the text laid out, the page count, page 1 as a picture.
std::string RunTool(const QString& tool, const QStringList& args) {
  QProcess process;
  process.start(tool, args);
  if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    return "failed: " + tool.toStdString();
  }
  return process.readAllStandardOutput().toStdString();
}

int PdfPages(const std::string& file) {
  std::smatch match;
  const std::string info = RunTool("pdfinfo", {QString::fromStdString(file)});
  return std::regex_search(info, match, std::regex("Pages: +([0-9]+)")) ? std::stoi(match[1]) : -1;
}

TEST_F(UtilityReportsTest, TheStructureAndAListingBecomeRealPdfPagesThroughQtsPrinter) {
  rw::QtPrinterDevice pdf("");
  main->ReportPrinter = std::make_unique<rw::ProgramReportPrinter>(main, pdf);
  TBrowseForm* browse = Open(MakeTable("CUSTOMER", 50));
  dataset::TKAVRINTable& table = *browse->Table1;
  table.First();
  const std::string firstLastName = table.FieldByName("LastName")->AsString();
  const std::string firstCity = table.FieldByName("City")->AsString();
  table.Last();
  const std::string lastLastName = table.FieldByName("LastName")->AsString();
  table.First();

  const std::string structure = dir.PathOf("structure.pdf");
  const std::string listing = dir.PathOf("listing.pdf");
  pdf.SetPort(structure);
  Print(PrintStructureOutput);
  pdf.SetPort(listing);
  Print(PrintListingOutput);
  ASSERT_TRUE(fs::exists(structure));
  ASSERT_TRUE(fs::exists(listing));

  // The pages the rows a page predict for the sheet the printer gives in landscape: the ten fields and
  // their total, then the two secondary indexes; 50 records.
  pdf.SetOrientation(rw::TPrinterOrientation::poLandscape);
  const double height = static_cast<double>(pdf.PhysicalPageSize().Y) / pdf.PixelsPerInchY();
  const int fieldPages = static_cast<int>(StructurePages(10, RowsPerPage(TReportPage::Structure, height)).size());
  const int indexPages = static_cast<int>(IndexPages(2, RowsPerPage(TReportPage::Indexes, height)).size());
  const int perPage = RowsPerPage(TReportPage::Listing, height);
  EXPECT_EQ(PdfPages(structure), fieldPages + indexPages);
  EXPECT_EQ(PdfPages(listing), (50 + perPage - 1) / perPage);
  EXPECT_EQ(PdfPages(listing), 3) << "Letter holds 21 records a page";
  const std::string pageSize = RunTool("pdfinfo", {QString::fromStdString(structure)});
  EXPECT_NE(pageSize.find("792 x 612 pts"), std::string::npos) << pageSize;

  const std::string structureText = RunTool("pdftotext", {"-layout", QString::fromStdString(structure), "-"});
  for (const std::string& expected :
       {std::string("KAVRIN Database System"), "Structure of " + dir.PathOf("CUSTOMER.DAT"),
        std::string("Secondary Indexes of "), std::string("Page 2"), std::string("Notes:"), std::string("LastName"),
        std::string("Balance"), std::string("Customers of a small shop"), std::string("City;LastName;FirstName")}) {
    EXPECT_NE(structureText.find(expected), std::string::npos) << expected << " not in\n" << structureText;
  }
  const std::string listingText = RunTool("pdftotext", {"-layout", QString::fromStdString(listing), "-"});
  for (const std::string& expected :
       {std::string("Listing of "), std::string("Page 3"), std::string("Notes:"), std::string("LastName"),
        std::string("FirstName"), firstLastName, firstCity, lastLastName}) {
    EXPECT_NE(listingText.find(expected), std::string::npos) << expected << " not in\n" << listingText;
  }

#ifdef KAVRIN_SCREENSHOT_DIR
  fs::create_directories(KAVRIN_SCREENSHOT_DIR);
  for (const auto& [file, shot] : {std::pair{structure, std::string("norva_printed_structure")},
                                   std::pair{listing, std::string("norva_printed_listing")}}) {
    const std::string png = std::string(KAVRIN_SCREENSHOT_DIR) + "/" + shot;
    RunTool("pdftoppm", {"-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile", QString::fromStdString(file),
                         QString::fromStdString(png)});
    EXPECT_TRUE(fs::exists(png + ".png")) << png;
  }
#endif
}

TEST_F(UtilityReportsTest, WithoutAPrinterTheUserIsToldWhereEachPdfWent) {
  kavrin::testing::TempDir documents;
  ASSERT_EQ(::setenv("XDG_DOCUMENTS_DIR", documents.Path().c_str(), 1), 0);
  struct TUnset {
    ~TUnset() { ::unsetenv("XDG_DOCUMENTS_DIR"); }
  } unset;
  rw::QtPrinterDevice pdf("");
  main->ReportPrinter = std::make_unique<rw::ProgramReportPrinter>(main, pdf);
  const std::string table = MakeTable("CUSTOMER", 5);
  Open(table);
  std::string named = table;
  for (char& c : named) {
    if (c == '/') c = '_';
  }
  const std::string file = documents.PathOf("Structure of " + named + ".pdf");
  Print(PrintStructureOutput, [&] {
    ui.ExpectMessage(classlib::TMsgDlgType::mtInformation, "The report was written to " + file,
                     {classlib::TMsgDlgBtn::mbOK}, classlib::mrOk);
  });
  ui.Verify();
  EXPECT_TRUE(fs::exists(file));

  // A file the user chose is where the user looks: nothing is said.
  pdf.SetPort(dir.PathOf("chosen.pdf"));
  Print(PrintStructureOutput);
  ui.Verify();
  EXPECT_TRUE(fs::exists(dir.PathOf("chosen.pdf")));
}

}  // namespace
}  // namespace kavrin::utility::testing
