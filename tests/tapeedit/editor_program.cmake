# Whole-program tests of tape-editor under an X server, driven with xdotool.
add_executable(tapeedit_editor_tape_tool ${CMAKE_CURRENT_LIST_DIR}/editor_tape_tool.cpp)
target_link_libraries(tapeedit_editor_tape_tool PRIVATE tamrovex_tapecodec)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME tapeedit_editor_whole_program
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/gui_editor_program.py
          --editor $<TARGET_FILE:tape-editor>
          --tape-tool $<TARGET_FILE:tapeedit_editor_tape_tool>
          --close-helper $<TARGET_FILE:x_close_window>)
set_tests_properties(tapeedit_editor_whole_program PROPERTIES LABELS gui TIMEOUT 300
  ENVIRONMENT "${TAMROVEX_GUI_TEST_ENVIRONMENT}")
