// The platform's loader of shared libraries (dlopen or LoadLibrary), reduced
// to open / find / close and a readable reason for the last failure.
#pragma once

#include <string>

namespace skarnel::host {

void* openLibrary(const std::string& path);
// The exported symbol `name`, or null.
void* findSymbol(void* handle, const char* name);
void closeLibrary(void* handle);
// Why the last open or find failed.
std::string lastLoaderError();

}  // namespace skarnel::host
