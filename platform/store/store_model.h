// The messages the store keeps, as plain values. Texts are windows-1251
// bytes; contents are binary.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace stz::store {

struct StoreAddress {
  std::string type;  // "EX", "NOTES" or "SMTP"
  std::string addr;
};

struct StoreAttachment {
  std::string name;
  std::string content;
  uint32_t flags = 0;  // received attachments only
};

// A message a connector queued for sending.
struct OutgoingMessage {
  StoreAddress from;
  std::vector<StoreAddress> recipients;
  std::optional<std::string> subject;
  std::string body;
  uint32_t flags = 0;  // kSgwEncrypt, kSgwSign, kSgwLibrarySmime, kSgwOpaque
  std::vector<StoreAttachment> attachments;
};

// A received message as its records described it.
struct ReceivedMessage {
  uint32_t flags = 0;
  StoreAddress from;
  std::optional<std::string> subject;
  std::optional<std::string> body;
  std::string hash;
  uint64_t send_date = 0;
  uint64_t receive_date = 0;
  std::vector<StoreAddress> recipients;
  std::vector<StoreAttachment> attachments;
  std::string delivery_key;  // remembered with the message when not empty
};

// Where a queued message stands.
struct SentState {
  bool sent = false;        // false: still in the outbox
  uint32_t outcome = 0;     // 0 sent, 1 refused or failed, 2 engine failure
  std::string hash;
  int64_t sent_at = 0;      // unix seconds
  int64_t ticket_at = 0;    // 0 until the delivery ticket came back
};

// One line of a listing.
struct EntrySummary {
  int64_t id = 0;
  int64_t time = 0;  // queued, sent or stored, unix seconds
  std::string from;
  std::string subject;
  std::string state;  // "waiting", "taken", "sent", "refused", "engine failure", "confirmed", ...
};

enum class StoreTable { kOutbox, kSent, kReceived };

}  // namespace stz::store
