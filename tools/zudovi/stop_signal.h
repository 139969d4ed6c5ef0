// SIGTERM and SIGINT as a stop request for the tool's long-running commands.
#pragma once

namespace zudovi_tool {

// From now on SIGTERM and SIGINT only raise the stop request.
void CatchStopSignals();
// Whether a stop signal has come since CatchStopSignals, or RequestStop.
bool StopRequested();
// A stop request that comes another way (the service manager's).
void RequestStop();

}  // namespace zudovi_tool
