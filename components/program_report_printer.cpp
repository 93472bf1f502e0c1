/*
 * Builds the program's report printer. screen_ is declared before preview_ and report_, so it
 * already exists when the preview takes its pixels per inch from it.
 */
#include "components/program_report_printer.h"

#include "components/abort_form.h"

namespace kavrin::components::rptworks {

ProgramReportPrinter::ProgramReportPrinter(classlib::TComponent* owner, TPrintDevice& printer)
    : printer_(printer),
      preview_(screen_.PixelsPerInch()),
      report_(printer, preview_, screen_, AbortFormFactory(owner)) {}

}  // namespace kavrin::components::rptworks
