// The parts of a delivery report that depend only on the outcome and the
// configuration: its subject, its first line, and the gateway's own
// addresses, which are also the report's sender. Pure over their arguments.
#pragma once

#include <cstdint>
#include <string>

#include "message/gw_records.h"
#include "pipeline/pmstruc.h"

namespace stz::incoming {

constexpr char kReportFileName[] = "SLNNOTIF.TXT";
// The report's subject buffer: prefix and received subject are cut to it.
constexpr size_t kReportSubjectSize = 1100;

// The prefix by outcome, then pm.szSubject, at most kReportSubjectSize - 1
// bytes (windows-1251).
std::string ReportSubject(int32_t status, const pmstruc& pm);

// "Your message was (not) opened", CR LF ended (windows-1251).
const char* OutcomeLine(int32_t status);

// The gateway's own addresses by connection type: the report's sender
// (none for an unknown type) and one CR LF ended line per address.
struct OwnAddresses {
  bool has_sender = false;
  message::GwAddress sender;
  std::string lines;
};
OwnAddresses OwnReportAddresses(const pmstruc& pm);

}  // namespace stz::incoming
