# GoogleTest for cross builds, compiled from Debian's source package
# (googletest, in /usr/src/googletest) with the cross compiler: there is no
# prebuilt GTest for MinGW. Gives the same GTest::gtest and GTest::gtest_main
# targets as find_package(GTest).
set(SKARNEL_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
if(NOT EXISTS ${SKARNEL_GTEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest source in ${SKARNEL_GTEST_SOURCE} (Debian package googletest)")
endif()

set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
add_subdirectory(${SKARNEL_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
# Someone else's code: our warnings are not its errors.
foreach(target gtest gtest_main)
  target_compile_options(${target} PRIVATE -w)
endforeach()
