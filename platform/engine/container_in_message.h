// Where the container lies in what a caller hands the engine: it is the
// data itself, or the data is a message the gateway sent, which carries it
// as the part "sln$vlzh.qnt" (base64 in a multipart, or as its whole
// body). Reentrant.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace stz::engine {

// The file name of the container part (any case on receipt).
constexpr char kContainerFileName[] = "sln$vlzh.qnt";

enum class Located {
  kNone,     // neither a container nor a message that carries one
  kBare,     // the data is a container
  kInMessage,
  kFailed,   // no memory to read the message
};

// A bare container must be whole. In a message the first part of that name
// (multiparts are searched at any depth) whose decoded body begins with a
// clear header is taken, whole or not: a damaged container is still known
// as ours and fails its decode rather than pass for plain mail. *container
// views data or *storage; *mode receives the header's mode word.
Located LocateContainer(std::string_view data, std::string* storage, std::string_view* container, uint32_t* mode);

}  // namespace stz::engine
