/*
 * Prints a table's structure or its record listing through the main window's report printer, one
 * job per browse window. RunPrintCommand asks the options dialog for the output and the windows,
 * then calls PrintStructure or PrintListing for each one and gathers the files that jobs wrote
 * instead of printing. Each print function first checks for a printer, an idle report and an open
 * file. It then holds a TPrintJobScope for the busy state and, for a listing, a TListingPosition
 * for the record. Finally it hands a drawing lambda to RunJob, whose TReportPages::Begin must run
 * before any page function, since it sets the grid the heads draw on.
 */
#include "apps/utility/utility_reports.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "apps/utility/browse_form.h"
#include "apps/utility/main_form.h"
#include "apps/utility/print_button_options_dlg.h"
#include "apps/utility/report_layout.h"
#include "apps/utility/structure_pages.h"
#include "apps/utility/utility_routines.h"
#include "classlib/data/field.h"
#include "classlib/widgets/dialogs.h"
#include "classlib/widgets/screen.h"
#include "components/rpt_works.h"
#include "runtime/conversions.h"
#include "runtime/date_time.h"

namespace kavrin::utility {

namespace {

namespace rw = components::rptworks;
using rw::TBrushStyle;
using rw::TPenStyle;
using rw::TReportWorks;

constexpr rw::TColor kBandGrey = rw::RGB(245, 245, 245);

// Every inch coordinate passes through here, because the report component takes floats.
float F(double inches) { return static_cast<float>(inches); }

// Left justification breaks out of the switch, so it shares the Left result at the end with any
// value the switch does not name.
TReportAlign AlignOf(classlib::TAlignment alignment) {
  switch (alignment) {
    case classlib::TAlignment::taRightJustify: return TReportAlign::Right;
    case classlib::TAlignment::taCenter: return TReportAlign::Center;
    case classlib::TAlignment::taLeftJustify: break;
  }
  return TReportAlign::Left;
}

// The main window's state while a job runs: busy, the hourglass and the status text, put back however
// the job ends.
class TPrintJobScope {
 public:
  // The old busy flag is read before SetBusy(true), so the destructor puts back what was there
  // rather than clearing it. A job started while the form was already busy leaves it busy.
  TPrintJobScope(TMainForm& form, const char* status) : form_(form), wasBusy_(form.Busy()) {
    classlib::Screen().SetCursor(classlib::crHourGlass);
    form_.SetStatusText(status);
    form_.SetBusy(true);
  }
  // This runs while a failed job unwinds, so a throw from the form is swallowed rather than
  // escaping a destructor. The cursor reset sits outside the try, so it happens even when the form
  // calls fail.
  ~TPrintJobScope() {
    try {
      form_.SetBusy(wasBusy_);
      form_.SetStatusText("");
    } catch (...) {
      // The job's own outcome is what the user sees.
    }
    classlib::Screen().SetCursor(classlib::crDefault);
  }
  TPrintJobScope(const TPrintJobScope&) = delete;
  TPrintJobScope& operator=(const TPrintJobScope&) = delete;

 private:
  TMainForm& form_;
  bool wasBusy_;
};

// The table's record and its controls while a listing moves through it. Restore puts them back and
// reports its failure; a scope left by a failure puts back what it can and lets the first failure speak.
class TListingPosition {
 public:
  // The bookmark is taken before controls are disabled. They stay disabled until Restore's TEnable
  // runs.
  explicit TListingPosition(dataset::TKAVRINTable& table) : table_(table), bookmark_(table.GetBookmark()) {
    table_.DisableControls();
  }
  // This path is only taken when the job failed before the explicit Restore. Restore's own failure
  // is dropped here, so the job's exception is the one that propagates.
  ~TListingPosition() {
    if (!restored_) {
      try {
        Restore();
      } catch (...) {
      }
    }
  }
  // restored_ is set first, so a Restore that throws is not tried again by the destructor. The
  // bookmark is moved out, which leaves bookmark_ empty. TEnable is declared before the goto, so
  // EnableControls still runs when GotoBookmark or FreeBookmark throws.
  void Restore() {
    restored_ = true;
    classlib::TBookmark bookmark = std::move(bookmark_);
    struct TEnable {
      dataset::TKAVRINTable& table;
      ~TEnable() { table.EnableControls(); }
    } enable{table_};
    if (!bookmark.empty()) table_.GotoBookmark(bookmark);
    table_.FreeBookmark(bookmark);
  }
  TListingPosition(const TListingPosition&) = delete;
  TListingPosition& operator=(const TListingPosition&) = delete;

 private:
  dataset::TKAVRINTable& table_;
  classlib::TBookmark bookmark_;
  bool restored_ = false;
};

// The page functions of one job: the common head, the head of each kind of page and its rows.
class TReportPages {
 public:
  // The file name is appended to every head's title prefix. printedOn is the single job time shown
  // on every page.
  TReportPages(TReportWorks& report, std::string dataFileName, std::string printedOn)
      : r_(report), name_(std::move(dataFileName)), printedOn_(std::move(printedOn)) {}

  // Starts the job on the printer, in landscape on the whole sheet, one inch being one unit.
  void Begin(const std::string& title) {
    r_.Destination = rw::TDestination::dPrinter;
    r_.Title = title;
    r_.SetOrientation(rw::TPrinterOrientation::poLandscape);
    r_.SetUnits(rw::TUnits::uInch);
    r_.SetTopMargin(F(ReportMargin));
    r_.SetBottomMargin(F(ReportMargin));
    r_.SetLeftMargin(F(ReportMargin));
    r_.SetRightMargin(F(ReportMargin));
    r_.PageBorder = true;
    // A listing runs to as many pages as the table needs.
    r_.PrintPageFirst = 1;
    r_.PrintPageLast = std::numeric_limits<std::int32_t>::max();
    r_.BeginReport();
    Pen(TPenStyle::psSolid);
    ClearBrush();
    // The grid depends on the page height, which is read only after BeginReport. GridLines, Rule
    // and FrameAndNotes all use grid_, so every head needs Begin to have run first.
    grid_ = GridForPageHeight(r_.PageHeightInches());
  }

  double PageHeight() { return r_.PageHeightInches(); }

  // Every page after the first goes on a new sheet.
  void NextPage() {
    // The first call only counts, so page one is drawn where Begin left the report. Three calls
    // issue NewPage twice.
    if (pages_++ > 0) r_.NewPage();
  }

  void Font(int size, rw::TFontStyles style) { r_.SetReportFont({ReportFontName, size, style, rw::clBlack}); }
  void RegularFont() { Font(9, 0); }
  void LabelFont() { Font(9, rw::fsBold); }
  void Pen(TPenStyle style) { r_.SetPen(rw::clBlack, 2, style, rw::TPenMode::pmCopy); }
  void GreyBrush() { r_.SetBrush(kBandGrey, TBrushStyle::bsSolid); }
  void ClearBrush() { r_.SetBrush(rw::clWhite, TBrushStyle::bsClear); }

  void Box(const TReportBox& b) { r_.DrawBox(F(b.Left), F(b.Top), F(b.Right), F(b.Bottom)); }
  void Tick(double left, double top, double right, double bottom) {
    r_.DrawCheck(F(left), F(top), F(right), F(bottom));
  }
  void Tick(const TReportBox& b) { Tick(b.Left, b.Top, b.Right, b.Bottom); }
  void Text(std::string_view text, TReportAlign align, double left, double top, double right, double bottom) {
    switch (align) {
      case TReportAlign::Left: r_.PrintLeft(text, F(left), F(top), F(right), F(bottom)); break;
      case TReportAlign::Center: r_.PrintCenter(text, F(left), F(top), F(right), F(bottom)); break;
      case TReportAlign::Right: r_.PrintRight(text, F(left), F(top), F(right), F(bottom)); break;
    }
  }
  void Text(std::string_view text, TReportAlign align, const TReportBox& b) {
    Text(text, align, b.Left, b.Top, b.Right, b.Bottom);
  }
  void Text(const TReportText& t) { Text(t.Text, t.Align, t.Left, t.Top, t.Right, t.Bottom); }
  // Column rules run from the given top down to the grid's bottom, not to the page's.
  void Rule(double x, double top) { r_.DrawLine(F(x), F(top), F(x), F(grid_.Bottom)); }

  // The grey band with the system's name, the title, the page number and the job's time; the head's
  // labels follow in 9-point bold.
  void CommonHead(const char* titlePrefix) {
    Pen(TPenStyle::psSolid);
    Font(16, rw::fsBold | rw::fsItalic);
    GreyBrush();
    Box(TitleBand);
    Text(ReportSystemTitle, TReportAlign::Left, SystemTitleBox);
    Font(12, rw::fsBold);
    Text(titlePrefix + name_, TReportAlign::Left, ReportTitleBox);
    Font(10, rw::fsBold);
    Text(PageNumberText(r_.PageNum()), TReportAlign::Right, PageNumberBox);
    Text(PrintedOnText(printedOn_), TReportAlign::Right, PrintedOnBox);
    LabelFont();
  }

  void GridLines() {
    // One horizontal line per grid line, spanning the full report width.
    for (int k = 0; k < grid_.Lines; ++k) r_.DrawLine(0, F(GridLineY(k)), F(ReportWidth), F(GridLineY(k)));
  }

  void FrameAndNotes() {
    Box({0, 0, ReportWidth, grid_.Bottom});
    Text(NotesText(grid_));
  }

  void StructurePageHead() {
    CommonHead(StructureTitlePrefix);
    // CommonHead left the grey brush set, so with the pen cleared each label cell is filled grey
    // without an outline.
    Pen(TPenStyle::psClear);
    for (const TLabelCell& cell : StructureLabelCells) {
      Box(cell.Cell);
      Text(cell.Label);
    }
    Pen(TPenStyle::psSolid);
    ClearBrush();
    // The label dividers span only the table row, unlike the column rules below, which reach the
    // grid's bottom.
    for (double x : StructureLabelRules) r_.DrawLine(F(x), F(TableRowTop), F(x), F(TableRowBottom));
    GreyBrush();
    Pen(TPenStyle::psClear);
    Box(StructureHeadingBand);
    for (const TReportText& heading : StructureHeadings) Text(heading);
    Pen(TPenStyle::psSolid);
    ClearBrush();
    GridLines();
    for (double x : StructureColumnRules) Rule(x, StructureColumnRulesTop);
    FrameAndNotes();
    // Every head ends in the regular font, so the rows drawn after it are in 9-point regular, not
    // the head's bold.
    RegularFont();
  }

  // This is called on every structure page, so the table's description and ticks repeat on each of
  // them.
  void TableValues(const TStructurePages& structure) {
    Text(structure.Description, TReportAlign::Left, TableDescriptionBox);
    if (structure.Encrypted) Tick(EncryptedTick);
    if (structure.PrimaryDescending) Tick(PrimaryDescendingTick);
    if (structure.PrimaryCaseInsensitive) Tick(PrimaryCaseInsensitiveTick);
  }

  // Yes/no columns draw a tick only when the cell reads as true. A cell that is neither yes nor no
  // raises EConvertError, which ends the job through RunJob.
  void FieldRow(const TFieldRow& field, double y) {
    const auto cell = [&](TStructureRowColumn column, TFieldsColumn from) {
      const TRowColumn& c = StructureRowColumns[column];
      Text(field.Cells[from], c.Align, c.Left, y, c.Right, y + RowHeight);
    };
    const auto tick = [&](TStructureRowColumn column, TFieldsColumn from) {
      const TRowColumn& c = StructureRowColumns[column];
      if (YesNoToBool(field.Cells[from])) Tick(c.Left, y, c.Right, y + RowHeight);
    };
    cell(srNumber, fcRow);
    cell(srName, fcName);
    cell(srType, fcType);
    cell(srLength, fcLength);
    tick(srRequired, fcRequired);
    tick(srPrimaryIndex, fcPrimaryIndex);
    cell(srMinimum, fcMinimum);
    cell(srMaximum, fcMaximum);
    cell(srDefault, fcDefault);
    cell(srDescription, fcDescription);
  }

  // The pen and brush are put back to solid and clear, so any row drawn later is not filled grey.
  void TotalRow(int recordSize, double y) {
    GreyBrush();
    Pen(TPenStyle::psClear);
    Box(TotalRowBox(y));
    Text(std::to_string(recordSize), TReportAlign::Right, TotalRowText(y));
    Pen(TPenStyle::psSolid);
    ClearBrush();
  }

  void IndexPageHead() {
    CommonHead(IndexesTitlePrefix);
    GreyBrush();
    Pen(TPenStyle::psClear);
    Box(IndexHeadingBand);
    for (const TReportText& heading : IndexHeadings) Text(heading);
    Pen(TPenStyle::psSolid);
    ClearBrush();
    GridLines();
    for (double x : IndexColumnRules) Rule(x, IndexColumnRulesTop);
    FrameAndNotes();
    RegularFont();
  }

  // The name and the fields are drawn as text, and the three flags only as ticks. A flag cell that
  // is not yes/no text throws, as in FieldRow.
  void IndexRow(const TKeyRow& index, double y) {
    const auto& columns = IndexRowColumns;
    const auto tick = [&](TIndexRowColumn column, TKeysColumn from) {
      if (YesNoToBool(index.Cells[from])) Tick(columns[column].Left, y, columns[column].Right, y + RowHeight);
    };
    Text(index.Cells[kcName], columns[irName].Align, columns[irName].Left, y, columns[irName].Right, y + RowHeight);
    tick(irDescending, kcDescending);
    tick(irCaseInsensitive, kcCaseInsensitive);
    tick(irUnique, kcUnique);
    Text(index.Cells[kcFields], columns[irFields].Align, columns[irFields].Left, y, columns[irFields].Right,
         y + RowHeight);
  }

  // The grid and frame are drawn before the heading band. Each column's label and its rule come
  // from the same column, and column.Field indexes fields in the table's own field order.
  void ListingPageHead(const std::vector<TListingColumn>& columns, const std::vector<TListingField>& fields) {
    CommonHead(ListingTitlePrefix);
    ClearBrush();
    Pen(TPenStyle::psSolid);
    GridLines();
    FrameAndNotes();
    GreyBrush();
    Pen(TPenStyle::psClear);
    Box(ListingHeadingBand);
    for (const TListingColumn& column : columns) {
      Pen(TPenStyle::psClear);
      Text(fields[static_cast<std::size_t>(column.Field)].DisplayLabel, column.Align, column.Left, ListingLabelTop,
           column.Right, ListingLabelBottom);
      Pen(TPenStyle::psSolid);
      Rule(column.RuleX(), ListingColumnRulesTop);
    }
    Pen(TPenStyle::psSolid);
    ClearBrush();
    RegularFont();
  }

  // The width of "0" in inches in the head's and the rows' fonts, the wider of the two, so that one
  // column layout holds labels and values alike.
  double ZeroWidth() {
    LabelFont();
    const double bold = r_.TextWidth("0");
    RegularFont();
    return std::max(bold, static_cast<double>(r_.TextWidth("0")));
  }

  TReportWorks& Report() { return r_; }

 private:
  TReportWorks& r_;
  std::string name_;
  std::string printedOn_;
  TReportGrid grid_;
  int pages_ = 0;
};

// Runs one job's pages; a failure of the pages, the printer's or the caller's, leaves the report printer
// idle with its "Printing" dialog gone before it passes on.
template <typename Pages>
void RunJob(TReportPages& pages, const std::string& title, Pages&& draw) {
  // EndReport is inside the try, so a failure while finishing also aborts the report. The
  // exception is then rethrown unchanged.
  try {
    pages.Begin(title);
    draw();
    pages.Report().EndReport();
  } catch (...) {
    pages.Report().AbortReport();
    throw;
  }
}

// Taken once per job, so every page of a job shows the same time.
std::string JobTime() { return runtime::DateTimeToStr(runtime::Now()); }

}  // namespace

// Returns silently when there is no printer, a report is already running or the table has no file.
// The scope is built only after these checks, so a skipped job leaves the busy state untouched.
// The structure is read before RunJob, so a read failure happens before the printer starts.
void PrintStructure(TMainForm& form, TBrowseForm& browse) {
  if (!form.ReportPrinter) return;
  TReportWorks& report = form.ReportPrinter->Report();
  if (report.Running()) return;
  dataset::TKAVRINTable& table = *browse.Table1;
  engine::TDataFile* file = table.Handle();
  if (!file) return;
  const TPrintJobScope job(form, PrintingStructureStatusText);
  const std::string printedOn = JobTime();
  const TStructurePages structure = ReadStructurePages(*file);
  const int fieldCount = static_cast<int>(structure.Fields.size());
  const int indexCount = file->IndexCount();
  const int recordSize = table.RecordSize();
  TReportPages pages(report, file->FileName(), printedOn);
  RunJob(pages, StructureTitlePrefix + file->FileName(), [&] {
    const double height = pages.PageHeight();
    // Items are numbered from 1, and any item above fieldCount draws the total row. With 3 fields,
    // an item 4 would be the record-size row.
    for (const TPageRows& page : StructurePages(fieldCount, RowsPerPage(TReportPage::Structure, height))) {
      pages.NextPage();
      pages.StructurePageHead();
      pages.TableValues(structure);
      for (int row = 0; row < page.Count; ++row) {
        const int item = page.First + row;
        const double y = RowTop(TReportPage::Structure, row);
        if (item <= fieldCount) {
          pages.FieldRow(structure.Fields[static_cast<std::size_t>(item - 1)], y);
        } else {
          pages.TotalRow(recordSize, y);
        }
      }
    }
    // Index pages follow the field pages in the same job. page.First is 1-based, hence the -1.
    for (const TPageRows& page : IndexPages(indexCount, RowsPerPage(TReportPage::Indexes, height))) {
      pages.NextPage();
      pages.IndexPageHead();
      for (int row = 0; row < page.Count; ++row) {
        pages.IndexRow(structure.Keys[static_cast<std::size_t>(page.First + row - 1)],
                       RowTop(TReportPage::Indexes, row));
      }
    }
  });
}

void PrintListing(TMainForm& form, TBrowseForm& browse) {
  if (!form.ReportPrinter) return;
  TReportWorks& report = form.ReportPrinter->Report();
  if (report.Running()) return;
  dataset::TKAVRINTable& table = *browse.Table1;
  engine::TDataFile* file = table.Handle();
  // A listing also needs an open dataset, because it walks the records.
  if (!file || !table.Active()) return;
  const TPrintJobScope job(form, PrintingListingStatusText);
  const std::string printedOn = JobTime();
  std::vector<TListingField> fields;
  // fields keeps the table's field order, so a column's Field index addresses both this vector and
  // table.Fields.
  for (int i = 0; i < table.FieldCount(); ++i) {
    const classlib::TField& field = *table.Fields(i);
    fields.push_back({field.Visible(), field.DisplayWidth(), field.DisplayLabel(), AlignOf(field.Alignment())});
  }
  // Built outside RunJob, so a failing job still restores the record through the destructor. On
  // success, Restore is called explicitly so that its own failure reaches the caller.
  TListingPosition position(table);
  TReportPages pages(report, file->FileName(), printedOn);
  RunJob(pages, ListingTitlePrefix + file->FileName(), [&] {
    const std::vector<TListingColumn> columns = ListingColumns(fields, pages.ZeroWidth());
    const int rows = RowsPerPage(TReportPage::Listing, pages.PageHeight());
    // Moves to the first record. The table's earlier position comes back only through position.
    table.First();
    // An empty table still gets its page head rather than a blank sheet.
    do {
      // Because the loop is do/while, an empty table still gets one page. The inner loop stops at
      // the page's row count or at the end, and the outer loop starts a new page while records
      // remain.
      pages.NextPage();
      pages.ListingPageHead(columns, fields);
      for (int row = 0; row < rows && !table.Eof(); ++row) {
        const double y = RowTop(TReportPage::Listing, row);
        for (const TListingColumn& column : columns) {
          pages.Text(table.Fields(column.Field)->DisplayText(), column.Align, column.Left, y, column.Right,
                     y + RowHeight);
        }
        table.Next();
      }
    } while (!table.Eof());
  });
  position.Restore();
}

void RunPrintCommand(TMainForm& form) {
  TPrintButtonOptionsDlg* options = form.PrintButtonOptionsDlg;
  if (!options || !form.ReportPrinter) return;
  options->SetCaption(PrintOptionsCaption);
  if (options->ShowModal() != classlib::mrOk) return;
  // Compares the chosen output against the listing entry. Any other choice prints the structure.
  const bool listing = options->OutputRadioGroup->ItemIndex() == PrintListingOutput;
  std::vector<TBrowseForm*> windows;
  if (options->OptionsRadioGroup->ItemIndex() == PrintAllOpenDataFiles) {
    // Taken before the first job: the order is the one the user saw when choosing.
    for (int i = 0; i < form.MDIChildCount(); ++i) {
      // Children that are not browse windows are skipped.
      if (auto* browse = dynamic_cast<TBrowseForm*>(form.MDIChildren(i))) windows.push_back(browse);
    }
  } else if (TBrowseForm* active = form.ActiveBrowseForm()) {
    windows.push_back(active);
  }
  // Jobs no printer took are PDF files in the documents folder: the user is told where.
  std::vector<std::string> files;
  // A job that throws ends this loop, so later windows are not printed and no message box is
  // shown.
  for (TBrowseForm* browse : windows) {
    if (listing) {
      PrintListing(form, *browse);
    } else {
      PrintStructure(form, *browse);
    }
    // Read after each job, since a job may have been written to a file rather than printed. An
    // empty name adds nothing.
    const std::string file = form.ReportPrinter->Printer().LastDefaultFile();
    if (!file.empty()) files.push_back(file);
  }
  if (files.empty()) return;
  // The plural text has no trailing space because each of its files follows a newline. Two files
  // give "The reports were written to\nA\nB".
  std::string text = files.size() == 1 ? "The report was written to " : "The reports were written to";
  for (const std::string& file : files) text += (files.size() == 1 ? "" : "\n") + file;
  classlib::MessageDlg(text, classlib::TMsgDlgType::mtInformation, {classlib::TMsgDlgBtn::mbOK});
}

}  // namespace kavrin::utility
