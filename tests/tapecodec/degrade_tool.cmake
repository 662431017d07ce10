# Helper program of sweep_rescue.py: plays a tape as a worn tape and deck
# would. Built with the tests, run by no test.
add_executable(tapecodec_tape_degrade_tool ${CMAKE_CURRENT_LIST_DIR}/tape_degrade_tool.cpp)
target_link_libraries(tapecodec_tape_degrade_tool PRIVATE tamrovex_tapecodec PkgConfig::SNDFILE)
