// Queue files as the outgoing worker makes them around a container, built
// with the MIME library for the engine tests.
#pragma once

#include <string>

namespace stz::engine {

enum class Wrap {
  kMultipart,        // multipart/mixed: empty text part, base64 "sln$vlzh.qnt"
  kNestedMultipart,  // the same attachment one multipart deeper
  kWholeBody,        // the message's own body is the container, unencoded
};

// A message from sender@peer.test to gateway2@stz.test carrying container.
std::string WrapContainer(const std::string& container, Wrap how);

// A multipart/mixed message whose only part has these header lines (each
// CR LF ended) and this body.
std::string MessageWithPart(const std::string& part_headers, const std::string& part_body);

}  // namespace stz::engine
