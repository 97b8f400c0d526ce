# A test that checks a linked stipple.exe with linked_program.cmake: used by the Windows build
# itself and by the wine group of the Linux build.
function(stipple_linked_program_test name program objdump)
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -DPROGRAM=${program} -DOBJDUMP=${objdump}
    -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/linked_program.cmake)
  set_tests_properties(${name} PROPERTIES LABELS wine)
endfunction()
