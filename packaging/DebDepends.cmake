# Run by cpack once it has staged the package's files (CPACK_PRE_BUILD_SCRIPTS):
# the Depends line, from dpkg-shlibdeps over every ELF object staged.
# CPack's own shlibdeps step would also add postinst and postrm scripts that
# run ldconfig for the plug-ins below /usr/lib, which are no libraries that
# the dynamic linker looks up.
set(stage ${CPACK_TEMPORARY_DIRECTORY})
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
set(work ${CPACK_TOPLEVEL_DIRECTORY}/shlibdeps)
file(REMOVE_RECURSE ${work})
file(WRITE ${work}/debian/control "")
execute_process(COMMAND dpkg-shlibdeps -O ${objects}
  WORKING_DIRECTORY ${work}
  OUTPUT_VARIABLE substvars ERROR_VARIABLE errors
  RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT substvars MATCHES "shlibs:Depends=([^\n]+)")
  message(FATAL_ERROR "dpkg-shlibdeps failed (${status}): ${errors}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS ${CMAKE_MATCH_1})
message(STATUS "Depends: ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
