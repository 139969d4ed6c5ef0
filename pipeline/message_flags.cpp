// The per-message flag sets read from the configuration.
#include "pipeline/pmstruc.h"
#include "platform/qncom/qncom.h"
#include "zudovi/frame.h"
#include "zudovi/trace_scope.h"

namespace stz {

int32_t ReadFlagsFromReg(pmstruc* pm) {
  int32_t result = 0;
  TraceScope trace("ReadFlagsFromReg", &result);
  // A null record gives kStatusBadArg with no report.
  if (!pm) return result = kStatusBadArg;
  struct Flag {
    const char* name;
    uint32_t* field;
  } flags[] = {{"OutputMessageFlags", &pm->dwOutputMessageFlags},
               {"InputMessageFlags", &pm->dwInputMessageFlags},
               {"NotifyFlags", &pm->dwNotifyFlags},
               {"ArchiveFlags", &pm->dwArchiveFlags}};
  // Flags are read in table order. On a failure, the fields already read keep their new values and
  // the later fields are left untouched.
  for (const Flag& f : flags) {
    uint32_t st = SLN_ConfReadDWORD(Config(), f.name, f.field);
    if (st != 0) {
      ReportFailure(st, "SLN_ConfReadDWORD", "ReadFlagsFromReg");
      // The event names the flag that could not be read.
      SLN_LogEvent(1, 0xE002000Cu, f.name);
      return result = static_cast<int32_t>(st);
    }
  }
  return result;
}

}  // namespace stz
