# The web page's engine: this source tree's web/wasm project configured once
# more with Debian's Emscripten (an external project in <build>/wasm), which
# writes <build>/wasm/skarnel.wasm and the golden test for Node. Then the
# site, bundled by esbuild from web/node_modules (npm ci --prefix web, which
# scripts/deps.sh runs), in <build>/web. CTest runs the golden test and the
# cross-binary sessions on the WebAssembly build under Node, and the page in
# Chromium (label web; skipped where Chromium is not installed).
include(ExternalProject)

find_program(SKARNEL_EMCMAKE emcmake)
find_program(SKARNEL_NODE node)
set(emscripten_toolchain /usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
if(NOT SKARNEL_EMCMAKE OR NOT SKARNEL_NODE OR NOT EXISTS ${emscripten_toolchain})
  message(WARNING "Emscripten or node not found: no web page (scripts/deps.sh installs them)")
  return()
endif()

# Debian's Emscripten runs its JavaScript tools with node and finds their
# modules (acorn) in Debian's folder, which a node from elsewhere does not
# search by itself.
set(emscripten_env ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
set(wasm_dir ${CMAKE_BINARY_DIR}/wasm)
set(wasm_module ${wasm_dir}/skarnel.wasm)
set(wasm_golden ${wasm_dir}/skarnel_golden_test.js)
ExternalProject_Add(skarnel_wasm
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/web/wasm
  BINARY_DIR ${wasm_dir}
  CMAKE_COMMAND ${emscripten_env} ${CMAKE_COMMAND}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${emscripten_toolchain}
    -DCMAKE_BUILD_TYPE=Release
    -DSKARNEL_TESTS=${SKARNEL_TESTS}
  BUILD_COMMAND ${emscripten_env} ${CMAKE_COMMAND} --build ${wasm_dir}
  BUILD_ALWAYS TRUE
  BUILD_BYPRODUCTS ${wasm_module} ${wasm_golden}
  INSTALL_COMMAND ""
  USES_TERMINAL_BUILD TRUE)

set(site_dir ${CMAKE_BINARY_DIR}/web)
if(EXISTS ${PROJECT_SOURCE_DIR}/web/node_modules/esbuild)
  file(GLOB site_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/web/src/*)
  add_custom_command(OUTPUT ${site_dir}/index.html
    COMMAND ${SKARNEL_NODE} ${PROJECT_SOURCE_DIR}/web/build.mjs --wasm ${wasm_module}
            --out ${site_dir}
    DEPENDS ${site_sources} ${PROJECT_SOURCE_DIR}/web/build.mjs ${wasm_module} skarnel_wasm
    COMMENT "Bundling the web page into ${site_dir}"
    VERBATIM)
  add_custom_target(skarnel_web_site ALL DEPENDS ${site_dir}/index.html)
else()
  message(WARNING "web/node_modules missing (npm ci --prefix web): the site is not built")
endif()

if(NOT SKARNEL_TESTS)
  return()
endif()

# Node 18 and later fetch the module by URL where Emscripten 3.1.6 expects a
# file; without fetch it reads the file. The hand-over test needs threads,
# which this single-threaded build has not.
add_test(NAME web.golden
  COMMAND ${SKARNEL_NODE} --no-experimental-fetch ${wasm_golden} --gtest_filter=-GoldenHandOver.*)
add_test(NAME web.sessions
  COMMAND ${SKARNEL_NODE} ${PROJECT_SOURCE_DIR}/tests/web/sessions_test.mjs --wasm ${wasm_module}
          --skarnel $<TARGET_FILE:skarnel>)
add_test(NAME web.browser
  COMMAND ${SKARNEL_NODE} ${PROJECT_SOURCE_DIR}/tests/web/browser_test.mjs --site ${site_dir}
          --skarnel $<TARGET_FILE:skarnel> --out ${CMAKE_BINARY_DIR}/web-test)
set(web_tests web.golden web.sessions web.browser)
# The page's TypeScript checked (esbuild bundles it unchecked).
if(EXISTS ${PROJECT_SOURCE_DIR}/web/node_modules/typescript)
  add_test(NAME web.types
    COMMAND ${SKARNEL_NODE} ${PROJECT_SOURCE_DIR}/web/node_modules/typescript/bin/tsc
            -p ${PROJECT_SOURCE_DIR}/web/tsconfig.json)
  list(APPEND web_tests web.types)
endif()
set_tests_properties(${web_tests} PROPERTIES LABELS web)
set_tests_properties(web.browser PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180 RUN_SERIAL TRUE)
set_tests_properties(web.golden web.sessions PROPERTIES TIMEOUT 120)
