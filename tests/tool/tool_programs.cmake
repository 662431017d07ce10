# Whole-program tests of tamrovex-tool (tool_commands.py), one CTest test per
# group of cases. They need sox and fuse-emulator-utils (tapeconv,
# tape2pulses); the state file cases run config-installer -f.
if(TARGET tamrovex-tool AND TARGET config-installer)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  # Writes tapes with file names as a tape header may carry them.
  add_executable(tool_make_named_tape ${CMAKE_CURRENT_LIST_DIR}/make_named_tape.cpp)
  target_link_libraries(tool_make_named_tape PRIVATE tamrovex_tapecodec)
  foreach(group NativeTapes Compression Outputs DamageReports JsonReports StateFiles CommandLine
                Recordings SpectrumImages LargeInputs Plots)
    add_test(NAME tool_commands_${group}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/tool_commands.py
              --tool $<TARGET_FILE:tamrovex-tool>
              --installer $<TARGET_FILE:config-installer>
              --named-tape $<TARGET_FILE:tool_make_named_tape>
              ${group})
    # The recording groups decode several half-minute sound files; the large
    # inputs compress 64 MiB.
    if(group MATCHES "^(Recordings|SpectrumImages|LargeInputs)$")
      set(label slow)
    else()
      set(label unit)
    endif()
    set_tests_properties(tool_commands_${group} PROPERTIES LABELS ${label} TIMEOUT 300)
  endforeach()
endif()

# The printer of configuration chunks is tested on its own.
if(TARGET tool_test_config_dump)
  target_link_libraries(tool_test_config_dump PRIVATE tamrovex_tool)
endif()
