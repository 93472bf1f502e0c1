// PELMAR's Print, Search and Import commands on the main window, offscreen with real engine tables and
// scripted boxes: the listing and the report drawn on a recording printer (Letter at 300 dpi, so an inch
// is 300 pixels and the drawing area starts 60 pixels in), the print dialog's choice on Qt's printer with
// one real PDF read back by poppler's tools, the search through its dialog, and the import of another
// incident table, which leaves the local table complete or unchanged.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QProcess>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "apps/support/copy_table.h"
#include "apps/support/incident_import.h"
#include "apps/support/incident_print.h"
#include "apps/support/incident_search.h"
#include "classlib/data/index_defs.h"
#include "classlib/widgets/control.h"
#include "classlib/widgets/printer_choice.h"
#include "classlib/widgets/screen.h"
#include "components/program_report_printer.h"
#include "components/qt_printer_device.h"
#include "components/recording_print_device.h"
#include "runtime/date_time.h"
#include "tests/apps/support/pelmar_window_fixture.h"
#include "tests/helpers/holder_process.h"

namespace kavrin::support::testing {
namespace {

namespace fs = std::filesystem;
namespace rw = components::rptworks;
using rw::RecordedCall;
using rw::TRect;

// Pixels per inch of the recording printer; every expected position in these tests is given in
// inches and turned into pixels by Px.
constexpr int kDpi = 300;
constexpr int kMargin = 60;  // 0.2 inch
// 2550 is the Letter width of 8.5 inches at 300 pixels per inch, so the drawing area ends at 2490,
// one margin in from the paper's right side. Boxes whose right side would pass it are clamped to
// it.
constexpr int kRightEdge = 2550 - kMargin;
constexpr TMsgDlgButtons kOk{TMsgDlgBtn::mbOK};

// Inches count from the drawing area's corner, so the margin is added. For example, Px(0.4) = 60 +
// 120 = 180 and Px(2.8) = 60 + 840 = 900. lround keeps values such as 0.2 * 300 from dropping a
// pixel through truncation.
int Px(double inches) { return kMargin + static_cast<int>(std::lround(inches * kDpi)); }
// The clip rectangle the report is expected to give a text. For example, Box(0, 0, 8.5, 1.3) is
// {60, 60, min(2610, 2490) = 2490, 60 + 390 = 450}.
TRect Box(double left, double top, double right, double bottom) {
  return {Px(left), Px(top), std::min(Px(right), kRightEdge), Px(bottom)};
}

// Clicks the Qt button under the control, so the dialog's own click handling runs as it would for
// a user. The ASSERT ends the helper early if the control is not a QAbstractButton.
void Press(TButton* button) {
  auto* widget = qobject_cast<QAbstractButton*>(button->Widget());
  ASSERT_NE(widget, nullptr);
  widget->click();
}

// Menu items and speed buttons are both clicked through Guarded with the control itself as first
// argument, so the two ways of giving a command are driven alike.
void Click(TMenuItem* item) {
  Guarded(item, [item] { item->Click(); });
}
void Click(TSpeedButton* button) {
  Guarded(button, [button] { button->Click(); });
}

// The recording printer, failing a sheet on demand.
class TestPrinter : public rw::RecordingPrinter {
 public:
  // A one-shot failure. The message is moved out and the member cleared before the throw, so only
  // the next sheet fails and the following job prints normally, as the failing-printer test
  // checks.
  void NewPage() override {
    if (!FailNextSheet.empty()) {
      const std::string message = std::move(FailNextSheet);
      FailNextSheet.clear();
      throw rw::EPrinter(message);
    }
    rw::RecordingPrinter::NewPage();
  }
  // Empty means no sheet fails; otherwise the text becomes the EPrinter message.
  std::string FailNextSheet;
};

// One recorded TextRect call: its text, its clip rectangle and X, the x the drawing starts at.
// ExpectPlaced compares X with the clip's left side to tell left from right alignment.
struct TextAt {
  std::string Text;
  TRect Clip;
  int X = 0;
};

// Incident n gets dates and a release built from its number. For example, Dated(3) is reported on
// "3/3/2024", release "1.03", resolved on "4/3/2024". The tests rebuild these strings from n when
// they look for them on the page.
TIncidentRow Dated(std::int32_t num) {
  TIncidentRow r = Row(num);
  r.ReportedOn = "3/" + std::to_string(num) + "/2024";
  r.ReportRelease = "1.0" + std::to_string(num);
  r.Severity = "Needs Improvement";
  r.Resolution = "Investigating";
  r.ResolvedOn = "4/" + std::to_string(num) + "/2024";
  r.FixRelease = "2.0";
  return r;
}

// Rows 1 to count, each from Dated.
std::vector<TIncidentRow> DatedRows(int count) {
  std::vector<TIncidentRow> rows;
  // Added out of order, so that the listing's order is the index's, not the file's.
  for (int n = count; n >= 1; --n) rows.push_back(Dated(n));
  return rows;
}

// Returns the tool's standard output, or "failed: " and the tool's name when it does not finish
// within 60 seconds, crashes, or exits non-zero. Callers search the output for a text, so a failed
// tool shows up as that text not being found rather than as an exception.
std::string RunTool(const QString& tool, const QStringList& args) {
  QProcess process;
  process.start(tool, args);
  if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    return "failed: " + tool.toStdString();
  }
  return process.readAllStandardOutput().toStdString();
}

// The main window on real tables with the recording printer and a fixed clock. Printed pages are
// checked through the calls the printer's canvas recorded.
class IncidentCommandsTest : public PelmarWindowTest {
 protected:
  void SetUp() override {
    PelmarWindowTest::SetUp();
    // The clock is fixed at 9:30 on 4 March 2024 (9.5 / 24 of a day), which is what kPrintedOn
    // expects on every head.
    runtime::SetClock([] { return runtime::EncodeDate(2024, 3, 4) + 9.5 / 24; });
  }
  void TearDown() override {
    PelmarWindowTest::TearDown();
    // The global clock is reset after the base fixture's teardown, so it stays fixed while the
    // window closes.
    runtime::SetClock(nullptr);
  }
  // Starts on the rows with the recording printer in place of the process's.
  void StartOn(const std::vector<TIncidentRow>& rows) {
    // The table is written before Start, because Start opens it. The report printer is replaced
    // only after a successful Start, because it is built on the main window.
    MakeIncidentTable(data, rows);
    ASSERT_TRUE(Start()) << main->StartError();
    main->ReportPrinter = std::make_unique<rw::ProgramReportPrinter>(main, printer);
  }
  // The number of the incident the table is positioned on.
  std::int32_t Current() { return Table().FieldByName("IncidentNum")->AsInteger(); }

  // The listing as the user asks for it: the report dialog filled and started, the print dialog accepted.
  // then adds what comes after the print dialog.
  void PrintListing(int order, const std::string& from, const std::string& to,
                    const std::function<void()>& then = nullptr) {
    // The boxes are modal and open inside the click, so each expectation is registered before the
    // click, in the order the command shows them: the report dialog, then the print dialog, then
    // whatever then adds, such as an error box.
    ui.ExpectModal(ReportDlgCaption, [&](TForm&) {
      main->ReportDlg->OrderFieldComboBox->SetItemIndex(order);
      main->ReportDlg->FromTextEdit->SetText(from);
      main->ReportDlg->ToTextEdit->SetText(to);
      Press(main->ReportDlg->StartButton);
    });
    ui.ExpectPrint(true);
    if (then) then();
    Click(main->ListingItem);
  }

  // Args[0] to Args[3] of a TextRect call are its clip rectangle and Args[4] is its starting x.
  // Only calls recorded for the given sheet are kept.
  std::vector<TextAt> Texts(int sheet) const {
    std::vector<TextAt> texts;
    for (const RecordedCall& c : printer.canvas.Calls) {
      if (c.Op == "TextRect" && c.Sheet == sheet) {
        texts.push_back({c.Text, {c.Args[0], c.Args[1], c.Args[2], c.Args[3]}, c.Args[4]});
      }
    }
    return texts;
  }
  std::optional<TextAt> Find(int sheet, const std::string& text) const {
    for (const TextAt& t : Texts(sheet)) {
      if (t.Text == text) return t;
    }
    return std::nullopt;
  }
  // The texts printed in a box's column from top on, by top.
  std::vector<std::string> Column(int sheet, double left, double right, double top) const {
    std::vector<TextAt> found;
    for (const TextAt& t : Texts(sheet)) {
      if (t.Clip.Left == Px(left) && t.Clip.Right == std::min(Px(right), kRightEdge) && t.Clip.Top >= Px(top)) {
        found.push_back(t);
      }
    }
    std::sort(found.begin(), found.end(), [](const TextAt& a, const TextAt& b) { return a.Clip.Top < b.Clip.Top; });
    std::vector<std::string> texts;
    for (const TextAt& t : found) texts.push_back(t.Text);
    return texts;
  }
  std::vector<std::string> LinesOut(int sheet) const {
    std::vector<std::string> lines;
    for (const RecordedCall& c : printer.canvas.Calls) {
      if (c.Op == "TextOut" && c.Sheet == sheet) lines.push_back(c.Text);
    }
    return lines;
  }
  std::vector<TRect> Rectangles(int sheet) const {
    std::vector<TRect> boxes;
    for (const RecordedCall& c : printer.canvas.Calls) {
      if (c.Op == "Rectangle" && c.Sheet == sheet) boxes.push_back({c.Args[0], c.Args[1], c.Args[2], c.Args[3]});
    }
    return boxes;
  }
  // The brush in force at the sheet's first rectangle.
  std::vector<std::int32_t> BandBrush(int sheet) const {
    std::vector<std::int32_t> brush;
    for (const RecordedCall& c : printer.canvas.Calls) {
      if (c.Op == "SetBrush") brush = c.Args;
      if (c.Op == "Rectangle" && c.Sheet == sheet) return brush;
    }
    return {};
  }
  // A left-aligned text must start exactly at its box's left side. A right-aligned one is only
  // checked to start further right, since its x depends on the text's width.
  void ExpectPlaced(int sheet, const std::string& text, const TRect& box, bool right) {
    const std::optional<TextAt> t = Find(sheet, text);
    ASSERT_TRUE(t) << text << " not on sheet " << sheet;
    EXPECT_EQ(t->Clip, box) << text;
    if (right) {
      EXPECT_GT(t->X, box.Left) << text << " is right-aligned";
    } else {
      EXPECT_EQ(t->X, box.Left) << text;
    }
  }
  // What every print command must leave behind: the same current incident, the ReportedOn index,
  // all records visible with no range left, controls enabled, no report running, an empty status
  // bar and the default cursor.
  void ExpectTableAsItWas(std::int32_t current, int records) {
    EXPECT_EQ(Current(), current);
    EXPECT_EQ(Table().IndexName(), "ReportedOn");
    EXPECT_EQ(Table().RecordCount(), records) << "no range is left";
    EXPECT_FALSE(Table().ControlsDisabled());
    EXPECT_FALSE(main->ReportPrinter->Report().Running());
    EXPECT_EQ(main->StatusBar1->SimpleText(), "");
    EXPECT_EQ(Screen().Cursor(), crDefault);
  }

  // Recording printer shared by all tests of the fixture; StartOn wraps it in the window's report
  // printer.
  TestPrinter printer;
};

// The head line produced by the clock fixed in SetUp.
const char* const kPrintedOn = "Printed On: 3/4/2024 9:30:00 AM";

// Six incidents at five per sheet give two sheets. The second sheet repeats the full head and
// holds only incident 6.
TEST_F(IncidentCommandsTest, SixIncidentsListFiveAndOneWithAHeadOnEachPage) {
  StartOn(DatedRows(6));
  GoTo(3);
  // Order 0 is Reported By, as the "Ordered By" line checked below shows. Empty From and To texts
  // list every incident.
  PrintListing(0, "", "");
  ASSERT_EQ(printer.Delivered.size(), 1u);
  EXPECT_EQ(printer.Delivered[0].Title, ListingJobTitle);
  EXPECT_EQ(printer.Delivered[0].Sheets, 2);
  EXPECT_EQ(printer.Orientation(), rw::TPrinterOrientation::poPortrait);
  for (int sheet : {1, 2}) {
    SCOPED_TRACE(sheet);
    ExpectPlaced(sheet, "Incident Listing", Box(0.4, 0.2, 5.1, 0.5), false);
    ExpectPlaced(sheet, "Ordered By: Reported By", Box(0.4, 0.5, 3.8, 0.8), false);
    ExpectPlaced(sheet, "From: ", Box(0.4, 0.7, 3.8, 1.0), false);
    ExpectPlaced(sheet, "To: ", Box(0.4, 0.9, 3.8, 1.2), false);
    ExpectPlaced(sheet, kPrintedOn, Box(5, 0.3, 7.6, 0.6), true);
    ExpectPlaced(sheet, "Page: " + std::to_string(sheet), Box(5, 0.5, 7.6, 0.8), true);
    for (const TPrintedText& caption : ListingColumnCaptions) {
      ExpectPlaced(sheet, caption.Text, Box(caption.Left, caption.Top, caption.Right, caption.Bottom), false);
    }
    // The grey band filled, the column heads' box outlined; the page is clamped to the drawing area.
    const std::vector<TRect> boxes = Rectangles(sheet);
    // Exactly two rectangles per sheet: the grey band from 0 to 1.3 inches and the column heads'
    // box from 1.3 to 2.6 inches. Both right sides are clamped to 2490.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], Box(0, 0, 8.5, 1.3));
    EXPECT_EQ(boxes[1], Box(0, 1.3, 8.5, 2.6));
    EXPECT_EQ(BandBrush(sheet), (std::vector<std::int32_t>{static_cast<std::int32_t>(rw::RGB(245, 245, 245)),
                                                           static_cast<std::int32_t>(rw::TBrushStyle::bsSolid)}));
  }
  // Entries 1.3 inches apart from 2.8, every value in its box.
  EXPECT_EQ(Column(1, 0.6, 2.3, 2.8),
            (std::vector<std::string>{"Customer 1", "Customer 2", "Customer 3", "Customer 4", "Customer 5"}));
  // Entry k starts at y = 2.8 + 1.3k inches. For example, the fifth entry (k = 4) starts at 8.0
  // inches, Px = 60 + 2400 = 2460, with its keywords 0.8 inches lower.
  for (int k = 0; k < 5; ++k) {
    const double y = 2.8 + 1.3 * k;
    const std::string n = std::to_string(k + 1);
    ExpectPlaced(1, "Customer " + n, Box(0.6, y, 2.3, y + 0.2), false);
    for (const auto& [text, box] : {std::pair{"3/" + n + "/2024", Box(0.6, y + 0.2, 1.7, y + 0.4)},
                                    std::pair{"1.0" + n, Box(0.6, y + 0.4, 2.2, y + 0.6)},
                                    std::pair{"4/" + n + "/2024", Box(5.7, y + 0.2, 6.9, y + 0.4)},
                                    std::pair{"KEY" + n, Box(0.6, y + 0.8, 8.4, y + 1.0)}}) {
      ExpectPlaced(1, text, box, false);
    }
  }
  // Area and severity share this column, two texts for each of the five incidents on the first
  // sheet.
  EXPECT_EQ(Column(1, 2.4, 5, 2.8).size(), 10u) << "area and severity of five";
  // Incident 6 starts the second sheet at the first entry's position, 2.8 inches.
  EXPECT_EQ(Column(2, 0.6, 2.3, 2.8), std::vector<std::string>{"Customer 6"});
  ExpectPlaced(2, "Customer 6", Box(0.6, 2.8, 2.3, 3.0), false);
  // The listing began with incident 3 current and all six rows, and it leaves them so.
  ExpectTableAsItWas(3, 6);
}

// Each case runs through the report dialog. Its order index selects OrderChoices' caption, and the
// listed names are read from the Reported By column.
TEST_F(IncidentCommandsTest, TheListingsOrderAndRangeComeFromTheReportDialog) {
  const struct {
    const char* name;
    int order;
    const char* from;
    const char* to;
    std::vector<std::string> listed;
  } cases[] = {
      {"dates from and to", 1, "3/2/2024", "3/4/2024", {"Customer 2", "Customer 3", "Customer 4"}},
      {"only a From value lists all", 0, "Customer 2", "", {"Customer 1", "Customer 2", "Customer 3", "Customer 4"}},
      {"texts from and to", 0, "Customer 2", "Customer 3", {"Customer 2", "Customer 3"}},
      {"an empty range still prints its head", 6, "1/1/2020", "1/2/2020", {}},
  };
  // Recorded calls and delivered jobs are cleared before each case, so Column and Sheets see only
  // that case's job.
  StartOn(DatedRows(4));
  GoTo(2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    printer.canvas.Calls.clear();
    printer.Delivered.clear();
    PrintListing(c.order, c.from, c.to);
    ASSERT_EQ(printer.Delivered.size(), 1u);
    EXPECT_EQ(printer.Delivered[0].Sheets, 1);
    EXPECT_EQ(Column(1, 0.6, 2.3, 2.8), c.listed);
    // The head shows the chosen order's caption and the From text as typed, and the window keeps
    // the From text for the listing.
    EXPECT_TRUE(Find(1, std::string("Ordered By: ") + OrderChoices[static_cast<std::size_t>(c.order)].Caption));
    EXPECT_TRUE(Find(1, std::string("From: ") + c.from));
    EXPECT_EQ(main->Listing().FromText, c.from);
    EXPECT_EQ(main->PrintMode(), ListingMode);
    ExpectTableAsItWas(2, 4);
  }
}

// The failure comes at the first new sheet. The box shows the printer's message with a full stop
// added, nothing is delivered and the job counts as aborted once.
TEST_F(IncidentCommandsTest, AFailingPrinterEndsTheListingWithTheEarlierIncidentCurrent) {
  StartOn(DatedRows(6));
  GoTo(4);
  printer.FailNextSheet = "The printer is out of paper";
  PrintListing(3, "", "", [&] { ui.ExpectMessage(TMsgDlgType::mtError, "The printer is out of paper.", kOk, mrOk); });
  EXPECT_TRUE(printer.Delivered.empty());
  EXPECT_EQ(printer.Aborted, 1);
  ExpectTableAsItWas(4, 6);
  // The report printer takes the next job.
  ui.ExpectPrint(true);
  Click(main->PrintButton);
  EXPECT_EQ(printer.Delivered.size(), 1u);
}

// Incident 2's description grows by 60 lines, which pushes the memos onto a second sheet. Incident
// 1's memos fit on one sheet.
TEST_F(IncidentCommandsTest, TheReportPlacesTheCurrentIncidentAndBreaksPagesForLongMemos) {
  TIncidentRow longOne = Dated(2);
  for (int i = 1; i <= 60; ++i) longOne.Description += "\nline " + std::to_string(i);
  longOne.InternalNotes = "Desk note";
  StartOn({Dated(1), longOne});
  const struct {
    std::int32_t incident;
    int sheets;
  } cases[] = {{1, 1}, {2, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.incident);
    GoTo(c.incident);
    printer.canvas.Calls.clear();
    printer.Delivered.clear();
    ui.ExpectPrint(true);
    // The report is reached from both the menu item and the speed button, one per case.
    if (c.incident == 1) {
      Click(main->CurrentIncidentItem);
    } else {
      Click(main->PrintButton);
    }
    ASSERT_EQ(printer.Delivered.size(), 1u);
    EXPECT_EQ(printer.Delivered[0].Title, ReportJobTitle);
    EXPECT_EQ(printer.Delivered[0].Sheets, c.sheets);
    EXPECT_EQ(main->PrintMode(), ReportMode);
    const std::string n = std::to_string(c.incident);
    ExpectPlaced(1, "Incident Report", Box(0.4, 0.2, 5.1, 0.5), false);
    ExpectPlaced(1, kPrintedOn, Box(5, 0.3, 7.6, 0.6), true);
    ExpectPlaced(1, "Page: 1", Box(5, 0.5, 7.6, 0.8), true);
    // The report's head has a single band rectangle, 1.0 inch high.
    EXPECT_EQ(Rectangles(1), std::vector<TRect>{Box(0, 0, 8.5, 1.0)});
    for (const TPrintedText& label : ReportLabels) {
      ExpectPlaced(1, label.Text, Box(label.Left, label.Top, label.Right, label.Bottom),
                   label.Align == TPrintAlign::Right);
    }
    for (const auto& [text, box] :
         {std::pair{"Customer " + n, Box(2.4, 1.3, 4.1, 1.5)}, std::pair{"3/" + n + "/2024", Box(2.4, 1.5, 3.5, 1.7)},
          std::pair{"1.0" + n, Box(2.4, 1.7, 4.1, 1.9)}, std::pair{std::string("Performance"), Box(1.0, 2.1, 3.6, 2.3)},
          std::pair{std::string("Needs Improvement"), Box(1.0, 2.3, 3.6, 2.5)},
          std::pair{std::string("Investigating"), Box(5.7, 1.3, 7.8, 1.5)},
          std::pair{"4/" + n + "/2024", Box(5.7, 1.5, 6.9, 1.7)},
          std::pair{std::string("2.0"), Box(5.7, 1.7, 7.8, 1.9)}, std::pair{"KEY" + n, Box(0.4, 2.8, 8.2, 3.0)}}) {
      ExpectPlaced(1, text, box, false);
    }
    // The memos below, inside margins of 0.64 inch, the first heading on the keywords' bottom line.
    const std::vector<RecordedCall> out = printer.canvas.CallsOf("TextOut");
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0].Text, "Description of Problem");
    EXPECT_EQ(out[0].Args[0], static_cast<int>(std::lround(0.64 * kDpi)));
    EXPECT_EQ(out[0].Args[1], Px(3.0));
    std::vector<std::string> lines;
    for (int sheet = 1; sheet <= c.sheets; ++sheet) {
      for (const std::string& line : LinesOut(sheet)) lines.push_back(line);
    }
    EXPECT_EQ(lines[1], "Line one");
    EXPECT_EQ(lines[2], "line two");
    if (c.incident == 2) {
      EXPECT_EQ(lines[62], "line 60");
      EXPECT_EQ(LinesOut(2).back(), "Desk note") << "the notes end on the second sheet";
      // Only the first sheet carries the head, so no "Page: 2" text is drawn on the continued
      // sheet.
      EXPECT_FALSE(Find(2, "Page: 2")) << "a continued page has no head";
    } else {
      // For incident 1 nothing follows the Notes heading.
      EXPECT_EQ(lines.back(), "Notes");
    }
    EXPECT_EQ(Current(), c.incident);
  }
}

// The printer choice is global. TRestoreChoice puts the saved choice back when the test's scope
// ends, even when an ASSERT returns early.
TEST_F(IncidentCommandsTest, ThePrintDialogsChoiceIsWhatPrints) {
  StartOn(DatedRows(6));
  const classlib::TPrinterChoice before = classlib::PrinterChoice();
  struct TRestoreChoice {
    classlib::TPrinterChoice choice;
    ~TRestoreChoice() { classlib::PrinterChoice() = choice; }
  } restoreChoice{before};
  // A Qt printer device built on the global choice, so whatever the print dialog chooses is what
  // this device prints to.
  rw::QtPrinterDevice qtPrinter(classlib::PrinterChoice());
  main->ReportPrinter = std::make_unique<rw::ProgramReportPrinter>(main, qtPrinter);
  const std::string documents = dir.PathOf("documents");
  fs::create_directories(documents);
  // Printing to the printer writes into the documents directory, so it is moved to a temporary
  // one. It is restored after the three commands, before the checks that could return early.
  const char* oldDocuments = std::getenv("XDG_DOCUMENTS_DIR");
  const std::string savedDocuments = oldDocuments ? oldDocuments : "";
  setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);

  // Cancelled: nothing.
  ui.ExpectPrint(false);
  Click(main->PrintButton);
  // The printer, which has no queue here: a new PDF among the documents, and the user told where.
  ui.ExpectPrint(classlib::PrinterQueue(""));
  ui.ExpectMessage(classlib::TMsgDlgType::mtInformation,
                   "The report was written to " + documents + "/KAVRIN Customer Support System Incident Report.pdf",
                   {classlib::TMsgDlgBtn::mbOK}, classlib::mrOk);
  Click(main->PrintButton);
  // A file.
  const std::string file = dir.PathOf("listing.pdf");
  // The report dialog is started with its defaults, order 0 and an empty range, so all six
  // incidents go to the chosen file.
  ui.ExpectModal(ReportDlgCaption, [&](TForm&) { Press(main->ReportDlg->StartButton); });
  ui.ExpectPrint(classlib::PrintFile(file));
  Click(main->ListingItem);
  if (oldDocuments) {
    setenv("XDG_DOCUMENTS_DIR", savedDocuments.c_str(), 1);
  } else {
    unsetenv("XDG_DOCUMENTS_DIR");
  }

  // The listing went to its own path outside the documents directory, so exactly one PDF there
  // means the cancelled print added nothing.
  std::vector<std::string> pdfs;
  for (const auto& entry : fs::directory_iterator(documents)) pdfs.push_back(entry.path().string());
  ASSERT_EQ(pdfs.size(), 1u) << "the report, and only it";
  EXPECT_NE(RunTool("pdftotext", {QString::fromStdString(pdfs[0]), "-"}).find("Incident Report"), std::string::npos);
  ASSERT_TRUE(fs::exists(file));
  const std::string info = RunTool("pdfinfo", {QString::fromStdString(file)});
  // Six incidents at five per sheet make two pages. 612 x 792 points is 8.5 x 11 inches at 72
  // points per inch, Letter.
  EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
  EXPECT_NE(info.find("612 x 792 pts"), std::string::npos) << info;
  // -layout keeps each printed line's texts together, so the head texts and entry values are
  // searched as whole phrases.
  const std::string text = RunTool("pdftotext", {"-layout", QString::fromStdString(file), "-"});
  for (const std::string expected :
       {"Incident Listing", "Ordered By: Reported By", "Printed On: 3/4/2024 9:30:00 AM", "Page: 1", "Page: 2",
        "Reported By", "Fix Release", "Customer 1", "Customer 6", "3/5/2024", "KEY4", "Performance"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << " not in\n" << text;
  }
#ifdef KAVRIN_SCREENSHOT_DIR
  fs::create_directories(KAVRIN_SCREENSHOT_DIR);
  const std::string png = std::string(KAVRIN_SCREENSHOT_DIR) + "/pelmar_printed_listing";
  RunTool("pdftoppm", {"-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile", QString::fromStdString(file),
                       QString::fromStdString(png)});
  EXPECT_TRUE(fs::exists(png + ".png")) << png;
#endif
}

// --- search -------------------------------------------------------------------------------------------

TEST_F(IncidentCommandsTest, SearchFindsTheValueInTheChosenFieldOrSaysItIsNotThere) {
  // Even incidents get the network area and odd ones the installation area, so "net" matches
  // incidents 2 and 4 only.
  std::vector<TIncidentRow> rows = DatedRows(4);
  for (TIncidentRow& r : rows) r.Area = r.Num % 2 == 0 ? "Network / Multi-User" : "Installation";
  StartOn(rows);
  const struct {
    const char* name;
    std::int32_t from;
    int field;
    const char* value;
    bool first;
    // The incident the search should land on. With 0 the search is expected to fail, leaving
    // incident 4, the last, current.
    std::int32_t found;  // 0: not found, the last incident current
  } cases[] = {
      {"Area, lower case, from the first", 4, 3, "net", true, 2},
      {"Next continues after the current", 2, 3, "net", false, 4},
      {"Next past the last match", 4, 3, "net", false, 0},
      {"Keywords", 1, 5, "key3", true, 3},
      {"a date as it shows", 1, 1, "3/4/2024", true, 4},
      {"Resolved On", 1, 7, "4/2/2024", true, 2},
      {"nowhere", 2, 0, "Nobody", true, 0},
  };
  // A failed search leaves the last incident current wherever it started. The "nowhere" case
  // starts at 2 and ends at 4.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GoTo(c.from);
    ui.ExpectModal(SearchDlgCaption, [&](TForm&) {
      main->SearchDlg->SearchFieldComboBox->SetItemIndex(c.field);
      main->SearchDlg->SearchTextEdit->SetText(c.value);
      Press(c.first ? main->SearchDlg->FirstButton : main->SearchDlg->NextButton);
    });
    // The not-found box is registered before the click, so it is expected after the search dialog
    // closes.
    if (!c.found) ui.ExpectMessage(TMsgDlgType::mtInformation, SearchNotFoundText, kOk, mrOk);
    Click(main->SearchButton);
    EXPECT_EQ(Current(), c.found ? c.found : 4);
    // The dialog records whether First or Next was pressed, and it keeps that until the next
    // search.
    EXPECT_EQ(main->SearchDlg->SearchFromFirst, c.first);
    EXPECT_FALSE(Table().ControlsDisabled());
  }
}

// The search offers nine fields with Keywords at index 5. The report's order offers eight and
// never Keywords.
TEST_F(IncidentCommandsTest, BothDialogsRefuseTextsThatAreNoDatesForDateFields) {
  StartOn(DatedRows(2));
  TSearchDlg& search = *main->SearchDlg;
  TReportDlg& report = *main->ReportDlg;
  EXPECT_EQ(search.SearchFieldComboBox->Items().Count(), 9);
  EXPECT_EQ(search.SearchFieldComboBox->Items().Strings(5), "Keywords");
  ASSERT_EQ(report.OrderFieldComboBox->Items().Count(), 8);
  for (int i = 0; i < 8; ++i) EXPECT_NE(report.OrderFieldComboBox->Items().Strings(i), "Keywords");

  ui.ExpectModal(SearchDlgCaption, [&](TForm&) {
    EXPECT_EQ(search.SearchFieldComboBox->ItemIndex(), 0) << "the first field when none was chosen";
    EXPECT_EQ(search.ActiveControl(), search.SearchFieldComboBox);
    // Fields 1 and 7 are date fields. A text that is not a date is refused with an error box and
    // the dialog stays open (mrNone), so a valid date can still be entered and searched in the
    // same visit.
    for (int field : {1, 7}) {
      search.SearchFieldComboBox->SetItemIndex(field);
      search.SearchTextEdit->SetText("March 2");
      ui.ExpectMessage(TMsgDlgType::mtError, SearchDateInvalidText, kOk, mrOk);
      Press(search.NextButton);
      EXPECT_EQ(search.ModalResult(), mrNone) << "the dialog stays";
    }
    search.SearchTextEdit->SetText("4/2/2024");
    Press(search.FirstButton);
  });
  Click(main->SearchItem);
  EXPECT_EQ(Current(), 2);

  ui.ExpectModal(ReportDlgCaption, [&](TForm&) {
    EXPECT_EQ(report.OrderFieldComboBox->ItemIndex(), 0);
    // Under a date order both ends of the range must be dates. An empty or invalid From is named
    // first, then an invalid or empty To.
    report.OrderFieldComboBox->SetItemIndex(6);  // Resolved On
    const struct {
      const char* from;
      const char* to;
      const char* message;
    } refusals[] = {{"", "4/2/2024", ReportFromDateInvalidText},
                    {"someday", "4/2/2024", ReportFromDateInvalidText},
                    {"4/1/2024", "", ReportToDateInvalidText},
                    {"4/1/2024", "13/45/2024", ReportToDateInvalidText}};
    for (const auto& r : refusals) {
      report.FromTextEdit->SetText(r.from);
      report.ToTextEdit->SetText(r.to);
      ui.ExpectMessage(TMsgDlgType::mtError, r.message, kOk, mrOk);
      Press(report.StartButton);
      EXPECT_EQ(report.ModalResult(), mrNone);
    }
    // A text order takes any texts; Cancel prints nothing.
    report.OrderFieldComboBox->SetItemIndex(0);
    Press(report.CancelButton);
  });
  Click(main->ListingItem);
  EXPECT_TRUE(printer.Delivered.empty());
}

// --- import -------------------------------------------------------------------------------------------

std::vector<TIncidentRow> Given(int count) {
  std::vector<TIncidentRow> rows;
  for (int n = 1; n <= count; ++n) {
    TIncidentRow r = Dated(n);
    r.ReportedBy = "Answered " + std::to_string(n);
    r.InternalNotes = "The desk's answer\r\nto " + std::to_string(n);
    r.Resolution = "Fixed Problem";
    r.Submitted = true;
    rows.push_back(r);
  }
  return rows;
}

// LocalRows reads the window's table back, and Import drives the command's boxes.
class ImportTest : public IncidentCommandsTest {
 protected:
  // The main window's incidents, by number.
  std::vector<TIncidentRow> LocalRows() {
    // The EXPECT records a closed table as a failure, and the early return then yields no rows, so
    // the following comparison fails instead of reading a closed table. Walking the table leaves
    // it at its end.
    EXPECT_TRUE(Table().Active());
    std::vector<TIncidentRow> rows;
    if (!Table().Active()) return rows;
    const auto text = [&](const char* name) { return Table().FieldByName(name)->AsString(); };
    for (Table().First(); !Table().Eof(); Table().Next()) {
      TIncidentRow r;
      r.Num = Table().FieldByName("IncidentNum")->AsInteger();
      for (auto [field, name] : {std::pair{&r.ReportedBy, "ReportedBy"},
                                 {&r.ReportedOn, "ReportedOn"},
                                 {&r.ReportRelease, "ReportRelease"},
                                 {&r.Area, "Area"},
                                 {&r.Severity, "Severity"},
                                 {&r.Keywords, "Keywords"},
                                 {&r.Description, "Description"},
                                 {&r.InternalNotes, "InternalNotes"},
                                 {&r.Resolution, "Resolution"},
                                 {&r.ResolvedOn, "ResolvedOn"},
                                 {&r.FixRelease, "FixRelease"}}) {
        *field = text(name);
      }
      // A null Submitted field reads as false.
      r.Submitted = !Table().FieldByName("Submitted")->IsNull() && Table().FieldByName("Submitted")->AsBoolean();
      rows.push_back(r);
    }
    // The table runs in ReportedOn order, so the rows are sorted by number to compare with the
    // given lists.
    std::sort(rows.begin(), rows.end(), [](const TIncidentRow& a, const TIncidentRow& b) { return a.Num < b.Num; });
    return rows;
  }
  // The command as the user gives it, answering Yes and choosing path.
  void Import(const std::string& path, const std::string& error = {}) {
    ui.ExpectMessage(TMsgDlgType::mtWarning, ImportQuestion, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, mrYes);
    ui.ExpectOpen(ImportDialogTitle, {path});
    if (!error.empty()) ui.ExpectMessage(TMsgDlgType::mtError, error, kOk, mrOk);
    Click(main->ImportButton);
  }
};

// Each case imports into the same ten local rows. A successful case is undone by importing the
// local rows back, so the next case starts from before.
TEST_F(ImportTest, TheLocalTableEndsCompleteOrUnchangedAndTheUserIsTold) {
  std::vector<TIncidentRow> local;
  for (int n = 1; n <= 10; ++n) local.push_back(Dated(n));
  // Incident 5 is submitted, yet a successful import still erases it with every other local
  // incident.
  local[4].Submitted = true;  // erased too: the user agreed to lose every local incident
  // The given table gets a Reporter field in place of the usual fields, so the import fails and
  // names the destination field Reporter is not found in.
  const auto otherNames = [](dataset::TTable& t) {
    t.FieldDefs().Clear();
    t.IndexDefs().Clear();
    t.FieldDefs().Add("IncidentNum", classlib::TFieldType::ftInteger);
    t.FieldDefs().Add("Reporter", classlib::TFieldType::ftString, 40);
    t.IndexDefs().Add("", "IncidentNum", classlib::ixPrimary);
  };
  // The given table is keyed on ReportedBy, so it can hold two records numbered 2. The local
  // table's number index then refuses the fourth record copied, and the whole import is undone.
  const auto byReporter = [](dataset::TTable& t) {
    t.IndexDefs().Clear();
    t.IndexDefs().Add("", "ReportedBy", classlib::ixPrimary);
  };
  std::vector<TIncidentRow> repeated = Given(5);
  repeated[3].Num = 2;  // the fourth record repeats a number
  const struct {
    const char* name;
    std::vector<TIncidentRow> given;
    std::function<void(dataset::TTable&)> redefine;
    bool imported;
    std::function<std::string(const std::string& path)> error;
  } cases[] = {
      {"3 into 10", Given(3), nullptr, true, nullptr},
      {"an empty table", {}, nullptr, true, nullptr},
      {"other field names", Given(2), otherNames, false,
       [](const std::string& path) { return ImportFailedText(path, MissingDestinationFieldText("Reporter")); }},
      {"a failure at the fourth record", repeated, byReporter, false,
       [this](const std::string& path) {
         return ImportFailedText(
             path, "KAVRIN Engine Error # 9729 Duplicate key found in data file " + data + "/INCIDENT.IDX");
       }},
  };
  // Ten local incidents, read back once as the state every failed case must return to.
  MakeIncidentTable(data, local);
  ASSERT_TRUE(Start()) << main->StartError();
  const std::vector<TIncidentRow> before = LocalRows();
  ASSERT_EQ(before.size(), 10u);
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own directory, given0 to given3.
    const std::string given = dir.PathOf("given" + std::to_string(n++));
    fs::create_directories(given);
    MakeTableLike(given, "ANSWERS.DAT", c.given, c.redefine);
    const std::string path = given + "/ANSWERS.DAT";
    Import(path, c.error ? c.error(path) : std::string());
    // A successful import leaves exactly the given rows; a failed one leaves the local rows as
    // they were.
    EXPECT_EQ(LocalRows(), c.imported ? c.given : before);
    // After every outcome the table is exclusive again, back on the ReportedOn index, the progress
    // box is hidden with the path in its label, and the given table is closed.
    EXPECT_TRUE(Table().Exclusive());
    EXPECT_EQ(Table().IndexName(), "ReportedOn");
    EXPECT_EQ(main->ProgressDlg->ProgressLabel->Caption(), ImportProgressText(path));
    EXPECT_FALSE(main->ProgressDlg->Visible());
    EXPECT_FALSE(main->Import().ImportTable().Active()) << "the given table is let go";
    if (c.imported) {
      const int records = static_cast<int>(c.given.size());
      // The record count stops at the last record copied. An empty given table copies none, so the
      // count stays at 10 from deleting the ten local rows.
      EXPECT_EQ(main->ProgressDlg->RecordLabel->Caption(), std::to_string(records ? records : 10))
          << "the count ends on the last record copied, or the last deleted";
      // Put back for the next case.
      ui.ExpectMessage(TMsgDlgType::mtWarning, ImportQuestion, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, mrYes);
      // n has already been incremented, so this back directory never meets an earlier case's.
      const std::string back = dir.PathOf("back" + std::to_string(n));
      fs::create_directories(back);
      MakeTableLike(back, "BACK.DAT", local, nullptr);
      ui.ExpectOpen(ImportDialogTitle, {back + "/BACK.DAT"});
      Click(main->ImportButton);
      ASSERT_EQ(LocalRows(), before);
    }
  }
  // The table's own guards are back after the imports.
  GoTo(5);
  Guarded(main, [&] { Table().Delete(); });
  EXPECT_EQ(Table().RecordCount(), 10) << "a submitted incident is still never deleted";
  // Incident 1 is not submitted, so the delete question appears, and the No answer keeps it.
  GoTo(1);
  ui.ExpectMessage(TMsgDlgType::mtConfirmation, DeleteIncidentQuestion, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, mrNo);
  Guarded(main, [&] { Table().Delete(); });
  EXPECT_EQ(Table().RecordCount(), 10);
}

TEST_F(ImportTest, NothingChangesWhenTheUserDeclinesOrChoosesNoOtherIncidentTable) {
  MakeIncidentTable(data, DatedRows(3));
  ASSERT_TRUE(Start()) << main->StartError();
  const std::vector<TIncidentRow> before = LocalRows();
  GoTo(2);

  // Declining the question and choosing no file in the open dialog both end the command with the
  // table never closed, so incident 2 stays current.
  ui.ExpectMessage(TMsgDlgType::mtWarning, ImportQuestion, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, mrNo);
  Click(main->ImportItem);
  ui.ExpectMessage(TMsgDlgType::mtWarning, ImportQuestion, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, mrYes);
  ui.ExpectOpen(ImportDialogTitle, {});
  Click(main->ImportItem);
  EXPECT_EQ(Current(), 2) << "the table was never closed";

  // The incident table itself, by its name, in another case, and through a link.
  fs::create_symlink(IncidentTablePath(data), dir.PathOf("LINK.DAT"));
  for (const std::string& self : {IncidentTablePath(data), data + "/incident.dat", dir.PathOf("LINK.DAT")}) {
    SCOPED_TRACE(self);
    Import(self, ImportOwnTableText);
    EXPECT_EQ(Current(), 2);
  }

  // A file that is no table: the dataset layer's refusal, and the incident table opens again unchanged.
  const std::string junk = dir.PathOf("JUNK.DAT");
  std::ofstream(junk) << "not a table at all";
  std::string refusal;
  try {
    dataset::TTable probe;
    probe.SetDatabaseName(dir.Path());
    probe.SetTableName("JUNK.DAT");
    probe.Open();
  } catch (const std::exception& e) {
    refusal = e.what();
  }
  ASSERT_FALSE(refusal.empty());
  Import(junk, ImportFailedText(junk, refusal));
  EXPECT_EQ(LocalRows(), before);
  EXPECT_TRUE(Table().Active());
}

// A table that another process holds is refused with the engine's reason inside the sentence that the
// local incidents stayed, and the holder's table is untouched.
TEST_F(ImportTest, ATableAnotherProcessHoldsIsRefusedAndNothingChanges) {
  MakeIncidentTable(data, DatedRows(3));
  ASSERT_TRUE(Start()) << main->StartError();
  const std::vector<TIncidentRow> before = LocalRows();
  const std::string given = dir.PathOf("given");
  fs::create_directories(given);
  MakeTableLike(given, "ANSWERS.DAT", Given(2), nullptr);
  const std::string path = given + "/ANSWERS.DAT";
  // The given table's bytes before any attempt, compared at the end to show the held file was not
  // written.
  const std::string bytes = FileBytes(path);
  // One holder per share mode; each holder lives for one pass only.
  for (auto share : {kavrin::testing::HolderShare::Shared, kavrin::testing::HolderShare::Exclusive}) {
    kavrin::testing::HolderProcess holder(path, kavrin::testing::HolderAccess::ReadWrite, share);
    ASSERT_TRUE(holder.Ready());
    std::string reason;
    // A direct exclusive open gives the engine's reason for the held file. The import's error must
    // quote that reason inside ImportFailedText.
    try {
      dataset::TTable probe;
      probe.SetExclusive(true);
      probe.SetDatabaseName(given);
      probe.SetTableName("ANSWERS.DAT");
      probe.Open();
    } catch (const std::exception& e) {
      reason = e.what();
    }
    ASSERT_NE(reason.find("11013"), std::string::npos) << reason;
    Import(path, ImportFailedText(path, reason));
    EXPECT_EQ(LocalRows(), before);
    EXPECT_TRUE(Table().Active());
  }
  // == compares the whole contents, so any write during the refused imports fails the test.
  EXPECT_TRUE(FileBytes(path) == bytes) << "the held table was written";
}

}  // namespace
}  // namespace kavrin::support::testing
