# All dependencies come from Debian packages; nothing is downloaded.
# FLTK: Debian's CMake package for FLTK refers to the separately packaged
# fluid binary, so the library and its headers are looked up directly.
find_path(FLTK_INCLUDE_DIR FL/Fl.H REQUIRED)
find_library(FLTK_LIBRARY fltk REQUIRED)
find_library(FLTK_IMAGES_LIBRARY fltk_images)
add_library(tamrovex::fltk INTERFACE IMPORTED)
target_include_directories(tamrovex::fltk INTERFACE ${FLTK_INCLUDE_DIR})
target_link_libraries(tamrovex::fltk INTERFACE ${FLTK_LIBRARY})
if(FLTK_IMAGES_LIBRARY)
  target_link_libraries(tamrovex::fltk INTERFACE ${FLTK_IMAGES_LIBRARY})
endif()

find_package(CURL REQUIRED)
# The command line parser: a header-only library with its own CMake package.
find_package(CLI11 REQUIRED CONFIG)
# The JSON reports of tamrovex-tool: header-only, with its own CMake package.
find_package(nlohmann_json 3 REQUIRED CONFIG)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)

# dotconf ships no pkg-config file in every release; fall back to a plain search.
pkg_check_modules(DOTCONF QUIET IMPORTED_TARGET dotconf)
if(DOTCONF_FOUND)
  add_library(tamrovex::dotconf ALIAS PkgConfig::DOTCONF)
else()
  find_path(DOTCONF_INCLUDE_DIR dotconf.h REQUIRED)
  find_library(DOTCONF_LIBRARY dotconf REQUIRED)
  add_library(tamrovex::dotconf INTERFACE IMPORTED)
  target_include_directories(tamrovex::dotconf INTERFACE ${DOTCONF_INCLUDE_DIR})
  target_link_libraries(tamrovex::dotconf INTERFACE ${DOTCONF_LIBRARY})
endif()
