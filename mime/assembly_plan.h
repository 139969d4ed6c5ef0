// One-buffer assembly of a tree of entities and bodies. Assembling the root
// first plans every modified node (assembling the small header blocks and
// summing lengths), then writes all texts into one buffer of the final size;
// each node's text becomes a view of its bytes there. A large body is thus
// copied once, not once for every level above it.
#pragma once

#include <cstddef>
#include <string_view>

#include "mime/mime_string.h"

namespace stz::mime {

// What planning learns of the text a node is about to have.
struct AssemblyPlan {
  size_t length = 0;
  bool opens_with_crlf = false;  // an entity above adds no blank line of its own
};

// Whether the text `first` followed by `then` begins with CRLF.
inline bool OpensWithCrlf(std::string_view first, std::string_view then) {
  char two[2];
  size_t n = 0;
  for (std::string_view piece : {first, then})
    for (size_t i = 0; i < piece.size() && n < 2; ++i) two[n++] = piece[i];
  return n == 2 && two[0] == '\r' && two[1] == '\n';
}

// Assembles a modified entity or body: plans it, then writes it into one
// buffer of the planned size. That buffer is `storage`'s when the string
// owns it alone and it is large enough (its memory is then written again
// rather than new memory touched), and storage gets an empty string.
template <class Node>
void AssembleInOneBuffer(Node& node, MimeString* storage = nullptr) {
  const AssemblyPlan plan = node.PlanAssembly();
  MimeString whole;
  if (storage != nullptr && !storage->IsBorrowed() && storage->ShareCount() == 1 &&
      storage->Capacity() > plan.length) {
    whole.Swap(*storage);  // its old bytes are all overwritten below
  }
  whole.ResizeForOverwrite(plan.length);
  node.WriteAssembly(whole, whole.MutableData());
}

}  // namespace stz::mime
