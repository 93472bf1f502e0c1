/*
 * Prints two jobs on the report printer: a listing of incidents in a chosen order and range, and a
 * report of the current incident with its memos. TPages holds the report printer and gives the
 * page setup, fonts, boxed texts and grey head band. RunJob begins the report, lets a drawing
 * function fill it, and ends it, aborting on any exception. During a listing, TListingPosition
 * records the current incident number and disables the table's controls. It later clears the range
 * and index and goes back to that incident. The coordinate tables fix where each caption, label
 * and field value is placed, in inches.
 */
#include "apps/support/incident_print.h"

#include <optional>

#include "classlib/data/field.h"
#include "components/rpt_works.h"
#include "dataset/table.h"
#include "runtime/conversions.h"
#include "runtime/date_time.h"

namespace kavrin::support {

namespace {

namespace rw = components::rptworks;

// The head band's fill; the brush goes back to clear right after the band is drawn.
constexpr rw::TColor kBandGrey = rw::RGB(245, 245, 245);
constexpr double kMargin = 0.2;
constexpr TPrintAlign L = TPrintAlign::Left;
constexpr TPrintAlign R = TPrintAlign::Right;

// The report printer takes float measures; the layout tables hold doubles.
float F(double inches) { return static_cast<float>(inches); }

class TPages {
 public:
  explicit TPages(rw::TReportWorks& report) : r_(report) {}

  // Page settings are given before BeginReport; the pen and brush are set after it.
  void Begin(const char* title) {
    r_.Destination = rw::TDestination::dPrinter;
    r_.Title = title;
    r_.SetOrientation(rw::TPrinterOrientation::poPortrait);
    r_.SetUnits(rw::TUnits::uInch);
    r_.SetTopMargin(F(kMargin));
    r_.SetBottomMargin(F(kMargin));
    r_.SetLeftMargin(F(kMargin));
    r_.SetRightMargin(F(kMargin));
    r_.PageBorder = true;
    // A listing runs to as many pages as its incidents need.
    r_.PrintPageFirst = 1;
    // The largest 32-bit int, so no page past the first is left out.
    r_.PrintPageLast = 0x7fffffff;
    r_.BeginReport();
    r_.SetPen(rw::clBlack, 1, rw::TPenStyle::psSolid, rw::TPenMode::pmCopy);
    r_.SetBrush(rw::clWhite, rw::TBrushStyle::bsClear);
  }

  // Only size and style vary; the face and the black colour are fixed for every text.
  void Font(int size, rw::TFontStyles style) { r_.SetReportFont({IncidentReportFont, size, style, rw::clBlack}); }

  void Text(const std::string& text, TPrintAlign align, double left, double top, double right, double bottom) {
    // Any alignment other than Right prints left-aligned.
    if (align == TPrintAlign::Right) {
      r_.PrintRight(text, F(left), F(top), F(right), F(bottom));
    } else {
      r_.PrintLeft(text, F(left), F(top), F(right), F(bottom));
    }
  }
  void Text(const TPrintedText& t) { Text(t.Text, t.Align, t.Left, t.Top, t.Right, t.Bottom); }
  // y moves only the top and bottom, so a listing entry's boxes follow its top, while the report
  // passes 0 and places them as given; the text is the field's display text on the current record.
  void Value(dataset::TTable& table, const TPrintedValue& v, double y = 0) {
    Text(table.FieldByName(v.FieldName)->DisplayText(), L, v.Left, y + v.Top, v.Right, y + v.Bottom);
  }

  // The grey band with the title, the time of the job and the page number.
  void Band(double bottom, const char* title) {
    // The band is a solid box from the page's left edge to 8.5 inches across, after which the
    // brush goes back to clear so the following texts get no fill.
    r_.HomeCursor();
    Font(14, rw::fsBold);
    r_.SetBrush(kBandGrey, rw::TBrushStyle::bsSolid);
    r_.DrawBox(0, 0, F(8.5), F(bottom));
    r_.SetBrush(rw::clWhite, rw::TBrushStyle::bsClear);
    Text(title, L, 0.4, 0.2, 5.1, 0.5);
  }
  void TimeAndPage(const std::string& printedOn) {
    Text(PrintedOnText(printedOn), R, 5, 0.3, 7.6, 0.6);
    // PageNum is read at each call, so each page of a listing shows its own number.
    Text(PageText(r_.PageNum()), R, 5, 0.5, 7.6, 0.8);
  }

  rw::TReportWorks& Report() { return r_; }

 private:
  rw::TReportWorks& r_;
};

// Runs one job; a failure, the printer's or the table's, leaves the report printer idle before it passes on.
template <typename Draw>
void RunJob(rw::TReportWorks& report, const char* title, Draw&& draw) {
  TPages pages(report);
  try {
    pages.Begin(title);
    draw(pages);
    report.EndReport();
  } catch (...) {
    report.AbortReport();
    throw;
  }
}

// The table's incident, order and controls while a listing moves through it: put back however the
// listing ends; a failure to put them back is reported unless an earlier failure is on its way.
class TListingPosition {
 public:
  explicit TListingPosition(dataset::TTable& table) : table_(table) {
    // An empty table has no incident to return to, so number_ stays empty and Restore skips the
    // key lookup.
    if (!table_.IsEmpty()) number_ = table_.FieldByName("IncidentNum")->AsInteger();
    table_.DisableControls();
  }
  ~TListingPosition() {
    // Only when Restore was not called or did not finish; its failure is swallowed here.
    if (done_) return;
    try {
      Restore();
    } catch (...) {
    }
  }
  TListingPosition(const TListingPosition&) = delete;
  TListingPosition& operator=(const TListingPosition&) = delete;

  void Restore() {
    // Set first, so a Restore that throws is not tried again by the destructor.
    done_ = true;
    struct TEnable {
      dataset::TTable& table;
      // Controls come back on even when a step below throws.
      ~TEnable() { table.EnableControls(); }
    } enable{table_};
    table_.CancelRange();
    // The empty index name selects the default index, on which the IncidentNum key is looked up
    // before ReportedOn order is set again.
    table_.SetIndexName("");
    if (number_) {
      table_.SetKey();
      table_.FieldByName("IncidentNum")->SetAsInteger(*number_);
      table_.GotoKey();
    }
    table_.SetIndexName("ReportedOn");
  }

 private:
  dataset::TTable& table_;
  std::optional<std::int32_t> number_;
  bool done_ = false;
};

void SetRangeValue(classlib::TField& field, const std::string& text, bool dates) {
  // For date orders the text is converted by StrToDate; any other key takes the text as it is.
  if (dates) {
    field.SetAsDateTime(runtime::StrToDate(text));
  } else {
    field.SetAsString(text);
  }
}

}  // namespace

// Placed on the page itself, inside the head's box from 1.3 to 2.6 inches.
const std::array<TPrintedText, 9> ListingColumnCaptions{{
    {"Reported By", L, 0.6, 1.5, 2.3, 1.7},
    {"Reported On", L, 0.6, 1.7, 1.7, 1.9},
    {"Report Release", L, 0.6, 1.9, 2.2, 2.1},
    {"Area", L, 2.4, 1.5, 5, 1.7},
    {"Severity", L, 2.4, 1.7, 5, 1.9},
    {"Keywords", L, 0.6, 2.2, 8.4, 2.4},
    {"Resolution", L, 5.7, 1.5, 7.8, 1.7},
    {"Resolved On", L, 5.7, 1.7, 6.9, 1.9},
    {"Fix Release", L, 5.7, 1.9, 7.8, 2.1},
}};

// Relative to an entry's top: three rows 0.2 inch apart, then the keywords at 0.8.
const std::array<TPrintedValue, 9> ListingEntryValues{{
    {"ReportedBy", 0.6, 0, 2.3, 0.2},
    {"ReportedOn", 0.6, 0.2, 1.7, 0.4},
    {"ReportRelease", 0.6, 0.4, 2.2, 0.6},
    {"Area", 2.4, 0, 5, 0.2},
    {"Severity", 2.4, 0.2, 5, 0.4},
    {"Resolution", 5.7, 0, 7.8, 0.2},
    {"ResolvedOn", 5.7, 0.2, 6.9, 0.4},
    {"FixRelease", 5.7, 0.4, 7.8, 0.6},
    {"Keywords", 0.6, 0.8, 8.4, 1.0},
}};

const std::array<TPrintedText, 9> ReportLabels{{
    {"Reported By", R, 1.2, 1.3, 2.3, 1.5},
    {"Reported On", R, 1.2, 1.5, 2.3, 1.7},
    {"Report Release", R, 1.2, 1.7, 2.3, 1.9},
    {"Area", R, 0.3, 2.1, 0.9, 2.3},
    {"Severity", R, 0.1, 2.3, 0.9, 2.5},
    {"Keywords", L, 0.4, 2.6, 1.1, 2.8},
    {"Resolution", R, 4.5, 1.3, 5.6, 1.5},
    {"Resolved On", R, 4.4, 1.5, 5.6, 1.7},
    {"Fix Release", R, 4.6, 1.7, 5.6, 1.9},
}};

const std::array<TPrintedValue, 9> ReportValues{{
    {"ReportedBy", 2.4, 1.3, 4.1, 1.5},
    {"ReportedOn", 2.4, 1.5, 3.5, 1.7},
    {"ReportRelease", 2.4, 1.7, 4.1, 1.9},
    {"Area", 1.0, 2.1, 3.6, 2.3},
    {"Severity", 1.0, 2.3, 3.6, 2.5},
    {"Resolution", 5.7, 1.3, 7.8, 1.5},
    {"ResolvedOn", 5.7, 1.5, 6.9, 1.7},
    {"FixRelease", 5.7, 1.7, 7.8, 1.9},
    {"Keywords", 0.4, 2.8, 8.2, 3.0},
}};

const TOrderChoice& OrderChoiceOf(const std::string& caption) {
  for (const TOrderChoice& choice : OrderChoices) {
    if (caption == choice.Caption) return choice;
  }
  // An unknown caption, an empty one included, falls back to "Reported By".
  return OrderChoices[0];
}

std::string PageText(int page) { return "Page: " + std::to_string(page); }
std::string PrintedOnText(const std::string& dateTime) { return "Printed On: " + dateTime; }
std::string PrintTimeText() { return runtime::DateTimeToStr(runtime::Now()); }

void PrintIncidentListing(rw::TReportWorks& report, dataset::TTable& table, const TListingSettings& settings,
                          const std::string& printedOn) {
  RunJob(report, ListingJobTitle, [&](TPages& pages) {
    // Built inside the job, so on a failure its destructor puts the table back before RunJob
    // aborts the report.
    TListingPosition position(table);
    const TOrderChoice& order = OrderChoiceOf(settings.OrderCaption);
    table.SetIndexName(order.IndexName);
    // A range is set only when both ends are given; with one end alone, the whole table is listed.
    if (!settings.FromText.empty() && !settings.ToText.empty()) {
      // The key field is looked up under the index's name, so each order's index name must also be
      // a field name.
      classlib::TField& key = *table.FieldByName(order.IndexName);
      table.SetRangeStart();
      SetRangeValue(key, settings.FromText, order.Dates);
      table.SetRangeEnd();
      SetRangeValue(key, settings.ToText, order.Dates);
      table.ApplyRange();
    }
    // Drawn again at the top of each page.
    const auto head = [&] {
      pages.Band(1.3, "Incident Listing");
      pages.Font(11, rw::fsBold);
      pages.Text("Ordered By: " + std::string(order.Caption), L, 0.4, 0.5, 3.8, 0.8);
      pages.Text("From: " + settings.FromText, L, 0.4, 0.7, 3.8, 1.0);
      pages.Text("To: " + settings.ToText, L, 0.4, 0.9, 3.8, 1.2);
      pages.TimeAndPage(printedOn);
      pages.Report().DrawBox(0, F(1.3), F(8.5), F(2.6));
      pages.Font(9, rw::fsBold);
      for (const TPrintedText& caption : ListingColumnCaptions) pages.Text(caption);
      pages.Font(9, 0);
    };
    table.First();
    // A listing without incidents still gets its page head rather than a blank sheet.
    bool first = true;
    // A do-while, so the first page and its head are printed even when there is no record.
    do {
      if (!first) pages.Report().NewPage();
      first = false;
      head();
      // Entries start at 2.8, 4.1, 5.4, 6.7 and 8.0; at 9.3, 9.3 + 1 is not below 10, so a page
      // holds five entries.
      for (double y = ListingFirstEntryTop; !table.Eof() && y + 1 < ListingEntryLimit; y += ListingEntryPitch) {
        for (const TPrintedValue& value : ListingEntryValues) pages.Value(table, value, y);
        table.Next();
      }
    } while (!table.Eof());
    // Called explicitly so a failure to put the table back reaches RunJob and aborts the report;
    // the destructor would swallow it.
    position.Restore();
  });
}

void PrintIncidentReport(rw::TReportWorks& report, dataset::TTable& table, const std::string& printedOn) {
  // Only the current record is printed; controls are disabled until after RunJob has ended or
  // aborted the job.
  table.DisableControls();
  struct TEnable {
    dataset::TTable& table;
    ~TEnable() { table.EnableControls(); }
  } enable{table};
  RunJob(report, ReportJobTitle, [&](TPages& pages) {
    pages.Band(1.0, "Incident Report");
    pages.Font(11, rw::fsBold);
    pages.TimeAndPage(printedOn);
    pages.Font(9, rw::fsBold);
    for (const TPrintedText& label : ReportLabels) pages.Text(label);
    pages.Font(9, 0);
    for (const TPrintedValue& value : ReportValues) pages.Value(table, value);
    rw::TReportWorks& r = pages.Report();
    // The narrower margins apply only to the memos of this job; the next Begin sets them back to
    // 0.2.
    r.SetLeftMargin(F(ReportMemoMargin));
    r.SetRightMargin(F(ReportMemoMargin));
    // The memos start from line ReportMemoLine, below the labels and values, with "Description"
    // first and "InternalNotes" after it.
    r.GotoLine(ReportMemoLine);
    pages.Font(9, rw::fsBold);
    r.PrintText("Description of Problem");
    pages.Font(9, 0);
    r.NewLine();
    r.PrintMemo(*table.FieldByName("Description"));
    r.NewLine();
    pages.Font(9, rw::fsBold);
    r.PrintText("Notes");
    pages.Font(9, 0);
    r.NewLine();
    r.PrintMemo(*table.FieldByName("InternalNotes"));
  });
}

}  // namespace kavrin::support
