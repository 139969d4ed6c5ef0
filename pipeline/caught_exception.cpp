/*
 * Turns the exception being handled into a status and a text. Memory failures give
 * kStatusNoMemory, and everything else gives kStatusFailed.
 */
#include "pipeline/caught_exception.h"

#include <cstdio>
#include <exception>
#include <new>

#include "mime/exceptions.h"
#include "zudovi/frame.h"

namespace stz::pipeline {

int32_t CaughtStatus(char* what, size_t size) {
  try {
    // Rethrowing the current exception lets the catch clauses sort it by type. Outside a catch
    // block, this throw calls std::terminate.
    throw;
  } catch (const mime::MimeMemoryException& e) {
    std::snprintf(what, size, "%s; requested size: %ld, size being allocated: %ld", e.what(),
                  static_cast<long>(e.Needed()), static_cast<long>(e.Asked()));
    return kStatusNoMemory;
  } catch (const std::bad_alloc&) {
    std::snprintf(what, size, "Memory allocation error");
    return kStatusNoMemory;
  } catch (const std::exception& e) {
    std::snprintf(what, size, "%s", e.what());
  } catch (...) {
    std::snprintf(what, size, "Unknown error");
  }
  return kStatusFailed;
}

}  // namespace stz::pipeline
