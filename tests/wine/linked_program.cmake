# Checks the linked stipple.exe from outside, with the cross binutils' objdump: it imports only
# DLLs that come with Windows, and its main hands the C library's exit to the toolkit's
# initialisation and window creation (freeglut's __glutInitWithExit and
# __glutCreateWindowWithExit, which <GL/glut.h> puts in place of glutInit and glutCreateWindow
# on Windows), so that the toolkit ends the process through the program's own C library.
#   cmake -DPROGRAM=stipple.exe -DOBJDUMP=x86_64-w64-mingw32-objdump -P linked_program.cmake
cmake_minimum_required(VERSION 3.25)

set(failures "")

execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM}
  OUTPUT_VARIABLE headers RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${PROGRAM} failed")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
list(TRANSFORM imports REPLACE "DLL Name: " "")
list(TRANSFORM imports TOLOWER)
set(windows_dlls advapi32.dll gdi32.dll glu32.dll kernel32.dll msvcrt.dll opengl32.dll
  user32.dll winmm.dll)
foreach(dll IN LISTS imports)
  if(NOT dll IN_LIST windows_dlls)
    string(APPEND failures "  imports ${dll}, which does not come with Windows\n")
  endif()
endforeach()
message(STATUS "imports: ${imports}")

# The instructions of one function, one a line, from objdump's disassembly.
function(disassemble function out)
  execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn --disassemble=${function} ${PROGRAM}
    OUTPUT_VARIABLE text RESULT_VARIABLE status)
  string(FIND "${text}" "<${function}>:\n" start)
  if(NOT status EQUAL 0 OR start EQUAL -1)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  string(SUBSTRING "${text}" ${start} -1 text)
  string(FIND "${text}" "\n\n" end)
  string(SUBSTRING "${text}" 0 ${end} text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

disassemble(main code)
if(code STREQUAL "")
  message(FATAL_ERROR "no main in ${PROGRAM}'s symbols")
endif()
# Where the compiler kept <GL/glut.h>'s small wrappers instead of inlining them, their calls
# count as main's.
string(REGEX MATCHALL "<[A-Za-z]+_ATEXIT_HACK>" wrappers "${code}")
list(REMOVE_DUPLICATES wrappers)
foreach(wrapper IN LISTS wrappers)
  string(REGEX REPLACE "[<>]" "" wrapper "${wrapper}")
  disassemble(${wrapper} wrapper_code)
  string(APPEND code "\n${wrapper_code}")
endforeach()

string(REPLACE ";" "," code "${code}")
string(REPLACE "\n" ";" instructions "${code}")
set(since_last_call "")
foreach(instruction IN LISTS instructions)
  if(instruction MATCHES "call +[0-9a-f]+ <([^>]+)>")
    set(callee ${CMAKE_MATCH_1})
    if(callee STREQUAL "glutInit" OR callee STREQUAL "glutCreateWindow")
      string(APPEND failures "  main calls ${callee}, which takes no exit routine\n")
    elseif(callee MATCHES "^__glut(InitWithExit|CreateWindowWithExit)$")
      # The exit routine is the last argument, loaded just before the call: its address
      # (<exit>) or the pointer that holds it (<.refptr.exit>, <__imp_exit>).
      if(since_last_call MATCHES "<(\\.refptr\\.|__imp_)?exit>")
        list(APPEND handed_exit ${callee})
      else()
        string(APPEND failures "  main calls ${callee} without handing it exit\n")
      endif()
    endif()
    set(since_last_call "")
  else()
    string(APPEND since_last_call "${instruction}\n")
  endif()
endforeach()
foreach(entry __glutInitWithExit __glutCreateWindowWithExit)
  if(NOT entry IN_LIST handed_exit)
    string(APPEND failures "  main does not hand exit to ${entry}\n")
  endif()
endforeach()
message(STATUS "main hands exit to: ${handed_exit}")

if(failures)
  message(FATAL_ERROR "${PROGRAM}:\n${failures}")
endif()
