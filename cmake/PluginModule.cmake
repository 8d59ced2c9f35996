# skarnel_add_plugin_module(TARGET
#     SOURCES source...                 the module's own sources
#     LIBRARIES library...              linked privately (the engine, a binding)
#     OUTPUT_NAME name                  file name without the suffix
#     [SUFFIX suffix]                   default: the platform's module suffix
#     OUTPUT_DIRECTORY folder
#     [DEF_FILE file]                   Windows: the export list
#     [VERSION_SCRIPT file]             Linux: the names that leave the module
#                                       (both relative to the caller's folder)
#     [STDCALL_FIXUP]                   32-bit Windows: bind the .def file's
#                                       undecorated names to __stdcall ones
#     [DESCRIPTION text])               Windows: the version resource's file
#                                       description (default: the product's)
#
# One loadable plug-in module, built the same way for every format: no prefix,
# hidden symbols, only the exports file's names leave it. On Windows the
# compiler's runtime is linked in statically (users' machines have no MinGW
# runtime, so the module imports system DLLs only), a version resource gives
# product, company and version (cmake/version.rc.in), Release builds are
# stripped, and the linker writes a map <TARGET>.map into the caller's binary
# folder, which the test that no elementary function of the C library is
# linked in reads (tests/plugin/check_math.cmake).
# On Linux, a module with undefined symbols fails to link.
#
# The target skarnel_plugins builds every such module (the Windows cross
# builds build just that, cmake/Windows.cmake).
#
# SKARNEL_PLUGIN_PLATFORM (linux, windows) and SKARNEL_PLUGIN_ARCH (x86,
# x86_64) name the platform and architecture being built, for file names.
if(WIN32)
  set(SKARNEL_PLUGIN_PLATFORM windows)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(SKARNEL_PLUGIN_ARCH x86)
  else()
    set(SKARNEL_PLUGIN_ARCH x86_64)
  endif()
else()
  string(TOLOWER ${CMAKE_SYSTEM_NAME} SKARNEL_PLUGIN_PLATFORM)
  set(SKARNEL_PLUGIN_ARCH ${CMAKE_SYSTEM_PROCESSOR})
endif()

add_custom_target(skarnel_plugins)
if(WIN32)
  enable_language(RC)
endif()
set(SKARNEL_PRODUCT Skarnel)
set(SKARNEL_VENDOR Orvantis)

function(skarnel_add_plugin_module target)
  cmake_parse_arguments(PARSE_ARGV 1 module "STDCALL_FIXUP"
                        "OUTPUT_NAME;SUFFIX;OUTPUT_DIRECTORY;DEF_FILE;VERSION_SCRIPT;DESCRIPTION" "SOURCES;LIBRARIES")
  if(module_UNPARSED_ARGUMENTS OR NOT module_OUTPUT_NAME OR NOT module_OUTPUT_DIRECTORY)
    message(FATAL_ERROR "skarnel_add_plugin_module(${target}): OUTPUT_NAME and OUTPUT_DIRECTORY "
                        "are needed; not understood: ${module_UNPARSED_ARGUMENTS}")
  endif()

  add_library(${target} MODULE ${module_SOURCES})
  target_link_libraries(${target} PRIVATE ${module_LIBRARIES})
  add_dependencies(skarnel_plugins ${target})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${module_OUTPUT_NAME}
    LIBRARY_OUTPUT_DIRECTORY ${module_OUTPUT_DIRECTORY}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(DEFINED module_SUFFIX)
    set_target_properties(${target} PROPERTIES SUFFIX ${module_SUFFIX})
  endif()

  if(WIN32)
    if(NOT module_DESCRIPTION)
      set(module_DESCRIPTION "${SKARNEL_EFFECT_NAME}")
    endif()
    if(DEFINED module_SUFFIX)
      set(module_file_name ${module_OUTPUT_NAME}${module_SUFFIX})
    else()
      set(module_file_name ${module_OUTPUT_NAME}${CMAKE_SHARED_MODULE_SUFFIX})
    endif()
    configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/version.rc.in
                   ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc @ONLY)
    target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
    if(module_DEF_FILE)
      target_sources(${target} PRIVATE ${module_DEF_FILE})
    endif()
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++
                        $<$<CONFIG:Release,MinSizeRel>:-s>
                        -Wl,-Map=${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
    if(module_STDCALL_FIXUP AND CMAKE_SIZEOF_VOID_P EQUAL 4)
      target_link_options(${target} PRIVATE -Wl,--enable-stdcall-fixup)
    endif()
  else()
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
    if(module_VERSION_SCRIPT)
      get_filename_component(script ${module_VERSION_SCRIPT} ABSOLUTE
                             BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      target_link_options(${target} PRIVATE -Wl,--version-script=${script})
      set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
    endif()
  endif()
endfunction()
