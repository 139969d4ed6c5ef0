// The message of the pipeline benchmarks: about 20 KB, a windows-1251 text
// body and one binary attachment, different for each i.
#pragma once

#include <string>

#include "platform/store/store_model.h"

inline stz::store::OutgoingMessage Letter(uint32_t flags, int i, const std::string& recipient) {
  stz::store::OutgoingMessage m;
  m.recipients = {{"SMTP", recipient}};
  m.subject = "bench " + std::to_string(i);
  while (m.body.size() < 10 * 1024) m.body += "\xD2\xE5\xEA\xF1\xF2 \xEF\xE8\xF1\xFC\xEC\xE0, line of the body.\r\n";
  std::string blob(10 * 1024, '\0');
  for (size_t k = 0; k < blob.size(); ++k) blob[k] = static_cast<char>(k * 131 + i);
  m.attachments = {{"data.bin", blob, 0}};
  m.flags = flags;
  return m;
}
