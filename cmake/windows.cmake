# What differs between the POSIX build and the Windows build (made with
# cmake/mingw-w64.cmake): which platform sources and tests are built, where
# GoogleTest comes from, and how the tests run (under Wine). The builds for
# other Linux machines (cmake/linux-cross.cmake) share the last two.
#
# Each system's forms stand in a folder of their own, platform/posix/ and
# platform/windows/, their tests in tests/platform/posix/ and
# tests/platform/windows/: a build takes its system's folder and leaves the
# other out.
if(WIN32)
  set(kova_system windows)
  set(kova_other_system posix)
else()
  set(kova_system posix)
  set(kova_other_system windows)
endif()

function(kova_leave_out_other_system list_name)
  set(sources ${${list_name}})
  list(FILTER sources EXCLUDE REGEX "/(platform|tests/platform)/${kova_other_system}/")
  set(${list_name} ${sources} PARENT_SCOPE)
endfunction()

# g++ 12 warns of an overlap inside its own std::string concatenation that
# cannot happen (a known false alarm of that version); the Linux build's
# compilers do not, so nothing is lost.
if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-restrict)
endif()

macro(kova_select_platform_sources list_name)
  kova_leave_out_other_system(${list_name})
endmacro()

# Tests of what only POSIX has (programs started by fork on a pseudo-terminal,
# signals), left out of the Windows suite; the Windows end-to-end runs and
# the Windows forms of the platform tests stand for them there. The replay
# in libvterm is left out too: the cross build has no libvterm, and the
# Windows console is not drawn with the encoder's bytes.
set(kova_posix_only_tests tests/kova/test_command_line.cpp tests/kova/test_script_commands.cpp
                          tests/kova/test_signal_endings.cpp tests/kova/test_crash_endings.cpp
                          tests/kova/test_keyboard_protocol.cpp tests/kova/kova_on_a_terminal.cpp
                          tests/editor/test_terminal_replay.cpp tests/support/terminal_emulator.cpp)

# A build for another Linux machine has no libvterm for it (Debian ships the
# build machine's): it leaves the replay out too, and its end-to-end run
# compares the screens in tmux with those of this machine's build instead.
set(kova_replay_tests tests/editor/test_terminal_replay.cpp tests/support/terminal_emulator.cpp)

macro(kova_select_test_sources list_name)
  kova_leave_out_other_system(${list_name})
  if(WIN32)
    foreach(posix_only ${kova_posix_only_tests})
      list(REMOVE_ITEM ${list_name} ${CMAKE_SOURCE_DIR}/${posix_only})
    endforeach()
  elseif(CMAKE_CROSSCOMPILING)
    foreach(replay ${kova_replay_tests})
      list(REMOVE_ITEM ${list_name} ${CMAKE_SOURCE_DIR}/${replay})
    endforeach()
  endif()
endmacro()

# Debian's libgtest-dev holds libraries of the build machine only; for Windows
# and the other Linux architectures GoogleTest is built from its source
# package (googletest, in /usr/src/googletest) by the same compiler as the
# tests.
set(KOVA_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the cross builds")

macro(kova_find_googletest)
  if(WIN32 OR CMAKE_CROSSCOMPILING)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(${KOVA_GOOGLETEST_SOURCE} googletest EXCLUDE_FROM_ALL SYSTEM)
    # GoogleTest's own build names its library GTest::gtest_main as well.
  else()
    find_package(GTest REQUIRED)
  endif()
endmacro()

# The Windows suite: the in-process tests in one run under Wine (one Wine
# start instead of one a test), and the end-to-end runs of kova.exe and
# advert.exe in tmux under Wine. WINEPREFIX comes from the caller
# (scripts/build_windows.sh prepares one prefix for the whole run).
function(kova_add_windows_tests)
  add_test(NAME windows.kova_tests COMMAND kova_tests --gtest_brief=1)
  # Scratch directories short enough for the tests that name them in full.
  set_tests_properties(windows.kova_tests PROPERTIES ENVIRONMENT "KOVA_TEST_TEMP=C:\\windows\\temp")
  file(GLOB e2e_scripts CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e_windows/*.sh)
  foreach(script ${e2e_scripts})
    get_filename_component(script_name ${script} NAME_WE)
    add_test(NAME windows.e2e.${script_name}
             COMMAND bash ${script} $<TARGET_FILE:kova> $<TARGET_FILE:advert> $<TARGET_FILE_DIR:kova>)
  endforeach()
endfunction()
