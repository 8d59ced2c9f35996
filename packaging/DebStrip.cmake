# Run by cpack once it has staged the packages' files (CPACK_PRE_BUILD_SCRIPTS),
# after CPack's own strip: the compiler's .comment and .note sections go too,
# as Debian's own packages strip them (dh_strip).
file(GLOB_RECURSE files LIST_DIRECTORIES false ${CPACK_TEMPORARY_DIRECTORY}/*)
foreach(file IN LISTS files)
  file(READ ${file} magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46" AND NOT IS_SYMLINK ${file})
    execute_process(COMMAND strip --remove-section=.comment --remove-section=.note ${file}
                    RESULT_VARIABLE status ERROR_VARIABLE errors)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "strip failed on ${file} (${status}): ${errors}")
    endif()
  endif()
endforeach()
