// (being written)
// The main window's side of the text import and export commands: their dialogs, the transaction offer,
// the progress window and the final messages.
#pragma once

namespace kavrin::dataset {
class TKAVRINTable;
}

namespace kavrin::utility {

class TMainForm;

void RunTextImport(TMainForm& form, dataset::TKAVRINTable& table);
void RunTextExport(TMainForm& form, dataset::TKAVRINTable& table);

}  // namespace kavrin::utility
