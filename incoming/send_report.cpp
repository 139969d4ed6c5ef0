#include "incoming/send_report.h"

namespace stz::incoming {

// Placeholder until the reports land: no report.
int32_t SendReport(int32_t, pmstruc*, message::GwMessage*, uint32_t) { return 1; }

}  // namespace stz::incoming
