# Compiler settings shared by every target. Numbers are the product: double is
# IEEE double (SSE2, also on 32-bit x86), no contraction into fused
# multiply-add, no fast-math.
add_compile_options(
  -Wall -Wextra -Wpedantic -Wshadow -Wfloat-conversion -Werror
  -ffp-contract=off -fno-fast-math)

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$")
  # 32-bit hosts may call with a 4-byte-aligned stack.
  add_compile_options(-msse2 -mfpmath=sse -mstackrealign)
endif()

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()

if(SKARNEL_SANITIZE STREQUAL "address")
  # float-cast-overflow is not part of GCC's undefined set. The standard
  # library checks its own preconditions too (operator[] in range, front()
  # of a non-empty container, ...).
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -D_GLIBCXX_ASSERTIONS)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
elseif(SKARNEL_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT SKARNEL_SANITIZE STREQUAL "")
  message(FATAL_ERROR "SKARNEL_SANITIZE must be empty, 'address' or 'thread'")
endif()
