# Every object, static library, program and shared library is written under another name and
# renamed into place once whole, so that a build killed at any moment leaves the old file or
# none: never a half-written one newer than what it is made from, which make would take as
# built on every later run. The rename replaces the file in one step.
#   objects           compiled as OBJECT.compiling by a compiler launcher, compile-whole.sh, as a
#                     rule of two commands would drop out of compile_commands.json, which
#                     clang-tidy reads; the dependency file names OBJECT itself (-MT OBJECT)
#   resources         compiled as OBJECT.compiling (windres, whose rule is set once RC is
#                     enabled: before this file is read)
#   static libraries  archived in a folder LIB.archiving/, made anew first: ar q adds to what is
#                     there, and ar and ranlib write a file of their own beside the archive,
#                     which a kill leaves
#   programs, shared libraries
#                     linked as NAME.linking
#   Emscripten's .js  linked with the .wasm that it loads by name into a folder NAME.js.linking/,
#                     under their own names (the target's: no OUTPUT_NAME); the .wasm is renamed
#                     into place first and the .js, make's target, last
# For GNU-style tools: the desktop, mingw-w64 and Emscripten trees. Visual Studio's rules are
# written otherwise and are left as they are.

# `stipple_output_renamed(RULE FROM TO)`: FROM replaced by TO in the rule CMake keeps in the
# variable RULE; a rule that does not name its output so stops the configuration.
macro(stipple_output_renamed rule from to)
  string(REPLACE " ${from} " " ${to} " stipple_rule " ${${rule}} ")
  if(stipple_rule STREQUAL " ${${rule}} ")
    message(FATAL_ERROR "${rule} names its output otherwise than ${from}: ${${rule}}")
  endif()
  string(STRIP "${stipple_rule}" ${rule})
endmacro()

if(NOT MSVC)
  get_property(languages GLOBAL PROPERTY ENABLED_LANGUAGES)
  if(RC IN_LIST languages)
    stipple_output_renamed(CMAKE_RC_COMPILE_OBJECT <OBJECT> <OBJECT>.compiling)
    list(APPEND CMAKE_RC_COMPILE_OBJECT "<CMAKE_COMMAND> -E rename <OBJECT>.compiling <OBJECT>")
  endif()
  foreach(language IN LISTS languages)
    if(NOT language MATCHES "^(C|CXX)$")
      continue()
    endif()
    # A launcher that the user names (ccache, say) runs after this one.
    set(CMAKE_${language}_COMPILER_LAUNCHER ${CMAKE_CURRENT_LIST_DIR}/compile-whole.sh
      ${CMAKE_${language}_COMPILER_LAUNCHER})
    set(archiving <TARGET>.archiving)
    foreach(step CREATE APPEND FINISH)
      stipple_output_renamed(CMAKE_${language}_ARCHIVE_${step} <TARGET> ${archiving}/archive)
    endforeach()
    list(PREPEND CMAKE_${language}_ARCHIVE_CREATE
      "<CMAKE_COMMAND> -E rm -rf ${archiving}" "<CMAKE_COMMAND> -E make_directory ${archiving}")
    list(APPEND CMAKE_${language}_ARCHIVE_FINISH
      "<CMAKE_COMMAND> -E rename ${archiving}/archive <TARGET>" "rmdir ${archiving}")
  endforeach()

  if(EMSCRIPTEN)
    set(linking <TARGET>.linking)
    stipple_output_renamed(CMAKE_CXX_LINK_EXECUTABLE "-o <TARGET>" "-o ${linking}/<TARGET_NAME>.js")
    set(CMAKE_CXX_LINK_EXECUTABLE
      "<CMAKE_COMMAND> -E rm -rf ${linking}"
      "<CMAKE_COMMAND> -E make_directory ${linking}"
      ${CMAKE_CXX_LINK_EXECUTABLE}
      "<CMAKE_COMMAND> -E rename ${linking}/<TARGET_NAME>.wasm <TARGET_BASE>.wasm"
      "<CMAKE_COMMAND> -E rename ${linking}/<TARGET_NAME>.js <TARGET>"
      # Fails, naming it, if the linker wrote anything more there.
      "rmdir ${linking}")
  else()
    foreach(rule CMAKE_CXX_LINK_EXECUTABLE CMAKE_CXX_CREATE_SHARED_LIBRARY
        CMAKE_CXX_CREATE_SHARED_MODULE)
      stipple_output_renamed(${rule} "-o <TARGET>" "-o <TARGET>.linking")
      list(APPEND ${rule} "<CMAKE_COMMAND> -E rename <TARGET>.linking <TARGET>")
    endforeach()
  endif()
endif()
