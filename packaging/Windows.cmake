# The Windows packages, from the modules that cmake/Windows.cmake builds:
#   skarnel-<version>-windows.zip   all in one folder of the zip's name:
#                                   32-bit/ and 64-bit/ VST 2 DLLs, the VST 3
#                                   bundle (where the tree builds one) with
#                                   both architectures, CLAP/x86/ and
#                                   CLAP/x86_64/Skarnel.clap (where the tree
#                                   builds them), INSTALL.txt, LICENSE.txt
#   skarnel-<version>-setup.exe     the NSIS installer (skarnel.nsi)
# Both are made from one staged copy of those files, dated SOURCE_DATE_EPOCH.
if(NOT TARGET skarnel_windows_x86 OR NOT TARGET skarnel_windows_x86_64)
  message(FATAL_ERROR "The Windows packages need both DLLs: configure with SKARNEL_WINDOWS on "
                      "and both MinGW-w64 compilers installed (scripts/deps.sh)")
endif()
find_program(SKARNEL_MAKENSIS makensis REQUIRED)
find_program(SKARNEL_ZIP zip REQUIRED)


# Name in the packages = file in the build.
set(plugins ${CMAKE_BINARY_DIR}/plugin)
set(windows_files
    32-bit/skarnel-windows-x86.dll=${plugins}/skarnel-windows-x86.dll
    64-bit/skarnel-windows-x86_64.dll=${plugins}/skarnel-windows-x86_64.dll
    INSTALL.txt=${CMAKE_CURRENT_BINARY_DIR}/INSTALL.txt
    LICENSE.txt=${PROJECT_SOURCE_DIR}/LICENSE)
set(makensis_defines)
if(TARGET skarnel_vst3)
  foreach(file x86-win/Skarnel.vst3 x86_64-win/Skarnel.vst3 Resources/moduleinfo.json)
    list(APPEND windows_files
         VST3/Skarnel.vst3/Contents/${file}=${SKARNEL_VST3_BUNDLE}/Contents/${file})
  endforeach()
  list(APPEND makensis_defines -DVST3)
  string(JOIN "\n" vst3_note ""
    "VST 3 hosts: copy the folder VST3\\Skarnel.vst3 (one bundle, both"
    "architectures) into C:\\Program Files\\Common Files\\VST3 for 64-bit hosts,"
    "or into C:\\Program Files (x86)\\Common Files\\VST3 for 32-bit ones."
    "")
  set(vst3_installer_note "\nIts VST 3 components put the bundle into Common Files\\VST3.")
endif()
if(TARGET skarnel_clap)
  foreach(arch x86 x86_64)
    list(APPEND windows_files CLAP/${arch}/Skarnel.clap=${plugins}/clap/${arch}-win/Skarnel.clap)
  endforeach()
  list(APPEND makensis_defines -DCLAP)
  string(JOIN "\n" clap_note ""
    "CLAP hosts: copy CLAP\\x86_64\\Skarnel.clap into"
    "C:\\Program Files\\Common Files\\CLAP for 64-bit hosts, or CLAP\\x86\\Skarnel.clap"
    "into C:\\Program Files (x86)\\Common Files\\CLAP for 32-bit ones."
    "")
  set(clap_installer_note "\nIts CLAP components put Skarnel.clap into Common Files\\CLAP.")
endif()
configure_file(INSTALL.txt.in ${CMAKE_CURRENT_BINARY_DIR}/INSTALL.txt @ONLY)
set(sources ${windows_files})
list(TRANSFORM sources REPLACE "^[^=]*=" "")

# The staged folder has the zip's name, and is the zip's one top folder.
set(release_name skarnel-${PROJECT_VERSION}-windows)
set(stage ${CMAKE_CURRENT_BINARY_DIR}/windows/${release_name})
set(staged ${stage}.staged)
add_custom_command(OUTPUT ${staged}
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/stage-windows.sh ${stage} ${skarnel_epoch} ${windows_files}
  COMMAND ${CMAKE_COMMAND} -E touch ${staged}
  DEPENDS ${sources} stage-windows.sh
  COMMENT "Staging the Windows packages' files"
  VERBATIM)

file(MAKE_DIRECTORY ${SKARNEL_DIST_DIR})
set(zip ${SKARNEL_DIST_DIR}/${release_name}.zip)
add_custom_command(OUTPUT ${zip}
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/make-zip.sh ${stage} ${zip}
  DEPENDS ${staged} make-zip.sh
  COMMENT "Writing ${zip}"
  VERBATIM)

# makensis writes its output in place: a temporary name, renamed once done.
set(setup ${SKARNEL_DIST_DIR}/skarnel-${PROJECT_VERSION}-setup.exe)
add_custom_command(OUTPUT ${setup}
  COMMAND ${SKARNEL_MAKENSIS} -V2 -NOCD
          -DVERSION=${PROJECT_VERSION} -DVERSION4=${PROJECT_VERSION}.0
          -DHOMEPAGE=${SKARNEL_PACKAGE_HOMEPAGE} ${makensis_defines}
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
