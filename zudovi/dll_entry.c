/* The shared library's own translation unit. It has no constructors: the
   library starts with all its process-wide state zero and sets it in
   ZUDOVI_Initialize. */
#ifdef _WIN32
#include <windows.h>

/* The library keeps no per-thread state that needs the thread notices. */
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
  return TRUE;
}
#endif
