// The Print command: the structure (fields, then secondary indexes) or a listing of the records of the
// active browse window's table or of every open one, one print job per table, on the main window's
// report printer.
#pragma once

namespace kavrin::utility {

class TBrowseForm;
class TMainForm;

// Asks for the output and the files in the print options dialog and prints them, browse windows in the
// main window's order of MDI children (the most recently activated first). A failing job ends the
// command; its exception passes on to the caller's error box.
void RunPrintCommand(TMainForm& form);

// One job each, in landscape; nothing while the report printer is already running a report. While a
// job runs the main window is busy, with the hourglass and a status text; whether the job ends or
// fails (a printer error, Cancel in the "Printing" dialog, an engine error while reading), the report
// printer is idle again and the busy flag, the status text, the cursor and, for a listing, the table's
// position and its controls are as before.
void PrintStructure(TMainForm& form, TBrowseForm& browse);
void PrintListing(TMainForm& form, TBrowseForm& browse);

}  // namespace kavrin::utility
