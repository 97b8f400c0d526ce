# The windows group's Wine prefix (Wine's C: drive and registry), made fresh once a run and
# removed at its end with every Wine process that used it.
#   cmake -DACTION=make|remove -DPREFIX=dir -DWINE=wine -DWINESERVER=wineserver
#         -DDLL_OVERRIDES=... -P wine_prefix.cmake
cmake_minimum_required(VERSION 3.25)

set(ENV{WINEPREFIX} "${PREFIX}")
set(ENV{WINEDEBUG} -all)
set(ENV{WINEDLLOVERRIDES} "${DLL_OVERRIDES}")
# Made without a display, so that nothing shows on the user's.
unset(ENV{DISPLAY})

if(EXISTS "${PREFIX}")
  # The wineserver of a prefix left by an earlier run, and everything it runs, ends first.
  execute_process(COMMAND ${WINESERVER} -k ERROR_QUIET)
  execute_process(COMMAND ${WINESERVER} -w ERROR_QUIET)
  file(REMOVE_RECURSE "${PREFIX}")
endif()
if(ACTION STREQUAL "make")
  execute_process(COMMAND ${WINE} wineboot --init RESULT_VARIABLE status)
  # wineboot returns before the wineserver it started has gone; wait for it, so that the
  # tests start from a settled prefix.
  execute_process(COMMAND ${WINESERVER} -w)
  if(NOT status EQUAL 0 OR NOT EXISTS "${PREFIX}/system.reg")
    message(FATAL_ERROR "wineboot could not make a Wine prefix in ${PREFIX}")
  endif()
endif()
