# The driver tests run the real config-installer program.
if(TARGET installer_test_installer_driver AND TARGET config-installer)
  add_dependencies(installer_test_installer_driver config-installer)
  target_compile_definitions(installer_test_installer_driver PRIVATE
    CONFIG_INSTALLER_PATH="$<TARGET_FILE:config-installer>"
    TAMROVEX_VERSION="${PROJECT_VERSION}")
endif()

find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME installer_window_whole_program
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/gui_installer_window.py
          --installer $<TARGET_FILE:config-installer>
          --close-helper $<TARGET_FILE:x_close_window>
          --server ${CMAKE_CURRENT_LIST_DIR}/rom_http_server.py)
set_tests_properties(installer_window_whole_program PROPERTIES LABELS gui TIMEOUT 300
  ENVIRONMENT "${TAMROVEX_GUI_TEST_ENVIRONMENT}")
if(TARGET installer_gui_test_installer_window)
  add_dependencies(installer_gui_test_installer_window x_close_window)
  target_compile_definitions(installer_gui_test_installer_window PRIVATE
    X_CLOSE_WINDOW_PATH="$<TARGET_FILE:x_close_window>")
endif()
