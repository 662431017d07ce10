# Registers the test that the command-line tool, every fuzz target and the
# test programs of the libraries below the windows (collected in the global
# property TAMROVEX_TOOLKIT_FREE_PROGRAMS) load neither FLTK nor X11, while
# the two window programs do (so that the check is seen to find them).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
get_property(programs GLOBAL PROPERTY TAMROVEX_TOOLKIT_FREE_PROGRAMS)
set(args)
foreach(p tamrovex-tool ${programs})
  list(APPEND args --free $<TARGET_FILE:${p}>)
endforeach()
add_test(NAME layers_link_check
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/layers/link_check.py
          ${args}
          --window $<TARGET_FILE:tape-editor>
          --window $<TARGET_FILE:config-installer>)
set_tests_properties(layers_link_check PROPERTIES LABELS unit)
