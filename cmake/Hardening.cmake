# The hardening Debian builds its packages with (dpkg-buildflags with
# hardening=+all), for the release packages' build: a read-only relocation
# table bound at load time, position-independent executables, stack
# protection and fortified libc calls. Linux only: the Windows DLLs link no
# runtime that would check these. The other builds leave it out, so that
# the tests and the sanitizers see the code as it stands.
if(WIN32 OR NOT SKARNEL_PACKAGE)
  return()
endif()

include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)

add_link_options(-Wl,-z,relro -Wl,-z,now)
add_compile_options(-fstack-protector-strong)

# Fortified, glibc's headers ask for the results of more calls (fchown,
# write, ...) than the other builds see; the code keeps to what those builds'
# warnings ask, and this build takes it as it stands.
add_compile_options($<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2> -Wno-unused-result)
