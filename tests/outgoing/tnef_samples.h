// The TNEF samples of ../shared/tnef and the attachments expected.tsv lists
// for each, read from the source tree (STZ_SOURCE_DIR).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace stz::outgoing::testing {

struct ExpectedAttachment {
  std::string title;      // attAttachTitle
  std::string mapi_name;  // the long name from the MAPI properties
  size_t size = 0;
  std::string sha256;     // lower-case hex
};

// The samples folder, shared/tnef beside the checkout; empty (and a test
// failure) when it cannot be found.
std::string TnefSampleDir();
// File name -> its attachments in stream order.
std::map<std::string, std::vector<ExpectedAttachment>> ExpectedTnefAttachments();
std::string ReadSample(const std::string& name);
std::string Sha256Hex(const std::string& bytes);

}  // namespace stz::outgoing::testing
