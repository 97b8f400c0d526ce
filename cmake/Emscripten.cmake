# Toolchain for the browser build (the `web` preset): the Emscripten found on the PATH, with
# Node.js told where the system keeps its packages, since Emscripten's optimiser loads acorn
# from there (Debian's node-acorn) and Node.js does not look there by itself. A linker launcher
# that the user names (as a variable or in the environment) runs after it.
find_program(STIPPLE_EMCC emcc REQUIRED)
file(REAL_PATH "${STIPPLE_EMCC}" emcc_path)
get_filename_component(emscripten_root "${emcc_path}" DIRECTORY)
include("${emscripten_root}/cmake/Modules/Platform/Emscripten.cmake")

find_path(STIPPLE_NODE_PACKAGES acorn/package.json
  PATHS /usr/share/nodejs /usr/lib/nodejs /usr/local/lib/node_modules
  NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
if(STIPPLE_NODE_PACKAGES)
  # From the cache or the environment, as this file is read more than once.
  set(named_launcher $CACHE{CMAKE_CXX_LINKER_LAUNCHER})
  if(NOT named_launcher)
    set(named_launcher $ENV{CMAKE_CXX_LINKER_LAUNCHER})
  endif()
  set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${STIPPLE_NODE_PACKAGES}
    ${named_launcher})
endif()
