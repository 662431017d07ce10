# The bytes of every file the emulator reads, and of the compressor's output
# on fixed inputs, against a committed list of hashes.
if(TARGET config-installer AND TARGET tamrovex-tool)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME installer_emulator_files_guard
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/emulator_files_guard.py
            --installer $<TARGET_FILE:config-installer>
            --tool $<TARGET_FILE:tamrovex-tool>)
  set_tests_properties(installer_emulator_files_guard PROPERTIES LABELS unit TIMEOUT 120)
endif()
