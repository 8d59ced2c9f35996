# The hardening Debian builds its packages with (dpkg-buildflags with
# hardening=+all): a read-only relocation table bound at load time,
# position-independent executables, stack protection and fortified libc
# calls. Linux only: the Windows DLLs link no runtime that would check these.
if(WIN32)
  return()
endif()

include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)

add_link_options(-Wl,-z,relro -Wl,-z,now)

# The sanitizers bring checks of their own, and _FORTIFY_SOURCE needs an
# optimising build.
if(SKARNEL_SANITIZE STREQUAL "")
  add_compile_options(-fstack-protector-strong
                      $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
endif()
