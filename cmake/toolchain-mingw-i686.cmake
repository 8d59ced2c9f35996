# Cross-compiling for Windows (i686) with Debian's MinGW-w64 (g++-mingw-w64-i686).
# cmake/Flags.cmake adds SSE2 arithmetic and stack realignment for this processor.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(SKARNEL_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/MinGW.cmake)
