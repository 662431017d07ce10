# The window icon test reads the icon back from the X server.
find_package(X11 REQUIRED)
target_link_libraries(gui_gui_test_window_icon PRIVATE X11::X11)
