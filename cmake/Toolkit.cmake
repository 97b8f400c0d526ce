# The window toolkit as one target, `toolkit`, whatever provides it. In a browser, the GLUT
# built into Emscripten's runtime. For Windows, freeglut's own package config where it has
# one, static: it is linked into the .exe, which then needs only Windows' own DLLs. Otherwise
# CMake's FindGLUT: the system's freeglut on Linux, or vcpkg's freeglut with Visual Studio.
add_library(toolkit INTERFACE)
if(WIN32)
  find_package(FreeGLUT CONFIG QUIET)
endif()
if(EMSCRIPTEN)
  # Nothing to find or link: emcc provides it. GLUT::GLUT is there for the benchmark's floor.
  add_library(GLUT::GLUT INTERFACE IMPORTED)
  target_link_libraries(toolkit INTERFACE GLUT::GLUT)
elseif(TARGET FreeGLUT::freeglut_static)
  # freeglut's config says so too; they are what a static freeglut needs from its user:
  # FREEGLUT_STATIC keeps <GL/glut.h> from declaring its functions as DLL imports, and winmm
  # holds the timer functions it calls.
  target_link_libraries(toolkit INTERFACE FreeGLUT::freeglut_static winmm gdi32)
  target_compile_definitions(toolkit INTERFACE FREEGLUT_STATIC)
  # Its licence goes into the ZIP beside the .exe it is part of.
  find_file(STIPPLE_FREEGLUT_LICENSE NAMES COPYING copyright
    PATH_SUFFIXES share/doc/freeglut share/freeglut
    DOC "freeglut's licence, shipped with a program that has freeglut linked in")
  if(NOT STIPPLE_FREEGLUT_LICENSE)
    message(FATAL_ERROR "freeglut is linked in statically, but its licence (COPYING) was not "
      "found; set STIPPLE_FREEGLUT_LICENSE to its path.")
  endif()
elseif(WIN32 AND NOT MSVC)
  # The mingw-w64 build has no freeglut of the system's to find: scripts/windows builds one.
  find_package(GLUT QUIET)
  if(NOT GLUT_FOUND)
    message(FATAL_ERROR "freeglut for Windows was not found (looked in CMAKE_PREFIX_PATH: "
      "'${CMAKE_PREFIX_PATH}'). scripts/windows builds it from Debian's source into "
      "build-windows/deps/install/ first, then this build: run scripts/windows once; after "
      "that, cmake --workflow --preset windows works on its own.")
  endif()
  target_link_libraries(toolkit INTERFACE GLUT::GLUT)
else()
  find_package(GLUT REQUIRED)
  target_link_libraries(toolkit INTERFACE GLUT::GLUT)
endif()
