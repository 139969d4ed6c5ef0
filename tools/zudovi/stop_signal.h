// SIGTERM and SIGINT as a stop request for the tool's long-running commands.
#pragma once

namespace zudovi_tool {

// From now on SIGTERM and SIGINT only raise the stop request.
void CatchStopSignals();
// Whether a stop signal has come since CatchStopSignals.
bool StopRequested();

}  // namespace zudovi_tool
