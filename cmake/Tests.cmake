# How every test is run, and how a test group is added. Included by the top CMakeLists.txt
# when the tests are built.
#
# Each test runs in a space of its own (bubblewrap, made by scripts/lib/space.sh as the
# scripts' own are): its own /tmp (and TMPDIR in it), HOME,
# XDG folders and Mesa shader cache in that /tmp, its own process numbers and its own network
# with only loopback up. The kernel ends the whole space when the test's first process ends,
# however it ends (ctest's SIGKILL at a timeout included), and with it every process the test
# started, however deep; the private /tmp goes with it. X servers of different tests may all
# take display :0: their sockets, the abstract ones included, are each in their own network.
# Where the kernel refuses the namespaces, configure says so once and the tests run without
# them, with a home folder in the build tree.
set(STIPPLE_TEST_HOME ${CMAKE_BINARY_DIR}/test-home)
set(isolate_script ${CMAKE_BINARY_DIR}/isolate.sh)
cmake_path(SET space_library NORMALIZE ${CMAKE_CURRENT_LIST_DIR}/../scripts/lib/space.sh)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${space_library})
# The scripts' own probe, which tries every option a space is given.
execute_process(COMMAND bash -c "source \"$0\" && space_probe" ${space_library}
  RESULT_VARIABLE status ERROR_VARIABLE refused)
set(isolation_failure "")
if(NOT status EQUAL 0)
  string(STRIP "${refused}" refused)
  set(isolation_failure "bwrap cannot make a space of its own here (status ${status})")
  if(refused)
    string(APPEND isolation_failure ": ${refused}")
  endif()
endif()
if(isolation_failure STREQUAL "")
  set(STIPPLE_TEST_ISOLATED ON)
  set(own_spaces yes)
else()
  set(STIPPLE_TEST_ISOLATED OFF)
  set(own_spaces no)
  if(NOT isolation_failure STREQUAL STIPPLE_ISOLATION_REPORTED)
    message(WARNING "${isolation_failure}. The tests run without a space of their own: they "
      "share /tmp and the network with the rest of the machine, and what a killed test started "
      "may go on running. Their HOME is ${STIPPLE_TEST_HOME}.")
  endif()
endif()
set(STIPPLE_ISOLATION_REPORTED "${isolation_failure}" CACHE INTERNAL "")
# Folders under /tmp that the tests must still see over their private /tmp: this tree and the
# sources (a clone in /tmp), and the Windows build the wine group runs.
set(kept_folders "")
foreach(folder ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR} ${STIPPLE_WINDOWS_BUILD})
  file(REAL_PATH "${folder}" folder)
  string(APPEND kept_folders " --keep '${folder}'")
endforeach()
# Where a space sees the machine's /proc, for what must know whether a process outside it
# still runs (the wine group's runs, named after their ctest).
set(host_proc ${CMAKE_BINARY_DIR}/.host-proc)
file(MAKE_DIRECTORY ${host_proc})
configure_file(${CMAKE_CURRENT_LIST_DIR}/isolate.sh.in ${isolate_script} @ONLY)
file(CHMOD ${isolate_script} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
  GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The launcher, for a test that starts one itself (the harness group's).
set(STIPPLE_TEST_LAUNCHER ${isolate_script})

# A test in group LABEL, run by the launcher:
#   stipple_add_test(NAME COMMAND ... LABEL group [TIMEOUT s] [PROPERTIES name value ...])
function(stipple_add_test name)
  cmake_parse_arguments(PARSE_ARGV 1 test "" "LABEL;TIMEOUT" "COMMAND;PROPERTIES")
  add_test(NAME ${name} COMMAND ${STIPPLE_TEST_LAUNCHER} ${test_COMMAND})
  if(NOT test_TIMEOUT)
    set(test_TIMEOUT 60)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS ${test_LABEL} TIMEOUT ${test_TIMEOUT}
    ${test_PROPERTIES})
endfunction()

# A shell test of group LABEL, one ctest test NAME.CASE a case, each run by the launcher as
# `bash SCRIPT CASE ARGUMENT...`:
#   stipple_add_shell_test(NAME SCRIPT LABEL group CASES case ... [ARGUMENTS ...] [TIMEOUT s]
#     [PROPERTIES name value ...])
function(stipple_add_shell_test name script)
  cmake_parse_arguments(PARSE_ARGV 2 test "" "LABEL;TIMEOUT" "CASES;ARGUMENTS;PROPERTIES")
  foreach(case IN LISTS test_CASES)
    stipple_add_test(${name}.${case} LABEL ${test_LABEL} TIMEOUT ${test_TIMEOUT}
      COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/${script} ${case} ${test_ARGUMENTS}
      PROPERTIES ${test_PROPERTIES})
  endforeach()
endfunction()

# Code that only tests (the groups' programs and their support library) is built without
# optimization in every tree, and with line tables for its debug information: it starts, waits
# and compares, where optimizing would cost build time and gain nothing. What it
# tests, the program and inspect/, is built as the tree's build type says. (A Debug tree, for
# working on the tests, keeps its full debug information.)
function(stipple_test_code target)
  target_compile_options(${target} PRIVATE
    $<$<NOT:$<CONFIG:Debug>>:$<IF:$<CXX_COMPILER_ID:MSVC>,/Od,-O0;-g1>>)
endfunction()

# A GoogleTest program of group LABEL, built from SOURCES with the tests' support library
# and every test in it added, each run by the launcher:
#   stipple_add_gtest_group(TARGET LABEL group SOURCES ... [LIBRARIES ...] [DEFINITIONS ...]
#     [DEPENDS target ...] [TIMEOUT s] [PROPERTIES name value ...])
function(stipple_add_gtest_group target)
  cmake_parse_arguments(PARSE_ARGV 1 group "" "LABEL;TIMEOUT"
    "SOURCES;LIBRARIES;DEFINITIONS;DEPENDS;PROPERTIES")
  add_executable(${target} ${group_SOURCES})
  target_link_libraries(${target} PRIVATE stipple_test_support GTest::gtest_main
    ${group_LIBRARIES})
  if(group_DEFINITIONS)
    target_compile_definitions(${target} PRIVATE ${group_DEFINITIONS})
  endif()
  if(group_DEPENDS)
    add_dependencies(${target} ${group_DEPENDS})
  endif()
  stipple_target_defaults(${target})
  stipple_test_code(${target})
  if(NOT group_TIMEOUT)
    set(group_TIMEOUT 60)
  endif()
  # GoogleTest's module runs the program through this, to list its tests and to run each.
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR ${STIPPLE_TEST_LAUNCHER})
  gtest_discover_tests(${target} PROPERTIES LABELS ${group_LABEL} TIMEOUT ${group_TIMEOUT}
    ${group_PROPERTIES})
endfunction()
