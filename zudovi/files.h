// Whole-file reads and writes of queue files for code inside the library;
// the ZUDOVI_ReadFile, ZUDOVI_ReadFileEx, ZUDOVI_WriteFile and
// ZUDOVI_SaveFile exports wrap them, with the same arguments and results.
// Thread-safe; they may throw std::bad_alloc.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace stz {

// Reads the whole file into buffer of *size bytes; a buffer that is too
// small gives 0x8007000E with *size set to the size needed.
int32_t ReadFile(const char* name, uint32_t* size, void* buffer);
// Reads the whole file into *data (malloc, one byte more than *bytes_read;
// the caller frees it with free) and sets *bytes_read.
int32_t ReadFileEx(const char* name, uint32_t* bytes_read, char** data);
// Writes size bytes of data as the whole file, created or replaced.
int32_t WriteFile(const char* name, uint32_t size, const void* data);
// Names come from callers, messages and the store: true when name holds no
// separator that would lead out of its folder.
bool IsPlainFileName(const char* name);

// The name a save writes under before its file takes its own name.
inline std::string SaveTemporaryName(const std::string& name) { return name + ".tmp"; }

// Called with the final file name (without folder) once the temporary is
// written, before it takes that name; a nonzero status stops the save.
using BeforeNaming = std::function<int32_t(const std::string& file_name)>;

// Saves data under a unique "<prefix>-<number>-<computer>-..." name in
// folder, through a temporary file.
int32_t SaveFile(const char* folder, const char* tag, const char* prefix, uint32_t number,
                 const void* data, uint32_t size, const BeforeNaming& before_naming = nullptr);

// Removes the temporaries of saves that were cut short ("*.eml.tmp" in
// folder, last written more than max_age_seconds ago): a save takes moments,
// so an old one has no writer left. The number removed.
int RemoveStaleSaveTemporaries(const char* folder, int64_t max_age_seconds);

}  // namespace stz
