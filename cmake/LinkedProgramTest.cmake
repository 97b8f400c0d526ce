# A test that checks a linked stipple.exe with tests/wine/linked_program.cmake: used by the
# Windows build itself and by the wine group of the Linux build, there by the tests' launcher.
function(stipple_linked_program_test name program objdump)
  add_test(NAME ${name} COMMAND ${STIPPLE_TEST_LAUNCHER} ${CMAKE_COMMAND} -DPROGRAM=${program} -DOBJDUMP=${objdump}
    -P ${PROJECT_SOURCE_DIR}/tests/wine/linked_program.cmake)
  set_tests_properties(${name} PROPERTIES LABELS wine)
endfunction()
