# Helper program of sweep_limits.py and sweep_marks.py; built with the tests,
# run by no test.
add_executable(tapecodec_tape_recording_tool ${CMAKE_CURRENT_LIST_DIR}/tape_recording_tool.cpp)
target_link_libraries(tapecodec_tape_recording_tool PRIVATE tamrovex_tapecodec)
