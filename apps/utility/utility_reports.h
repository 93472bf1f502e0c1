// (being written)
// The Print command: structure or listing of one or every open browse window's table.
#pragma once

namespace kavrin::utility {

class TMainForm;

void RunPrintCommand(TMainForm& form);

}  // namespace kavrin::utility
