# The Windows packages, from the DLLs that cmake/Windows.cmake builds:
#   skarnel-<version>-windows.zip   32-bit/ and 64-bit/ DLLs, INSTALL.txt, LICENSE.txt
#   skarnel-<version>-setup.exe     the NSIS installer (skarnel.nsi)
# Both are made from one staged copy of their files, dated SOURCE_DATE_EPOCH.
set(dll32 ${CMAKE_BINARY_DIR}/plugin/skarnel-windows-x86.dll)
set(dll64 ${CMAKE_BINARY_DIR}/plugin/skarnel-windows-x86_64.dll)
if(NOT TARGET skarnel_windows_x86 OR NOT TARGET skarnel_windows_x86_64)
  message(FATAL_ERROR "The Windows packages need both DLLs: configure with SKARNEL_WINDOWS on "
                      "and both MinGW-w64 compilers installed (scripts/deps.sh)")
endif()
find_program(SKARNEL_MAKENSIS makensis REQUIRED)
find_program(SKARNEL_ZIP zip REQUIRED)

configure_file(INSTALL.txt.in ${CMAKE_CURRENT_BINARY_DIR}/INSTALL.txt @ONLY)

set(stage ${CMAKE_CURRENT_BINARY_DIR}/windows)
set(staged ${stage}.staged)
add_custom_command(OUTPUT ${staged}
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/stage-windows.sh ${stage} ${skarnel_epoch}
          32-bit/skarnel-windows-x86.dll=${dll32}
          64-bit/skarnel-windows-x86_64.dll=${dll64}
          INSTALL.txt=${CMAKE_CURRENT_BINARY_DIR}/INSTALL.txt
          LICENSE.txt=${PROJECT_SOURCE_DIR}/LICENSE
  COMMAND ${CMAKE_COMMAND} -E touch ${staged}
  DEPENDS ${dll32} ${dll64} ${CMAKE_CURRENT_BINARY_DIR}/INSTALL.txt ${PROJECT_SOURCE_DIR}/LICENSE
          stage-windows.sh
  COMMENT "Staging the Windows packages' files"
  VERBATIM)

set(zip ${SKARNEL_DIST_DIR}/skarnel-${PROJECT_VERSION}-windows.zip)
add_custom_command(OUTPUT ${zip}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${SKARNEL_DIST_DIR}
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/make-zip.sh ${stage} ${zip}
  DEPENDS ${staged} make-zip.sh
  COMMENT "Writing ${zip}"
  VERBATIM)

# makensis writes its output in place: a temporary name, renamed once done.
set(setup ${SKARNEL_DIST_DIR}/skarnel-${PROJECT_VERSION}-setup.exe)
add_custom_command(OUTPUT ${setup}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${SKARNEL_DIST_DIR}
  COMMAND ${SKARNEL_MAKENSIS} -V2 -NOCD
          -DVERSION=${PROJECT_VERSION} -DVERSION4=${PROJECT_VERSION}.0
          -DSTAGE=${stage} -DOUTFILE=${setup}.tmp
          ${CMAKE_CURRENT_SOURCE_DIR}/skarnel.nsi
  COMMAND sync ${setup}.tmp
  COMMAND ${CMAKE_COMMAND} -E rename ${setup}.tmp ${setup}
  DEPENDS ${staged} skarnel.nsi
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
  COMMENT "Writing ${setup}"
  VERBATIM)

add_custom_target(skarnel_windows_packages ALL DEPENDS ${zip} ${setup})
add_dependencies(skarnel_windows_packages skarnel_windows_x86 skarnel_windows_x86_64)
