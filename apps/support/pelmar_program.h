// PELMAR's program block, for the program and for tests that run it in a process of their own.
#pragma once

#include <functional>
#include <string>

namespace kavrin::support {

class TMainForm;

// A start that cannot read its settings or open its table: the reason on stderr and, where a display is
// up, in an error box.
void ReportStartFailure(const std::string& reason, bool displayUp);

// Runs the program: 1 when the start failed, else 0 once the main window closed. started runs once the
// windows are made, just before the message loop.
int RunPelmar(int& argc, char** argv, const std::function<void(TMainForm&)>& started = {});

}  // namespace kavrin::support
