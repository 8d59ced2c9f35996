# The Windows plug-ins, built by the normal build: this same source tree is
# configured once more per architecture with a MinGW-w64 toolchain (an
# external project in <build>/windows-<arch>), which writes
#   <build>/plugin/skarnel-windows-x86.dll      (32-bit, the primary target)
#   <build>/plugin/skarnel-windows-x86_64.dll   (64-bit)
# beside the Linux module, and builds the plug-in suite as a Windows program.
# CTest runs that program under wine against each DLL and checks each DLL's
# exports and imports.
include(ExternalProject)

set(skarnel_wine_prefix ${CMAKE_BINARY_DIR}/wine)
find_program(SKARNEL_WINE wine)
find_program(SKARNEL_WINE64 wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(SKARNEL_WINE64 wine64)

get_property(native_fingerprint GLOBAL PROPERTY SKARNEL_PLUGIN_FINGERPRINT)

# architecture name in file names, toolchain, wine loader
set(skarnel_windows_builds "x86 i686 SKARNEL_WINE" "x86_64 x86_64 SKARNEL_WINE64")

foreach(build IN LISTS skarnel_windows_builds)
  string(REPLACE " " ";" build "${build}")
  list(GET build 0 arch)
  list(GET build 1 processor)
  list(GET build 2 wine_variable)

  find_program(SKARNEL_MINGW_${processor} ${processor}-w64-mingw32-g++-posix)
  if(NOT SKARNEL_MINGW_${processor})
    message(WARNING "${processor}-w64-mingw32-g++-posix not found: no skarnel-windows-${arch}.dll "
                    "(scripts/deps.sh installs it)")
    continue()
  endif()

  set(binary_dir ${CMAKE_BINARY_DIR}/windows-${arch})
  set(dll ${CMAKE_BINARY_DIR}/plugin/skarnel-windows-${arch}.dll)
  set(link_map ${binary_dir}/skarnel-windows-${arch}.map)
  set(suite ${binary_dir}/tests/plugin/skarnel_plugin_tests.exe)
  set(clip_test ${binary_dir}/tests/golden/skarnel_clip_exhaustive_test.exe)
  set(refresh_test ${binary_dir}/tests/golden/skarnel_refresh_exhaustive_test.exe)
  set(mapping_test ${binary_dir}/tests/golden/skarnel_mapping_exhaustive_test.exe)
  set(targets skarnel_vst)
  if(SKARNEL_TESTS)
    list(APPEND targets skarnel_plugin_tests skarnel_clip_exhaustive_test
                        skarnel_refresh_exhaustive_test skarnel_mapping_exhaustive_test)
  endif()

  ExternalProject_Add(skarnel_windows_${arch}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${binary_dir}
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchain-mingw-${processor}.cmake
      -DCMAKE_BUILD_TYPE=Release
      -DSKARNEL_TESTS=${SKARNEL_TESTS}
      -DSKARNEL_CLI=OFF
      -DSKARNEL_BENCH=OFF
      -DSKARNEL_WINDOWS=OFF
      -DSKARNEL_PLUGIN_DIR=${CMAKE_BINARY_DIR}/plugin
      "-DCMAKE_MODULE_LINKER_FLAGS=-Wl,-Map=${link_map}"
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${binary_dir} --target ${targets}
    BUILD_ALWAYS TRUE
    BUILD_BYPRODUCTS ${dll} ${suite} ${clip_test} ${refresh_test}
                     ${mapping_test}
    INSTALL_COMMAND ""
    USES_TERMINAL_CONFIGURE TRUE
    USES_TERMINAL_BUILD TRUE)

  if(NOT SKARNEL_TESTS)
    continue()
  endif()

  add_test(NAME plugin.exports.windows-${arch}
    COMMAND ${CMAKE_COMMAND} -DFORMAT=pe -DFILE=${dll}
            -DOBJDUMP=${processor}-w64-mingw32-objdump
            -P ${PROJECT_SOURCE_DIR}/tests/plugin/check_exports.cmake)
  # Nothing of the C library's mathematics in the DLL: neither imported nor
  # linked in from the MinGW runtime (the link map names every archive
  # member and the symbol that pulled it in).
  add_test(NAME plugin.math.windows-${arch}
    COMMAND ${CMAKE_COMMAND} -DFILE=${dll} -DMAP=${link_map}
            -DOBJDUMP=${processor}-w64-mingw32-objdump
            -P ${PROJECT_SOURCE_DIR}/tests/plugin/check_math.cmake)

  if(NOT ${wine_variable})
    message(WARNING "wine not found: the Windows plug-in suite is not run (scripts/deps.sh)")
    continue()
  endif()
  # Wine sees the build tree through drive Z:. The suite's fingerprint test
  # compares the DLL's output and texts with the native module's.
  string(REPLACE "/" "\\" dll_in_wine "Z:${dll}")
  string(REPLACE "/" "\\" fingerprint_in_wine "Z:${native_fingerprint}")
  add_test(NAME plugin.windows-${arch}
    COMMAND ${${wine_variable}} ${suite} --gtest_brief=1 "--plugin=${dll_in_wine}"
            "--expect-fingerprint=${fingerprint_in_wine}")
  set_tests_properties(plugin.windows-${arch} PROPERTIES
    FIXTURES_REQUIRED "skarnel_wine_prefix;skarnel_plugin_fingerprint"
    ENVIRONMENT "WINEPREFIX=${skarnel_wine_prefix};WINEDEBUG=-all"
    TIMEOUT 300)
  # The engine's clip curves, band designs and mappings as this
  # architecture's compiler and runtime build them, held to the results
  # recorded on Linux.
  foreach(proof clip refresh mapping)
    add_test(NAME golden.${proof}-exhaustive.windows-${arch}
      COMMAND ${${wine_variable}} ${${proof}_test} --gtest_brief=1)
    set_tests_properties(golden.${proof}-exhaustive.windows-${arch} PROPERTIES
      FIXTURES_REQUIRED skarnel_wine_prefix
      ENVIRONMENT "WINEPREFIX=${skarnel_wine_prefix};WINEDEBUG=-all"
      LABELS exhaustive
      RUN_SERIAL TRUE
      TIMEOUT 900)
  endforeach()
  set(skarnel_wine_needed TRUE)
endforeach()

# One wine prefix in the build tree for both suites, made before their first
# run, so that a fresh machine needs nothing set up by hand.
if(skarnel_wine_needed)
  add_test(NAME plugin.windows-prefix
    COMMAND ${CMAKE_COMMAND} -DPREFIX=${skarnel_wine_prefix} -DWINE=${SKARNEL_WINE}
            -P ${PROJECT_SOURCE_DIR}/cmake/WinePrefix.cmake)
  set_tests_properties(plugin.windows-prefix PROPERTIES
    FIXTURES_SETUP skarnel_wine_prefix
    TIMEOUT 600)
endif()
