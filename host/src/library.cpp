/*
 * Puts LoadLibrary and dlopen behind one set of functions, with _WIN32 choosing the half that is
 * compiled. A failure reason has to be fetched straight after the failing call, since a later
 * loader call can replace it.
 */
#include "library.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace skarnel::host {

#ifdef _WIN32
std::string lastLoaderError() {
  // Read first, because the calls below may change the thread's last error.
  const DWORD code = GetLastError();
  char* message = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&message), 0, nullptr);
  std::string text = "error " + std::to_string(code);
  if (length > 0 && message != nullptr) {
    std::string reason(message, length);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
    text += ": " + reason;
  }
  if (message != nullptr) LocalFree(message);
  return text;
}

void* openLibrary(const std::string& path) { return LoadLibraryA(path.c_str()); }

void* findSymbol(void* handle, const char* name) {
  // GetProcAddress answers a FARPROC; the entry's real type is restored by
  // the caller.
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

void closeLibrary(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
#else
std::string lastLoaderError() {
  // dlerror forgets an error once it is read, so asking twice about one failure gets the fallback
  // text.
  const char* reason = dlerror();
  return reason != nullptr ? reason : "unknown loader error";
}

// RTLD_NOW makes unresolved symbols fail here instead of during a later call; RTLD_LOCAL keeps one
// plug-in's exports out of another's symbol lookup.
void* openLibrary(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

void* findSymbol(void* handle, const char* name) { return dlsym(handle, name); }

void closeLibrary(void* handle) { dlclose(handle); }
#endif

}  // namespace skarnel::host
