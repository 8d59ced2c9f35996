# CPack's DEB generator: two packages, as Debian's own plug-in suites split
# them, so that plug-in users do not pull the command's libraries:
#   skarnel-plugins_<version>-<revision>_amd64.deb  the VST 2.4 module in
#       /usr/lib/vst and the bundles the plug-in areas install (VST 3, LV2);
#       it needs only the C and C++ runtimes
#   skarnel_<version>-<revision>_amd64.deb          the command in /usr/bin
#       with its man page and documents; depends on the plug-ins
# The revision is the newest entry's of packaging/changelog.Debian. Each
# package's Depends line comes from dpkg-shlibdeps (DebDepends.cmake); its
# files' times from SOURCE_DATE_EPOCH, which CPackOptions.cmake hands on.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME skarnel)
set(CPACK_PACKAGE_VENDOR Orvantis)
set(CPACK_PACKAGE_CONTACT ${SKARNEL_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${SKARNEL_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${SKARNEL_PACKAGE_HOMEPAGE})
# Each package's description starts with its own summary line (CPack puts
# a CPACK_PACKAGE_DESCRIPTION_SUMMARY of ours in front of both).
string(JOIN "\n" skarnel_about
  "Skarnel is a stereo dynamics compressor. Its detector listens to the input"
  "through a high-pass filter and three peaking bands; each channel has its own"
  "gain envelope, and the two can be linked. Make-up gain, a waveshaper and a"
  "saturating clip stage follow the gain stage."
  "")
# Lines of at most 80 characters, as Debian wants them; a line for each
# plug-in format the tree builds, and the matching Provides.
set(formats " * VST 2.4, in /usr/lib/vst")
set(provides vst-plugin)
set(plugin_components vst)
if(TARGET skarnel_lv2)
  list(APPEND formats " * LV2, in /usr/lib/lv2")
  list(APPEND provides lv2-plugin)
  list(APPEND plugin_components lv2)
endif()
if(TARGET skarnel_vst3)
  list(APPEND formats " * VST 3, in /usr/lib/vst3")
  list(APPEND provides vst3-plugin)
  list(APPEND plugin_components vst3)
endif()
if(TARGET skarnel_clap)
  list(APPEND formats " * CLAP, in /usr/lib/clap")
  list(APPEND provides clap-plugin)
  list(APPEND plugin_components clap)
endif()

string(JOIN "\n" CPACK_DEBIAN_PLUGINS_DESCRIPTION
  "stereo dynamics compressor - plug-ins" "${skarnel_about}"
  "This package holds the plug-in for Linux hosts:"
  ${formats})
string(JOIN "\n" CPACK_DEBIAN_COMMAND_DESCRIPTION
  "stereo dynamics compressor - command-line host" "${skarnel_about}"
  "This package holds skarnel, a command-line host that renders audio files"
  "through the plug-in, lists its parameters, draws its curves and validates"
  "VST 2.4 effects.")
string(JOIN ", " CPACK_DEBIAN_PLUGINS_PACKAGE_PROVIDES ${provides})

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_DEBIAN_PLUGINS_PACKAGE_NAME skarnel-plugins)
set(CPACK_DEBIAN_COMMAND_PACKAGE_NAME skarnel)
set(CPACK_DEBIAN_PLUGINS_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_COMMAND_PACKAGE_SECTION sound)
set(CPACK_COMPONENTS_ALL ${plugin_components} plugins-doc Unspecified doc)

set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_OUTPUT_FILE_PREFIX ${SKARNEL_DIST_DIR})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/DebStrip.cmake
                             ${CMAKE_CURRENT_SOURCE_DIR}/DebDepends.cmake)

set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/CPackOptions.cmake)
configure_file(CPackOptions.cmake.in ${CPACK_PROJECT_CONFIG_FILE} @ONLY)

include(CPack)
cpack_add_component_group(plugins)
cpack_add_component_group(command)
foreach(component IN LISTS plugin_components ITEMS plugins-doc)
  cpack_add_component(${component} GROUP plugins)
endforeach()
cpack_add_component(Unspecified GROUP command)
cpack_add_component(doc GROUP command)
