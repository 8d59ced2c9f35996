# Run by cpack once it has staged the packages' files (CPACK_PRE_BUILD_SCRIPTS):
# each package's Depends line, from dpkg-shlibdeps over the ELF objects
# staged for it (one folder per package, named after its component group);
# the command's package also depends on the plug-ins of its own version.
# CPack's own shlibdeps step would also add postinst and postrm scripts that
# run ldconfig for the plug-ins below /usr/lib, which are no libraries that
# the dynamic linker looks up.
set(work ${CPACK_TOPLEVEL_DIRECTORY}/shlibdeps)
foreach(group plugins command)
  set(stage ${CPACK_TEMPORARY_DIRECTORY}/${group})
  file(GLOB_RECURSE files LIST_DIRECTORIES false ${stage}/*)
  set(objects)
  foreach(file IN LISTS files)
    file(READ ${file} magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46" AND NOT IS_SYMLINK ${file})
      list(APPEND objects -e${file})
    endif()
  endforeach()
  if(NOT objects)
    message(FATAL_ERROR "No ELF objects in ${stage}")
  endif()

  # dpkg-shlibdeps wants a source package's debian/control to stand in.
  file(REMOVE_RECURSE ${work})
  file(WRITE ${work}/debian/control "")
  execute_process(COMMAND dpkg-shlibdeps -O ${objects}
    WORKING_DIRECTORY ${work}
    OUTPUT_VARIABLE substvars ERROR_VARIABLE errors
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT substvars MATCHES "shlibs:Depends=([^\n]+)")
    message(FATAL_ERROR "dpkg-shlibdeps failed (${status}): ${errors}")
  endif()
  string(TOUPPER ${group} variable)
  set(CPACK_DEBIAN_${variable}_PACKAGE_DEPENDS ${CMAKE_MATCH_1})
endforeach()
string(PREPEND CPACK_DEBIAN_COMMAND_PACKAGE_DEPENDS
  "${CPACK_DEBIAN_PLUGINS_PACKAGE_NAME} (= ${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}), ")
message(STATUS "Depends of the plug-ins: ${CPACK_DEBIAN_PLUGINS_PACKAGE_DEPENDS}")
message(STATUS "Depends of the command: ${CPACK_DEBIAN_COMMAND_PACKAGE_DEPENDS}")
