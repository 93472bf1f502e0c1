// The main window's side of the text import and export commands: their dialogs, the transaction offer,
// the progress window, the busy flag and the boxes, over the commands' logic in text_transfer.
#pragma once

namespace kavrin::dataset {
class TKAVRINTable;
}

namespace kavrin::utility {

class TMainForm;

// "&Import..." and "&Export..." on the table of the active browse window, with the main window's AsciiFile.
void RunTextImport(TMainForm& form, dataset::TKAVRINTable& table);
void RunTextExport(TMainForm& form, dataset::TKAVRINTable& table);

}  // namespace kavrin::utility
