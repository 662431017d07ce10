# Sends WM_DELETE_WINDOW (what a window manager's close box does) to a window;
# used by the whole-program window tests of config-installer and tape-editor.
find_package(X11 REQUIRED)
add_executable(x_close_window ${CMAKE_CURRENT_LIST_DIR}/x_close_window.cpp)
target_link_libraries(x_close_window PRIVATE X11::X11)
