# cmake -DSOURCE_DIR=... -P check_layers.cmake
# Fails when a file includes a header of a folder that is above its own or
# beside it. The folders, bottom up, and what each may include besides itself:
#   platform            (nothing else)
#   platform/posix      platform          platform/windows  platform
#   screen              platform
#   flow                platform screen
#   editor              platform screen flow
#   kova                platform screen flow editor
#   advert, tools       platform screen flow editor
# A file belongs to the deepest folder of the list that holds it. A test in
# tests/F/ may include what a file of F may, tests/F/ and tests/support/;
# tests/support/, tests/fuzz/ and tests/bench/ may include any folder of the
# programs. A quoted include is looked up as the compiler does: beside the
# file first, then from the top of the source tree.
cmake_minimum_required(VERSION 3.20)

set(allowed_platform          "platform")
set(allowed_platform/posix    "platform;platform/posix")
set(allowed_platform/windows  "platform;platform/windows")
set(allowed_screen            "platform;screen")
set(allowed_flow              "platform;screen;flow")
set(allowed_editor            "platform;screen;flow;editor")
set(allowed_kova              "platform;screen;flow;editor;kova")
set(allowed_advert            "platform;screen;flow;editor;advert")
set(allowed_tools             "platform;screen;flow;editor;tools")
set(product_folders platform platform/posix platform/windows screen flow editor kova advert tools)
set(anything "${product_folders};tests/support")

# The folder of a path, the deepest of `folders` that holds it; "" for none.
function(folder_of path folders out)
  set(best "")
  foreach(f ${folders})
    string(LENGTH "${f}" n)
    string(LENGTH "${best}" b)
    if(path MATCHES "^${f}/" AND n GREATER b)
      set(best "${f}")
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}"
     "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp" "${SOURCE_DIR}/*.c")
list(FILTER sources EXCLUDE REGEX "^(build[^/]*|\\.git)/")
set(offenders "")
foreach(source ${sources})
  # What this file may include.
  if(source MATCHES "^tests/(support|fuzz|bench)/")
    string(REGEX REPLACE "^(tests/[^/]+)/.*" "\\1" own "${source}")
    set(may "${anything};${own}")
  elseif(source MATCHES "^tests/")
    string(REGEX REPLACE "^tests/" "" tested "${source}")
    folder_of("${tested}" "${product_folders}" f)
    if(f STREQUAL "")
      list(APPEND offenders "${source}: in no folder of the layers")
      continue()
    endif()
    set(may "")
    foreach(a ${allowed_${f}})
      list(APPEND may "${a}" "tests/${a}")
    endforeach()
    list(APPEND may "tests/support")
  else()
    folder_of("${source}" "${product_folders}" f)
    if(f STREQUAL "")
      list(APPEND offenders "${source}: in no folder of the layers")
      continue()
    endif()
    set(may "${allowed_${f}}")
  endif()
  get_filename_component(here "${source}" DIRECTORY)
  file(STRINGS "${SOURCE_DIR}/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
    if(EXISTS "${SOURCE_DIR}/${here}/${header}")
      set(target "${here}/${header}")
    else()
      set(target "${header}")
    endif()
    if(target MATCHES "^tests/")
      folder_of("${target}" "tests/support;tests/fuzz;tests/bench" tf)
      if(tf STREQUAL "")
        string(REGEX REPLACE "^tests/" "" inner "${target}")
        folder_of("${inner}" "${product_folders}" pf)
        if(NOT pf STREQUAL "")
          set(tf "tests/${pf}")
        endif()
      endif()
    else()
      folder_of("${target}" "${product_folders}" tf)
    endif()
    if(tf STREQUAL "" OR NOT tf IN_LIST may)
      list(APPEND offenders "${source}: #include \"${header}\"")
    endif()
  endforeach()
endforeach()

if(offenders)
  list(LENGTH offenders count)
  list(JOIN offenders "\n  " listed)
  message(FATAL_ERROR "${count} includes go up a layer or sideways (the layers: cmake/check_layers.cmake):\n  ${listed}")
endif()
message(STATUS "Every include points down a layer or stays in its folder.")
