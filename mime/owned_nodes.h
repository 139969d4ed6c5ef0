// MimeOwnedNodes: the ordered children a node owns (addresses, mailboxes,
// words, parameters). Children point to the owner as their parent and are
// deleted with it, last to first. One thread at a time, as the tree.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "mime/exceptions.h"
#include "mime/message_component.h"

namespace stz::mime {

template <class T>
class MimeOwnedNodes {
 public:
  MimeOwnedNodes() { items_.reserve(10); }
  ~MimeOwnedNodes() { Clear(); }
  MimeOwnedNodes(const MimeOwnedNodes&) = delete;
  MimeOwnedNodes& operator=(const MimeOwnedNodes&) = delete;

  size_t Count() const { return items_.size(); }
  // MimeBoundsException outside 0..Count()-1.
  T& At(size_t index) const {
    if (index >= items_.size()) throw MimeBoundsException();
    return *items_[index];
  }
  // Takes ownership and makes `owner` the node's parent.
  T* Append(T* node, MimeMessageComponent* owner) {
    node->SetParent(owner);
    items_.emplace_back(node);
    return node;
  }
  // Takes the node out; the caller owns it, without a parent.
  std::unique_ptr<T> Remove(size_t index) {
    if (index >= items_.size()) throw MimeBoundsException();
    std::unique_ptr<T> node = std::move(items_[index]);
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
    node->SetParent(nullptr);
    return node;
  }
  void Clear() {
    while (!items_.empty()) items_.pop_back();
  }
  // Deep copies of other's nodes, owned by `owner`.
  void CopyFrom(const MimeOwnedNodes& other, MimeMessageComponent* owner) {
    Clear();
    for (const auto& node : other.items_) Append(node->Clone(), owner);
  }
  // Assembles every node and joins the texts that are not empty.
  MimeString AssembleJoined(const char* separator) const {
    MimeString out;
    for (const auto& node : items_) {
      node->Assemble();
      if (node->AsString().IsEmpty()) continue;
      if (!out.IsEmpty()) out += separator;
      out += node->AsString();
    }
    return out;
  }

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::vector<std::unique_ptr<T>> items_;
};

}  // namespace stz::mime
