# The Windows plug-ins, built by the normal build: this same source tree is
# configured once more per architecture with a MinGW-w64 toolchain (an
# external project in <build>/windows-<arch>), which writes
#   <build>/plugin/skarnel-windows-x86.dll      (32-bit, the primary target)
#   <build>/plugin/skarnel-windows-x86_64.dll   (64-bit)
#   <build>/plugin/Skarnel.vst3/Contents/x86-win/Skarnel.vst3      (VST 3)
#   <build>/plugin/Skarnel.vst3/Contents/x86_64-win/Skarnel.vst3
# beside the Linux modules, and builds the plug-in and VST 3 suites as Windows
# programs. CTest runs them under wine against each module and checks each
# module's exports and imports.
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
  set(suite ${binary_dir}/tests/plugin/skarnel_plugin_tests.exe)
  set(vst3_module ${CMAKE_BINARY_DIR}/plugin/Skarnel.vst3/Contents/${arch}-win/Skarnel.vst3)
  set(vst3_suite ${binary_dir}/tests/vst3/skarnel_vst3_tests.exe)
  set(clip_test ${binary_dir}/tests/golden/skarnel_clip_exhaustive_test.exe)
  set(refresh_test ${binary_dir}/tests/golden/skarnel_refresh_exhaustive_test.exe)
  set(mapping_test ${binary_dir}/tests/golden/skarnel_mapping_exhaustive_test.exe)
  set(golden_test ${binary_dir}/tests/golden/skarnel_golden_test.exe)
  set(targets skarnel_vst skarnel_vst3)
  if(SKARNEL_TESTS)
    list(APPEND targets skarnel_plugin_tests skarnel_vst3_tests skarnel_clip_exhaustive_test
                        skarnel_refresh_exhaustive_test skarnel_mapping_exhaustive_test
                        skarnel_golden_test)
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
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${binary_dir} --target ${targets}
    BUILD_ALWAYS TRUE
    BUILD_BYPRODUCTS ${dll} ${suite} ${vst3_module} ${vst3_suite} ${clip_test} ${refresh_test}
                     ${mapping_test} ${golden_test}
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
  add_test(NAME vst3.exports.windows-${arch}
    COMMAND ${CMAKE_COMMAND} -DFORMAT=pe -DFILE=${vst3_module}
            -DOBJDUMP=${processor}-w64-mingw32-objdump "-DEXPECTED=ExitDll;GetPluginFactory;InitDll"
            -P ${PROJECT_SOURCE_DIR}/tests/plugin/check_exports.cmake)
  # Nothing of the C library's mathematics in either module: neither
  # imported nor linked in from the MinGW runtime (each module's link map,
  # beside its objects, names every archive member and the symbol that
  # pulled it in).
  foreach(module "plugin|${dll}|shell/skarnel_vst.map" "vst3|${vst3_module}|vst3/skarnel_vst3.map")
    string(REPLACE "|" ";" module "${module}")
    list(GET module 0 format)
    list(GET module 1 file)
    list(GET module 2 map)
    add_test(NAME ${format}.math.windows-${arch}
      COMMAND ${CMAKE_COMMAND} -DFILE=${file} -DMAP=${binary_dir}/${map}
              -DOBJDUMP=${processor}-w64-mingw32-objdump
              -P ${PROJECT_SOURCE_DIR}/tests/plugin/check_math.cmake)
  endforeach()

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
  # The engine's whole chain, clip curves, band designs and mappings as this
  # architecture's compiler and runtime build them, held to the results
  # recorded on Linux.
  add_test(NAME golden.windows-${arch} COMMAND ${${wine_variable}} ${golden_test} --gtest_brief=1)
  set_tests_properties(golden.windows-${arch} PROPERTIES
    FIXTURES_REQUIRED skarnel_wine_prefix
    ENVIRONMENT "WINEPREFIX=${skarnel_wine_prefix};WINEDEBUG=-all"
    TIMEOUT 300)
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
  # The VST 3 suite loads the bundle as a Windows host does and compares the
  # module with the VST 2 DLL of the same architecture.
  string(REPLACE "/" "\\" bundle_in_wine "Z:${SKARNEL_VST3_BUNDLE}")
  add_test(NAME vst3.windows-${arch}
    COMMAND ${${wine_variable}} ${vst3_suite} --gtest_brief=1 "--vst3=${bundle_in_wine}"
            "--plugin=${dll_in_wine}")
  set_tests_properties(vst3.windows-${arch} PROPERTIES
    FIXTURES_REQUIRED skarnel_wine_prefix
    ENVIRONMENT "WINEPREFIX=${skarnel_wine_prefix};WINEDEBUG=-all"
    TIMEOUT 300)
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
