# CPack's DEB generator: the whole install (the VST 2.4 module in
# /usr/lib/vst, the plug-in bundles their areas install, the command in
# /usr/bin, the man page and the documents) as one package,
# skarnel_<version>_amd64.deb. Its Depends line comes from dpkg-shlibdeps
# (DebDepends.cmake); its files' times from SOURCE_DATE_EPOCH, which
# CPackOptions.cmake hands on.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME skarnel)
set(CPACK_PACKAGE_VENDOR Orvantis)
set(CPACK_PACKAGE_CONTACT ${SKARNEL_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "stereo dynamics compressor audio plug-in")
# Lines of at most 80 characters, as Debian wants them; a line for each
# plug-in format the tree builds.
set(formats " * VST 2.4, in /usr/lib/vst")
if(TARGET skarnel_lv2)
  list(APPEND formats " * LV2, in /usr/lib/lv2")
endif()
if(TARGET skarnel_vst3)
  list(APPEND formats " * VST 3, in /usr/lib/vst3")
endif()
if(TARGET skarnel_clap)
  list(APPEND formats " * CLAP, in /usr/lib/clap")
endif()
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Skarnel is a stereo dynamics compressor. Its detector listens to the input"
  "through a high-pass filter and three peaking bands; each channel has its own"
  "gain envelope, and the two can be linked. Make-up gain, a waveshaper and a"
  "saturating clip stage follow the gain stage."
  ""
  "This package holds the plug-in for Linux hosts:"
  ${formats}
  "and skarnel, a command-line host that renders audio files through the"
  "plug-in, lists its parameters, draws its curves and validates VST 2.4"
  "effects.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_OUTPUT_FILE_PREFIX ${SKARNEL_DIST_DIR})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/DebDepends.cmake)

set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/CPackOptions.cmake)
configure_file(CPackOptions.cmake.in ${CPACK_PROJECT_CONFIG_FILE} @ONLY)

include(CPack)
