# cmake -DCHECK=.../check_layers.cmake -DTREE=DIR -P check_layers_test.cmake
# The layer check on a small tree of its own: it must fail, naming each
# include that goes up or sideways, and pass the one that goes down.
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE "${TREE}")
file(WRITE "${TREE}/flow/scheme.h" "#pragma once\n")
file(WRITE "${TREE}/screen/colour.cpp" "#include \"flow/scheme.h\"\n")
file(WRITE "${TREE}/platform/windows/console.h" "#pragma once\n")
file(WRITE "${TREE}/platform/posix/tty.cpp" "#include \"platform/windows/console.h\"\n")
file(WRITE "${TREE}/platform/keys.cpp" "#include \"platform/posix/tty.h\"\n")
file(WRITE "${TREE}/advert/line.cpp" "#include \"kova/run.h\"\n")
file(WRITE "${TREE}/tests/screen/test_colour.cpp" "#include \"editor/menu.h\"\n")
file(WRITE "${TREE}/editor/menu.cpp" "#include \"flow/scheme.h\"\n#include \"menu.h\"\n")
file(WRITE "${TREE}/editor/menu.h" "#pragma once\n")
execute_process(COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${TREE} -P "${CHECK}"
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE said)
if(result EQUAL 0)
  message(FATAL_ERROR "The layer check passed a tree whose includes go up and sideways.")
endif()
foreach(expected
    "screen/colour.cpp: #include \"flow/scheme.h\""
    "platform/posix/tty.cpp: #include \"platform/windows/console.h\""
    "platform/keys.cpp: #include \"platform/posix/tty.h\""
    "advert/line.cpp: #include \"kova/run.h\""
    "tests/screen/test_colour.cpp: #include \"editor/menu.h\"")
  string(FIND "${said}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "The layer check did not name ${expected}:\n${said}")
  endif()
endforeach()
string(FIND "${said}" "editor/menu.cpp" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "The layer check refused an include that goes down:\n${said}")
endif()
message(STATUS "The layer check names each include that goes up or sideways.")
