# Binaries that depend on the sources alone: neither the folder they were
# built in nor the time of the build ends up in them, so that two builds of
# one commit in two folders give the same bytes (scripts/release.sh's builds
# are compared so). GCC takes the last matching map, so the build folder,
# which may lie inside the source tree, comes second.
add_compile_options(
  -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
  -ffile-prefix-map=${CMAKE_BINARY_DIR}=build)

if(WIN32)
  # MinGW's linker writes the link time into the PE header unless told not
  # to, and picks a DLL's preferred load address from a hash of the output's
  # path: the fixed default address instead (Windows moves DLLs anyway).
  add_link_options(-Wl,--no-insert-timestamp -Wl,--disable-auto-image-base)
endif()
