# Checks that a Windows plug-in binary takes none of the C library's
# elementary functions (atan, sin, pow, exp, log10, ...): the engine
# evaluates its own, for the audio and for the value texts and conversions
# alike, so that every binary gives the same bits and shows the same texts
# whatever the runtime.
#   cmake -DFILE=x.dll -DMAP=x.map [-DOBJDUMP=objdump] -P check_math.cmake
# FILE's import table must not name one; nor may MAP, the linker's map of
# FILE, show an archive member pulled in by one.
cmake_minimum_required(VERSION 3.25)

set(math_regex "^_*(a?sin|a?cos|a?tan|a?sinh|a?cosh|a?tanh|atan2|exp|exp2|exp10|expm1|log|log2|log10|log1p|pow|pow10|cbrt|hypot|erfc?|lgamma|tgamma|sincos)[fl]?$")

foreach(input FILE MAP)
  if(NOT EXISTS "${${input}}")
    message(FATAL_ERROR "no such file: ${${input}}")
  endif()
endforeach()
if(NOT OBJDUMP)
  set(OBJDUMP objdump)
endif()

set(found "")

# Imports: "<hint> <ordinal> <name>" lines under each "DLL Name:".
execute_process(COMMAND ${OBJDUMP} -p "${FILE}" OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} failed on ${FILE}")
endif()
string(REGEX MATCHALL "\n\t[0-9a-fA-F]+[ \t]+[0-9]+[ \t]+[^\n]+" imports "${listing}")
foreach(line IN LISTS imports)
  string(REGEX REPLACE "^\n\t[0-9a-fA-F]+[ \t]+[0-9]+[ \t]+" "" name "${line}")
  string(STRIP "${name}" name)
  if(name MATCHES "${math_regex}")
    list(APPEND found "import ${name}")
  endif()
endforeach()
if(NOT imports)
  message(FATAL_ERROR "no imports found in ${FILE}")
endif()

# Archive members: a member's line, then the file and "(symbol)" that
# needed it, up to the next section of the map.
file(READ "${MAP}" map)
string(FIND "${map}" "Archive member included" start)
if(start EQUAL -1)
  message(FATAL_ERROR "${MAP} lists no archive members")
endif()
string(SUBSTRING "${map}" ${start} -1 map)
string(REGEX REPLACE "\n(Discarded input sections|Memory Configuration|Allocating common symbols).*" "" map "${map}")
string(REGEX MATCHALL "\\(([^()\n]+)\\)\n" reasons "${map}")
foreach(reason IN LISTS reasons)
  string(REGEX REPLACE "^\\(([^()\n]+)\\)\n$" "\\1" symbol "${reason}")
  if(symbol MATCHES "${math_regex}")
    list(APPEND found "linked ${symbol}")
  endif()
endforeach()

if(found)
  list(REMOVE_DUPLICATES found)
  message(FATAL_ERROR "${FILE} takes the C library's mathematics: ${found}")
endif()
list(LENGTH imports import_count)
list(LENGTH reasons member_count)
message(STATUS "${FILE}: none of ${import_count} imports and ${member_count} linked members is an elementary function")
