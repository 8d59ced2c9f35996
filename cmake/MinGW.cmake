# Shared part of the MinGW-w64 toolchain files: they set CMAKE_SYSTEM_PROCESSOR
# and SKARNEL_MINGW_TRIPLE, then include this.
set(CMAKE_SYSTEM_NAME Windows)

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
