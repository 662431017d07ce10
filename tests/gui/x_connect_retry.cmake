# Preloaded into the window tests (TAMROVEX_GUI_TEST_ENVIRONMENT): retries an
# X connection that the loaded test X server refused.
add_library(x_connect_retry SHARED ${CMAKE_CURRENT_LIST_DIR}/x_connect_retry.cpp)
target_link_libraries(x_connect_retry PRIVATE ${CMAKE_DL_LIBS})
set_target_properties(x_connect_retry PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/gui)
