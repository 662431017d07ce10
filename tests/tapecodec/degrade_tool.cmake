# Helper program of sweep_rescue.py and of the worn tape test: plays a tape
# as a worn tape and deck would.
add_executable(tapecodec_tape_degrade_tool ${CMAKE_CURRENT_LIST_DIR}/tape_degrade_tool.cpp)
target_link_libraries(tapecodec_tape_degrade_tool PRIVATE tamrovex_tapecodec PkgConfig::SNDFILE)

# A few short worn recordings read back by tamrovex-tool (needs sox).
if(TARGET tamrovex-tool)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME tapecodec_worn_tape_recordings
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/worn_tape_recordings.py
            --tool $<TARGET_FILE:tamrovex-tool>
            --degrade $<TARGET_FILE:tapecodec_tape_degrade_tool>)
  set_tests_properties(tapecodec_worn_tape_recordings PROPERTIES LABELS slow TIMEOUT 120)
endif()

# The short form of sweep_lost.py: one tape of edge cases damaged in every
# way the sweep knows, and a few recordings of hiss, speech and music (needs
# sox; espeak-ng for the speech).
if(TARGET tamrovex-tool)
  add_test(NAME tapecodec_sweep_lost_quick
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/sweep_lost.py --quick --jobs 2
            --tool $<TARGET_FILE:tamrovex-tool>
            --degrade $<TARGET_FILE:tapecodec_tape_degrade_tool>)
  set_tests_properties(tapecodec_sweep_lost_quick PROPERTIES LABELS slow TIMEOUT 300)
endif()
