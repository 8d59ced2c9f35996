# Cross-compiling for Windows (x86_64) with Debian's MinGW-w64 (g++-mingw-w64-x86-64).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(SKARNEL_MINGW_TRIPLE x86_64-w64-mingw32)

# The POSIX thread model: GoogleTest needs std::mutex, which the win32 model
# of GCC 12 lacks. Its winpthread is linked statically like the rest of the
# runtime, so the binaries still need no MinGW DLL.
set(CMAKE_C_COMPILER ${SKARNEL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SKARNEL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${SKARNEL_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${SKARNEL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
