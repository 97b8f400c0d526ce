# Writes scene-source.js for the page's pixel inspector: the program's own lines, taken from
# src/scene.cpp and src/masks.cpp when the page is built, so that what the page quotes is
# what the program is. The build runs it whenever either file changes:
# cmake -DSCENE=src/scene.cpp -DMASKS=src/masks.cpp -DOUTPUT=site/scene-source.js -P this
#
# display() is straight-line code, so the calls in force at its k-th glRectf are the last
# glColor3f, stipple switch and glPolygonStipple above it, and the page matches them with the
# frame's k-th rectangle, which the GL layer records.
cmake_minimum_required(VERSION 3.25)

# A JSON string of `text`; its semicolons are written \u003b, out of the way of CMake's lists.
function(quoted text out)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REPLACE ";" "\\u003b" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# { line, text } of a line of the source, as JSON.
function(source_line number text out)
  string(STRIP "${text}" text)
  quoted("${text}" text)
  set(${out} "{ \"line\": ${number}, \"text\": ${text} }" PARENT_SCOPE)
endfunction()

# The masks src/masks.cpp defines, each with the picture it is made from and the line of the
# picture's first row.
file(STRINGS ${MASKS} mask_lines)
set(number 0)
set(picture_starts "")
set(masks "")
foreach(line IN LISTS mask_lines)
  math(EXPR number "${number} + 1")
  if(line MATCHES "^constexpr Picture ([A-Za-z0-9_]+) = {$")
    math(EXPR first "${number} + 1")
    set(first_row_of_${CMAKE_MATCH_1} ${first})
  elseif(line MATCHES "^constexpr StipplePattern ([A-Za-z0-9_]+) = toPattern\\(([A-Za-z0-9_]+)\\);$")
    set(picture ${CMAKE_MATCH_2})
    if(NOT DEFINED first_row_of_${picture})
      message(FATAL_ERROR "${MASKS}: the picture ${picture} of mask ${CMAKE_MATCH_1} was not found")
    endif()
    list(APPEND masks "\"${CMAKE_MATCH_1}\": { \"picture\": \"${picture}\", \"firstRow\": ${first_row_of_${picture}} }")
    list(APPEND mask_names ${CMAKE_MATCH_1})
  endif()
endforeach()
if(NOT masks)
  message(FATAL_ERROR "${MASKS}: no 'constexpr StipplePattern NAME = toPattern(PICTURE);' found")
endif()

file(STRINGS ${SCENE} scene_lines)
set(number 0)
set(in_display FALSE)
set(clear "null")
set(colour "null")
set(switch "null")
set(stipple "null")
set(mask "null")
set(rectangles "")
foreach(line IN LISTS scene_lines)
  math(EXPR number "${number} + 1")
  if(line MATCHES "glClearColor\\(")
    source_line(${number} "${line}" clear)
  endif()
  if(line MATCHES "^void display\\(\\) {$")
    set(in_display TRUE)
  elseif(in_display AND line STREQUAL "}")
    set(in_display FALSE)
  elseif(in_display AND line MATCHES "glColor3f\\(")
    source_line(${number} "${line}" colour)
  elseif(in_display AND line MATCHES "gl(Enable|Disable)\\(GL_POLYGON_STIPPLE\\)")
    source_line(${number} "${line}" switch)
  elseif(in_display AND line MATCHES "glPolygonStipple\\(([A-Za-z0-9_]+)\\.data\\(\\)\\)")
    set(name ${CMAKE_MATCH_1})
    if(NOT name IN_LIST mask_names)
      message(FATAL_ERROR "${SCENE}:${number}: ${name} is not a mask of ${MASKS}")
    endif()
    set(mask "\"${name}\"")
    source_line(${number} "${line}" stipple)
  elseif(in_display AND line MATCHES "glRectf\\(")
    source_line(${number} "${line}" call)
    list(APPEND rectangles "    { \"call\": ${call}, \"colour\": ${colour}, \"switch\": ${switch}, \"stipple\": ${stipple}, \"mask\": ${mask} }")
  endif()
endforeach()
if(NOT rectangles)
  message(FATAL_ERROR "${SCENE}: no glRectf found in display()")
endif()

list(JOIN rectangles ",\n" rectangles)
list(JOIN masks ",\n    " masks)
# Written beside it and renamed, so that a build killed midway leaves no half a file.
file(WRITE ${OUTPUT}.writing "// Made by the build from src/scene.cpp and src/masks.cpp (web/page/scene_source.cmake):
// the program's lines that the pixel inspector quotes. Do not edit.
window.stippleSource = {
  \"clear\": ${clear},
  \"rectangles\": [
${rectangles}
  ],
  \"masks\": {
    ${masks}
  }
};
")
file(RENAME ${OUTPUT}.writing ${OUTPUT})
