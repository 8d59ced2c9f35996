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

# skarnel_wine_test(NAME LABEL [TIMEOUT seconds] [SERIAL] [ENVIRONMENT var=value...]
#                   COMMAND wine program args...): a test of a Windows program
# under wine, in the build tree's own prefix (made by the test
# plugin.windows-prefix first), labelled with its area.
function(skarnel_wine_test name label)
  cmake_parse_arguments(PARSE_ARGV 2 wine_test "SERIAL" "TIMEOUT" "ENVIRONMENT;COMMAND;LABELS")
  if(NOT wine_test_TIMEOUT)
    set(wine_test_TIMEOUT 300)
  endif()
  add_test(NAME ${name} COMMAND ${wine_test_COMMAND})
  set_tests_properties(${name} PROPERTIES
    FIXTURES_REQUIRED skarnel_wine_prefix
    ENVIRONMENT "WINEPREFIX=${skarnel_wine_prefix};WINEDEBUG=-all;${wine_test_ENVIRONMENT}"
    LABELS "${label};windows;${wine_test_LABELS}"
    TIMEOUT ${wine_test_TIMEOUT})
  if(wine_test_SERIAL)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()

# skarnel_windows: every build step that runs in the cross builds' trees, so
# that scripts can build them first and alone (scripts/jobs.sh): each runs
# its own ninja with CMAKE_BUILD_PARALLEL_LEVEL's job count, one at a time
# (the console pool), and alone they do not add to the outer build's jobs.
add_custom_target(skarnel_windows)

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
  set(clap_module ${CMAKE_BINARY_DIR}/plugin/clap/${arch}-win/Skarnel.clap)
  set(clap_suite ${binary_dir}/tests/clap/skarnel_clap_tests.exe)
  set(clip_test ${binary_dir}/tests/golden/skarnel_clip_exhaustive_test.exe)
  set(refresh_test ${binary_dir}/tests/golden/skarnel_refresh_exhaustive_test.exe)
  set(mapping_test ${binary_dir}/tests/golden/skarnel_mapping_exhaustive_test.exe)
  set(golden_test ${binary_dir}/tests/golden/skarnel_golden_test.exe)
  # skarnel_plugins: every module that skarnel_add_plugin_module makes.
  set(targets skarnel_plugins)
  if(SKARNEL_TESTS)
    list(APPEND targets skarnel_plugin_tests skarnel_vst3_tests skarnel_clap_tests
                        skarnel_clip_exhaustive_test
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
    BUILD_BYPRODUCTS ${dll} ${suite} ${vst3_module} ${vst3_suite} ${clap_module} ${clap_suite}
                     ${clip_test} ${refresh_test}
                     ${mapping_test} ${golden_test}
    INSTALL_COMMAND ""
    USES_TERMINAL_CONFIGURE TRUE
    USES_TERMINAL_BUILD TRUE)
  add_dependencies(skarnel_windows skarnel_windows_${arch})

  if(NOT SKARNEL_TESTS)
    continue()
  endif()

  add_test(NAME plugin.exports.windows-${arch}
    COMMAND ${CMAKE_COMMAND} -DFORMAT=pe -DFILE=${dll}
            -DOBJDUMP=${processor}-w64-mingw32-objdump
            -P ${PROJECT_SOURCE_DIR}/tests/plugin/check_exports.cmake)
  set_tests_properties(plugin.exports.windows-${arch} PROPERTIES LABELS "plugin;windows")
  add_test(NAME vst3.exports.windows-${arch}
    COMMAND ${CMAKE_COMMAND} -DFORMAT=pe -DFILE=${vst3_module}
            -DOBJDUMP=${processor}-w64-mingw32-objdump "-DEXPECTED=ExitDll;GetPluginFactory;InitDll"
            -P ${PROJECT_SOURCE_DIR}/tests/plugin/check_exports.cmake)
  set_tests_properties(vst3.exports.windows-${arch} PROPERTIES LABELS "vst3;windows")
  add_test(NAME clap.exports.windows-${arch}
    COMMAND ${CMAKE_COMMAND} -DFORMAT=pe -DFILE=${clap_module}
            -DOBJDUMP=${processor}-w64-mingw32-objdump "-DEXPECTED=clap_entry"
            -P ${PROJECT_SOURCE_DIR}/tests/plugin/check_exports.cmake)
  set_tests_properties(clap.exports.windows-${arch} PROPERTIES LABELS "clap;windows")
  # Nothing of the C library's mathematics in any module: neither
  # imported nor linked in from the MinGW runtime (each module's link map,
  # beside its objects, names every archive member and the symbol that
  # pulled it in).
  foreach(module "plugin|${dll}|shell/skarnel_vst.map" "vst3|${vst3_module}|vst3/skarnel_vst3.map"
                 "clap|${clap_module}|clap/skarnel_clap.map")
    string(REPLACE "|" ";" module "${module}")
    list(GET module 0 format)
    list(GET module 1 file)
    list(GET module 2 map)
    add_test(NAME ${format}.math.windows-${arch}
      COMMAND ${CMAKE_COMMAND} -DFILE=${file} -DMAP=${binary_dir}/${map}
              -DOBJDUMP=${processor}-w64-mingw32-objdump
              -P ${PROJECT_SOURCE_DIR}/tests/plugin/check_math.cmake)
    set_tests_properties(${format}.math.windows-${arch} PROPERTIES LABELS "${format};windows")
  endforeach()

  if(NOT ${wine_variable})
    message(WARNING "wine not found: the Windows plug-in suite is not run (scripts/deps.sh)")
    continue()
  endif()
  # Wine sees the build tree through drive Z:. The suite's fingerprint test
  # compares the DLL's output and texts with the native module's.
  string(REPLACE "/" "\\" dll_in_wine "Z:${dll}")
  string(REPLACE "/" "\\" fingerprint_in_wine "Z:${native_fingerprint}")
  skarnel_wine_test(plugin.windows-${arch} plugin
    COMMAND ${${wine_variable}} ${suite} --gtest_brief=1 "--plugin=${dll_in_wine}"
            "--expect-fingerprint=${fingerprint_in_wine}")
  set_property(TEST plugin.windows-${arch} APPEND PROPERTY FIXTURES_REQUIRED
               skarnel_plugin_fingerprint)
  # The engine's whole chain, clip curves, band designs and mappings as this
  # architecture's compiler and runtime build them, held to the results
  # recorded on Linux.
  skarnel_wine_test(golden.windows-${arch} golden
    COMMAND ${${wine_variable}} ${golden_test} --gtest_brief=1)
  foreach(proof clip refresh mapping)
    skarnel_wine_test(golden.${proof}-exhaustive.windows-${arch} golden LABELS exhaustive
      SERIAL TIMEOUT 900
      COMMAND ${${wine_variable}} ${${proof}_test} --gtest_brief=1)
  endforeach()
  # The VST 3 suite loads the bundle as a Windows host does and compares the
  # module with the VST 2 DLL of the same architecture.
  string(REPLACE "/" "\\" bundle_in_wine "Z:${SKARNEL_VST3_BUNDLE}")
  skarnel_wine_test(vst3.windows-${arch} vst3
    COMMAND ${${wine_variable}} ${vst3_suite} --gtest_brief=1 "--vst3=${bundle_in_wine}"
            "--plugin=${dll_in_wine}")
  # The CLAP suite loads the file through the strict host as a Windows host
  # does and compares it with the VST 2 DLL of the same architecture.
  string(REPLACE "/" "\\" clap_in_wine "Z:${clap_module}")
  skarnel_wine_test(clap.windows-${arch} clap
    COMMAND ${${wine_variable}} ${clap_suite} --gtest_brief=1 "--clap=${clap_in_wine}"
            "--plugin=${dll_in_wine}")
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
    LABELS "plugin;windows"
    TIMEOUT 600)
endif()

# The validator's Windows programs build in the cross trees too (the tests'
# CMakeLists.txt adds their steps once this file has made the trees).
function(skarnel_windows_add_late_steps)
  foreach(arch x86 x86_64)
    if(TARGET skarnel_validator_windows_${arch})
      add_dependencies(skarnel_windows skarnel_validator_windows_${arch})
    endif()
  endforeach()
endfunction()
cmake_language(DEFER CALL skarnel_windows_add_late_steps)
