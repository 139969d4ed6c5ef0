// File-mode delivery: one received attachment becomes a file in the store
// folder, with a small metadata file "<name>.meta" beside it. Attachment
// names come from outside and are made safe; nothing is ever overwritten.
// Thread- and process-safe: names are claimed with exclusive creation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/store/store_records.h"

namespace stz::store {

// The file name an attachment is stored under, before any " (n)" that
// avoids an existing file: the last path component, control characters
// replaced by '_', cut to a sane length keeping the extension; an empty
// name becomes "attachment". Returns false for "." and "..".
bool SafeAttachmentName(std::string_view name, std::string* out);

// The n-th name tried when name is taken: "name.ext", "name (1).ext",
// "name (2).ext", ... (n = 0 is the name itself), up to kMaxNumberedNames.
std::string NumberedName(const std::string& name, int n);
constexpr int kMaxNumberedNames = 1000;

// Writes the attachment and its metadata (with the delivery key when the
// record has one) into folder (created when missing). 0, kStoreRefused for
// a bad record, name or key, else a Windows error code. *stored receives
// the file name used.
uint32_t WriteAttachmentFile(const std::string& folder, const SGW_FILE_EXT& file, std::string* stored);

// The files of a message with a delivery key (a valid one, IsDeliveryKey)
// carry "Key: <key>" in their metadata, between two marks in
// "<folder>.delivered/": "<key>.pending" from the begin, "<key>" once all
// are in. A begin that finds the pending mark removes the keyed files an
// interrupted delivery left. Both: 0, kStoreAlreadyDelivered when "<key>"
// is there, else a Windows error code.
uint32_t BeginKeyedFiles(const std::string& folder, const std::string& key);
uint32_t WriteDeliveryMark(const std::string& folder, const std::string& key);
bool HasDeliveryMark(const std::string& folder, const std::string& key);

}  // namespace stz::store
