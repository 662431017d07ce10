# The driver tests run the real config-installer program.
if(TARGET installer_test_installer_driver AND TARGET config-installer)
  add_dependencies(installer_test_installer_driver config-installer)
  target_compile_definitions(installer_test_installer_driver PRIVATE
    CONFIG_INSTALLER_PATH="$<TARGET_FILE:config-installer>")
endif()

# Sends WM_DELETE_WINDOW (the close box) to a window; used by the window tests.
find_package(X11 REQUIRED)
add_executable(installer_x_close_window ${CMAKE_CURRENT_LIST_DIR}/x_close_window.cpp)
target_link_libraries(installer_x_close_window PRIVATE X11::X11)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME installer_window_whole_program
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/gui_installer_window.py
          --installer $<TARGET_FILE:config-installer>
          --close-helper $<TARGET_FILE:installer_x_close_window>
          --server ${CMAKE_CURRENT_LIST_DIR}/rom_http_server.py)
set_tests_properties(installer_window_whole_program PROPERTIES LABELS gui TIMEOUT 300)
if(TARGET installer_gui_test_installer_window)
  add_dependencies(installer_gui_test_installer_window installer_x_close_window)
endif()
