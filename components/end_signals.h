// Ends a program on SIGTERM, SIGHUP and SIGINT (a logout, a shutdown, Ctrl+C in its terminal) as its
// File > Exit does, but without questions: modal windows are closed unanswered, a pending edit is posted
// when it is valid and cancelled when not, open transactions are rolled back, and the main window
// closes, so that its tables close and the next start finds everything that was saved.
#pragma once

#include <functional>

namespace kavrin::components {

// Whether the program may end now; when not, it is asked again a moment later.
using TReadyToEnd = std::function<bool()>;

// Installs the handlers for the rest of the process's life; call once, before the message loop. The
// end runs on the message loop, never in the handler itself. ready, when given, is asked at each attempt,
// also from a message handler run under a command still under way: it may only ask things to stop.
// The end itself waits until no command or engine call runs any more.
void EndOnSignals(TReadyToEnd ready = {});

// One attempt at the quiet end: true once the main window closed; false when it must be tried again
// later (a modal window was just closed, a command or engine call still runs, or ready said no).
bool EndQuietly(const TReadyToEnd& ready);

}  // namespace kavrin::components
