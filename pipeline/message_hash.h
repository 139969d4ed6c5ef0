// A message hash from outside (the engine's, or one a notification names)
// ends up in queue file names, logs and the store: only a plain word of
// letters and digits is taken. Thread-safe.
#pragma once

#include <string_view>

#include "platform/store/store_api.h"

namespace stz::pipeline {

// 1 to 127 characters of [0-9A-Za-z]: the rule the store keeps its
// delivery keys by, so that a hash can always be one.
inline bool AcceptableHash(std::string_view hash) { return store::IsDeliveryKey(hash); }

}  // namespace stz::pipeline
