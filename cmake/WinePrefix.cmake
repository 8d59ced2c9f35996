# Makes the wine prefix PREFIX if it does not exist yet, and waits until wine
# has finished setting it up.
#   cmake -DPREFIX=<dir> -DWINE=<wine> -P WinePrefix.cmake
cmake_minimum_required(VERSION 3.25)

if(EXISTS ${PREFIX}/system.reg)
  message(STATUS "wine prefix ${PREFIX} is ready")
  return()
endif()

get_filename_component(wine_dir ${WINE} DIRECTORY)
find_program(WINEBOOT wineboot HINTS ${wine_dir})
find_program(WINESERVER wineserver HINTS ${wine_dir} /usr/lib/wine)
if(NOT WINEBOOT OR NOT WINESERVER)
  message(FATAL_ERROR "wineboot or wineserver not found")
endif()

# No Mono or Gecko: the suites are console programs, and the installers
# would ask through a window.
set(ENV{WINEPREFIX} ${PREFIX})
set(ENV{WINEDEBUG} -all)
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")
execute_process(COMMAND ${WINEBOOT} --init RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "wineboot --init failed (${status})")
endif()
execute_process(COMMAND ${WINESERVER} --wait)
if(NOT EXISTS ${PREFIX}/system.reg)
  message(FATAL_ERROR "wineboot left no prefix in ${PREFIX}")
endif()
message(STATUS "made wine prefix ${PREFIX}")
