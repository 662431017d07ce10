# tape-editor's command line: the texts and refusals need no display (unit);
# an image named like an option, opened after "--", needs one (gui).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME tapeedit_editor_arguments
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/editor_arguments.py
          --editor $<TARGET_FILE:tape-editor>)
set_tests_properties(tapeedit_editor_arguments PROPERTIES LABELS unit)
add_test(NAME tapeedit_editor_image_after_double_dash
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/editor_arguments.py
          --editor $<TARGET_FILE:tape-editor>
          --tape-tool $<TARGET_FILE:tapeedit_editor_tape_tool>)
set_tests_properties(tapeedit_editor_image_after_double_dash PROPERTIES
  LABELS gui TIMEOUT 60 ENVIRONMENT "${TAMROVEX_GUI_TEST_ENVIRONMENT}")
