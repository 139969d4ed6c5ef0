// Exceptions of the MIME library. Only two things are ever signalled:
// an index outside a container (MimeBoundsException) and a failed buffer
// allocation (MimeMemoryException). Parsing never throws.
// Immutable after construction; safe to copy between threads.
#pragma once

#include <cstdint>
#include <exception>

namespace stz::mime {

class MimeException : public std::exception {
 public:
  MimeException() noexcept : message_("Unspecified error") {}
  explicit MimeException(const char* message) noexcept : message_(message) {}
  const char* Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_; }

 private:
  const char* message_;  // points to a constant text
};

class MimeBoundsException : public MimeException {
 public:
  MimeBoundsException() noexcept : MimeException("Bounds error") {}
};

class MimeMemoryException : public MimeException {
 public:
  // needed: the bytes that had to fit (content + 1); asked: the capacity
  // that was requested from the allocator.
  MimeMemoryException(uint64_t needed, uint64_t asked) noexcept
      : MimeException("Memory allocation error"), needed_(needed), asked_(asked) {}
  uint64_t Needed() const noexcept { return needed_; }
  uint64_t Asked() const noexcept { return asked_; }

 private:
  uint64_t needed_;
  uint64_t asked_;
};

}  // namespace stz::mime
