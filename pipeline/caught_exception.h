// What a worker tells about an exception that ended the work on one
// message. Call only inside a catch block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace stz::pipeline {

// The status of the exception being handled (kStatusNoMemory for a failed
// allocation, else kStatusFailed) and its words into what.
int32_t CaughtStatus(char* what, size_t size);

}  // namespace stz::pipeline
