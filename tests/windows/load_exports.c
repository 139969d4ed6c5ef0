/* Loads stzudovi.dll as a connector does, resolves every name of its
   export table with GetProcAddress, and assembles and parses a message
   through the resolved functions. Exit status 0 when all of it works. */
#include <stdio.h>
#include <string.h>

#include "stzudovi.h"

/* Declares p_<name> with the exact pointer type the header gives that function, using the
   __typeof__ compiler extension. The detour through void* converts the FARPROC, and a failed
   lookup leaves the pointer null after Resolve has printed why. */
#define RESOLVE(name) __typeof__(name)* p_##name = (__typeof__(name)*)(void*)Resolve(dll, #name)

/* Returns what GetProcAddress gives, printing the name and the Windows error code when that is
   null. */
static FARPROC Resolve(HMODULE dll, const char* name) {
  FARPROC f = GetProcAddress(dll, name);
  if (!f) fprintf(stderr, "GetProcAddress(%s) failed: %lu\n", name, GetLastError());
  return f;
}

/* The names of the loaded module's export directory. */
static int ResolveAll(HMODULE dll) {
  /* A loaded module's handle is its base address. e_lfanew in the DOS header is the offset of the
     NT headers, and every address in the export directory is relative to that base. */
  const BYTE* base = (const BYTE*)dll;
  const IMAGE_NT_HEADERS* nt = (const IMAGE_NT_HEADERS*)(base + ((const IMAGE_DOS_HEADER*)base)->e_lfanew);
  const IMAGE_DATA_DIRECTORY* dir = &nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  const IMAGE_EXPORT_DIRECTORY* exports = (const IMAGE_EXPORT_DIRECTORY*)(base + dir->VirtualAddress);
  /* An array of NumberOfNames relative addresses, each pointing to a zero-terminated export name. */
  const DWORD* names = (const DWORD*)(base + exports->AddressOfNames);
  int resolved = 0;
  for (DWORD i = 0; i < exports->NumberOfNames; ++i)
    if (Resolve(dll, (const char*)(base + names[i]))) ++resolved;
  printf("%d of %lu exports resolved\n", resolved, (unsigned long)exports->NumberOfNames);
  /* All names must resolve and there must be at least one, so an empty export table fails too. */
  return resolved == (int)exports->NumberOfNames && resolved > 0;
}

int main(int argc, char** argv) {
  /* Exit status 2 marks a usage error; 1 marks any failure of loading, resolving or the round
     trip. */
  if (argc != 2) {
    fprintf(stderr, "usage: load_exports PATH-OF-stzudovi.dll\n");
    return 2;
  }
  HMODULE dll = LoadLibraryA(argv[1]);
  if (!dll) {
    fprintf(stderr, "LoadLibrary(%s) failed: %lu\n", argv[1], GetLastError());
    return 1;
  }
  if (!ResolveAll(dll)) return 1;

  RESOLVE(ZUDOVI_AssembleInit);
  RESOLVE(ZUDOVI_SetSender);
  RESOLVE(ZUDOVI_SetRecipient);
  RESOLVE(ZUDOVI_SetSubject);
  RESOLVE(ZUDOVI_SetMemoText);
  RESOLVE(ZUDOVI_GetBuf);
  RESOLVE(ZUDOVI_AssembleClose);
  RESOLVE(ZUDOVI_ParseInit);
  RESOLVE(ZUDOVI_GetSender);
  RESOLVE(ZUDOVI_GetRecipientsNum);
  RESOLVE(ZUDOVI_GetRecipient);
  RESOLVE(ZUDOVI_GetSubject);
  RESOLVE(ZUDOVI_GetMemoText);
  RESOLVE(ZUDOVI_ParseClose);

  void* a = p_ZUDOVI_AssembleInit();
  /* The display name here and the subject below are given as bytes above 0x7F, so the round trip
     also covers 8-bit text. The strcmp below expects the subject back byte for byte. */
  p_ZUDOVI_SetSender(a, "\xC8\xE2\xE0\xED", "ivan@example.ru", "SMTP");
  p_ZUDOVI_SetRecipient(a, "bob@example.com", "Bob", "SMTP", 1);
  p_ZUDOVI_SetSubject(a, "\xCF\xF0\xE8\xE2\xE5\xF2");
  p_ZUDOVI_SetMemoText(a, "Hello\r\n");
  char* text = NULL;
  uint32_t size = 0;
  /* Either a false return or a null buffer counts as failed assembly. */
  if (!p_ZUDOVI_GetBuf(a, &text, &size) || !text) {
    fprintf(stderr, "assembly failed\n");
    return 1;
  }
  void* p = p_ZUDOVI_ParseInit(text, size);
  const int ok = p && strcmp(p_ZUDOVI_GetSender(p), "ivan@example.ru") == 0 && p_ZUDOVI_GetRecipientsNum(p) == 1 &&
                 strcmp(p_ZUDOVI_GetRecipient(p, 0), "bob@example.com") == 0 &&
                 strcmp(p_ZUDOVI_GetSubject(p), "\xCF\xF0\xE8\xE2\xE5\xF2") == 0 &&
                 strcmp(p_ZUDOVI_GetMemoText(p), "Hello\r\n") == 0;
  /* The buffer is printed with its size as the precision, not as a zero-terminated string. */
  if (!ok) fprintf(stderr, "the parse does not give back what was assembled:\n%.*s\n", (int)size, text);
  p_ZUDOVI_ParseClose(p);
  p_ZUDOVI_AssembleClose(a);
  /* Both handles are closed before FreeLibrary, because the functions that close them live in the
     module being unloaded. */
  FreeLibrary(dll);
  return ok ? 0 : 1;
}
