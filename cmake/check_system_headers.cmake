# cmake -DSOURCE_DIR=... -P check_system_headers.cmake
# Fails when a file above the platform folder, or in the top of platform/
# (what both systems share), includes anything but the C++ standard library:
# the system (POSIX, Windows, a terminal) is the business of platform/posix/
# and platform/windows/ alone.
cmake_minimum_required(VERSION 3.20)
set(layers flow screen editor kova advert tools)
set(standard_headers
  algorithm any array atomic bit bitset cassert cctype cerrno cfloat charconv chrono cinttypes
  climits clocale cmath compare complex concepts condition_variable csetjmp csignal cstdarg
  cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype deque exception execution
  filesystem format forward_list fstream functional future initializer_list iomanip ios iosfwd
  iostream istream iterator limits list locale map memory memory_resource mutex new numbers
  numeric optional ostream queue random ranges ratio regex scoped_allocator set shared_mutex
  source_location span sstream stack stdexcept stop_token streambuf string string_view
  system_error thread tuple type_traits typeindex typeinfo unordered_map unordered_set utility
  valarray variant vector version)

set(checked "")
foreach(layer ${layers})
  file(GLOB_RECURSE sources "${SOURCE_DIR}/${layer}/*.cpp" "${SOURCE_DIR}/${layer}/*.h")
  list(APPEND checked ${sources})
endforeach()
# The shared platform: its own folder, not the systems' folders below it.
file(GLOB sources "${SOURCE_DIR}/platform/*.cpp" "${SOURCE_DIR}/platform/*.h")
list(APPEND checked ${sources})

set(offenders "")
foreach(source ${checked})
  file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*<")
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*<([^>]*)>.*" "\\1" header "${line}")
    if(NOT header IN_LIST standard_headers)
      file(RELATIVE_PATH name "${SOURCE_DIR}" "${source}")
      list(APPEND offenders "${name}: <${header}>")
    endif()
  endforeach()
endforeach()

if(offenders)
  list(JOIN offenders "\n  " listed)
  message(FATAL_ERROR "System headers outside the systems' folders:\n  ${listed}")
endif()
message(STATUS "Above the platform and in its shared part: the C++ standard library only.")
