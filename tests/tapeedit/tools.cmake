# Helper program of sweep_limits.py; built with the tests, run by no test.
add_executable(tapeedit_tape_recording_tool ${CMAKE_CURRENT_LIST_DIR}/tape_recording_tool.cpp)
target_link_libraries(tapeedit_tape_recording_tool PRIVATE tamrovex_tapeedit)
