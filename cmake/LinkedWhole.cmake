# Every program and shared library is linked under another name, NAME.linking, and renamed
# into place, so that a build killed while the linker writes leaves the old file or none: never
# a half-written one newer than its objects, which make would take as built. The rename
# replaces the file in one step. For the GNU-style linkers of the desktop and mingw-w64 trees;
# Emscripten writes a .js and a .wasm side by side, which one rename cannot replace together,
# and Visual Studio's linker rule is written otherwise.
if(NOT EMSCRIPTEN AND NOT MSVC)
  foreach(rule CMAKE_CXX_LINK_EXECUTABLE CMAKE_CXX_CREATE_SHARED_LIBRARY
      CMAKE_CXX_CREATE_SHARED_MODULE)
    string(REPLACE " -o <TARGET> " " -o <TARGET>.linking " linking "${${rule}}")
    if(linking STREQUAL "${${rule}}")
      message(FATAL_ERROR "${rule} names its output otherwise than -o <TARGET>: ${${rule}}")
    endif()
    set(${rule} "${linking}" "<CMAKE_COMMAND> -E rename <TARGET>.linking <TARGET>")
  endforeach()
endif()
