/*
 * Feeds the engine a report's header as text items. MHA_init_text opens it, and MHA_add_to_text
 * adds the recipients, then From, Subject and the current date. MHA_final_text closes the header
 * into *record. A refused call is reported and ends the build at once with the engine's status.
 * From and Subject are copied into the record, and their items point at those copies.
 */
#include "incoming/report_header.h"

#include <string>
#include <vector>

#include "pipeline/native_address.h"
#include "platform/engine/engine_api.h"
#include "platform/engine/item_stream.h"
#include "platform/os/file_time.h"
#include "platform/qncom/dlog.h"
#include "zudovi/frame.h"
#include "zudovi/trace_scope.h"

namespace stz::incoming {
namespace {

// Reports the failed call and hands its status back as the routine's result.
int32_t Refused(uint32_t status, const char* call, const char* routine) {
  ReportFailure(status, call, routine);
  return static_cast<int32_t>(status);
}

}  // namespace

int32_t MHD_GetRecipients(uint64_t engine, const message::GwMessage* msg, MHD_ITEM* item) {
  int32_t result = 0;
  TraceScope trace("MHD_GetRecipients", &result);
  const struct {
    uint32_t kind;
    const std::vector<message::GwAddress>& list;
    const char* trace;
  } lists[] = {{MHD_TO, msg->to, "To; name: %s, email: %s, type: %s"},
               {MHD_CC, msg->cc, "Cc; name: %s, email: %s, type: %s"},
               {MHD_BCC, msg->bcc, "Bcc; name: %s, email: %s, type: %s"}};
  for (const auto& l : lists) {
    for (const message::GwAddress& a : l.list) {
      const pipeline::EngineAddress e = pipeline::ForEngine(a);
      dlog(l.trace, e.name.c_str(), e.address.c_str(), e.type.c_str());
      *item = MHD_ITEM{};
      item->kind = l.kind;
      *engine::AddressOf(item) = MHD_ADDRESS{e.type.c_str(), e.name.c_str(), e.address.c_str()};
      const uint32_t r = MHA_add_to_text(engine, item);
      if (r != 0) return result = Refused(r, "MHA_add_to_text", "MHD_GetRecipients");
    }
  }
  return result;
}

int32_t ReportHeader(const message::GwMessage* msg, pmstruc* pm, MHA_SMIME** record) {
  int32_t result = 0;
  TraceScope trace("ReportHeader", &result);
  constexpr const char* kRoutine = "ReportHeader";
  const uint64_t engine = pm->hEngine;
  uint32_t r = MHA_init_text(engine);
  if (r != 0) return result = Refused(r, "MHA_init_text", kRoutine);
  MHD_ITEM item{};
  // A recipient failure is reported once inside MHD_GetRecipients and again here, and its status
  // is returned.
  if ((result = MHD_GetRecipients(engine, msg, &item)) != 0)
    return result = Refused(static_cast<uint32_t>(result), "MHD_GetRecipients", kRoutine);

  const pipeline::EngineAddress from = pipeline::ForEngine(msg->sender);
  CopyText(pm->szFromName, from.name);
  CopyText(pm->szFromAddr, from.address);
  CopyText(pm->szFromType, from.type);
  dlog("From; name: %s, email: %s, type: %s", pm->szFromName, pm->szFromAddr, pm->szFromType);
  item = MHD_ITEM{};
  item.kind = MHD_FROM;
  // The item points at the record's copies, not at the temporary from.
  item.from = MHD_ADDRESS{pm->szFromType, pm->szFromName, pm->szFromAddr};
  if ((r = MHA_add_to_text(engine, &item)) != 0) return result = Refused(r, "MHA_add_to_text", kRoutine);

  CopyText(pm->szSubject, msg->subject.text);
  dlog("Subject: %s", pm->szSubject);
  item = MHD_ITEM{};
  item.kind = MHD_SUBJECT;
  item.pszSubject = pm->szSubject;
  if ((r = MHA_add_to_text(engine, &item)) != 0) return result = Refused(r, "MHA_add_to_text", kRoutine);

  // The local time as the report's reader sees it: its fields as a file time.
  const message::GwDate now = message::GwDate::Now();
  dlog("Date: %02d/%02d/%04d,%02d:%02d:%02d", static_cast<int>(now.day), static_cast<int>(now.month),
       static_cast<int>(now.year), static_cast<int>(now.hour), static_cast<int>(now.minute),
       static_cast<int>(now.second));
  item = MHD_ITEM{};
  item.kind = MHD_DATE;
  // The zone offset is added in seconds: with ZoneMinutes 180, 10800 seconds are added, so 10:00
  // UTC is stored as 13:00.
  item.ftDate = platform::UnixToFileTime(now.ToUnix() + int64_t{now.ZoneMinutes()} * 60);
  if ((r = MHA_add_to_text(engine, &item)) != 0) return result = Refused(r, "MHA_add_to_text", kRoutine);

  if ((r = MHA_final_text(engine, record)) != 0) return result = Refused(r, "MHA_final_text", kRoutine);
  return result;
}

}  // namespace stz::incoming
