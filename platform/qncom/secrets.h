// Secret values (passwords) the service has handed out or stored, so that
// a trace or event line that would show one shows "********" instead.
// Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace stz::qncom {

inline constexpr const char* kSecretMask = "********";

// Remembers a secret value for masking. Values shorter than 4 bytes are
// not remembered: masking them would blank out ordinary words.
void RememberSecret(std::string_view value);
// The text with every remembered secret replaced by the mask.
std::string MaskSecrets(std::string text);
// Forgets every remembered secret (tests).
void ForgetSecrets();

}  // namespace stz::qncom
