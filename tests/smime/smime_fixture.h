// Helpers of the S/MIME tests: the test PKI home, the routines' trace and
// error lines, message texts and files.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mime/mime_string.h"
#include "smime/qsm_log.h"
#include "tests/platform/crypto/pki_fixture.h"

namespace stz_test {

// Collects the S/MIME trace and error lines while it lives.
class QsmLines {
 public:
  QsmLines() {
    Lines().clear();
    stz::smime::SetQsmLineObserverForTesting([](const char* line) { Lines().push_back(line); });
  }
  ~QsmLines() { stz::smime::SetQsmLineObserverForTesting(nullptr); }
  bool Has(const std::string& line) const {
    for (const auto& l : Lines())
      if (l == line) return true;
    return false;
  }
  size_t Count(const std::string& line) const {
    size_t n = 0;
    for (const auto& l : Lines()) n += l == line;
    return n;
  }
  std::string All() const {
    std::string all;
    for (const auto& l : Lines()) all += l + "\n";
    return all;
  }

 private:
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
};

// LF line ends become CRLF (as mail travels); CRLF stays.
inline std::string ToCrlf(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

inline stz::mime::MimeString Mime(const std::string& text) { return stz::mime::MimeString(text); }

// A plain test message from the gateway to the peer user.
inline std::string PlainMessage(const std::string& extra_headers = {}) {
  return ToCrlf(
      "From: Gateway One <gateway1@stz.test>\n"
      "To: Peer User <user@peer.test>\n"
      "Subject: quarterly report\n"
      "Date: Thu, 10 Dec 2026 10:00:00 +0300\n"
      "MIME-Version: 1.0\n" +
      extra_headers +
      "Content-Type: text/plain; charset=\"windows-1251\"; format=flowed\n"
      "Content-Transfer-Encoding: quoted-printable\n"
      "\n"
      "Line one with trailing spaces   \n"
      "=C7=E4=F0=E0=E2=F1=F2=E2=F3=E9=F2=E5\n"
      "\n");
}

}  // namespace stz_test
