# How often tamrovex-tool opens a tape image (tool_opens.py), counted with
# strace: a sound file is identified once and opened once for the decoder,
# once more only for the second reader.
if(TARGET tamrovex-tool)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  find_program(STRACE_EXECUTABLE strace REQUIRED)
  add_test(NAME tool_image_opens
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/tool_opens.py
            $<TARGET_FILE:tamrovex-tool>)
  set_tests_properties(tool_image_opens PROPERTIES LABELS unit TIMEOUT 120)
endif()
