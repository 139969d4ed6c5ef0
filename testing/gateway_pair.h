// Two gateways of the test PKI on one machine, each in a state folder of its
// own: gateway1@stz.test (the current user's key) sends, gateway2@stz.test
// (the local machine's key) receives. Queue files are made by gateway 1's
// real outgoing worker, so they are what the transport would carry.
// Not thread-safe; the library must not be initialised around these calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/store/store_model.h"

namespace stz::testing {

struct QueueFile {
  std::string name;
  std::string bytes;
};

// Writes the registry (owner-only) of an SMTP gateway with address `email`
// and mail root <home>/mail; "InputMessageFlags" is input_flags, the other
// flag sets 0; `more`: further value lines.
void WriteGatewayRegistry(const std::string& home, const std::string& email, uint32_t input_flags = 0,
                          const std::string& more = "");

// Puts the test PKI into home with only gateway 2's private key in "My".
// A Windows error code, 0 success.
uint32_t InstallReceivingGatewayPki(const std::string& home);

// Queues messages at gateway 1 (in a temporary state folder) and runs one
// pass of its outgoing worker; the files it wrote into Out, in name order.
// Empty, with the reason in *error, when not every message went out.
std::vector<QueueFile> SendFromGateway1(const std::vector<store::OutgoingMessage>& messages, std::string* error);

// Runs the incoming worker of the initialised library until the folder in
// holds no queue file; *seconds: from its start until it found In empty.
// False when it did not start or did not go idle within two minutes.
bool RunIncomingWorkerUntilIdle(const std::string& in, double* seconds = nullptr);

}  // namespace stz::testing
