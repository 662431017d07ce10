# The Debian package: cpack -G DEB in the build directory (see
# scripts/build-package.sh, which configures a build for it). It holds what
# cmake/Install.cmake installs, below /usr, and in the doc directory the
# Debian copyright file and changelog (component "debian", which a plain
# cmake --install leaves out). README.md, over 4 KB, is there compressed as
# Debian does it (README.md.gz, component "debian"), in place of the plain
# copy (component "readme", left out of the package). The dependencies are
# computed by dpkg-shlibdeps from the programs' libraries.
set(TAMROVEX_PACKAGE_MAINTAINER
    "The Tamrovex utilities developers <tamrovex-utilities@example.invalid>"
    CACHE STRING "Maintainer field of the Debian package: NAME <ADDRESS>")
set(TAMROVEX_PACKAGE_RELEASE 1 CACHE STRING
    "Debian revision of the package (the part after the version)")
set(TAMROVEX_PACKAGE_VERSION ${PROJECT_VERSION}-${TAMROVEX_PACKAGE_RELEASE})

# the Debian places: doc/PACKAGE/copyright and doc/PACKAGE/changelog.Debian.gz
configure_file(${CMAKE_SOURCE_DIR}/packaging/debian/changelog.in
               ${CMAKE_BINARY_DIR}/packaging/debian/changelog.Debian @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/debian/changelog.Debian.gz
  COMMAND ${GZIP} -9nkf ${CMAKE_BINARY_DIR}/packaging/debian/changelog.Debian
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/debian/changelog.Debian VERBATIM)
# gzip -n: no name or time in the header, so that the bytes follow the text
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/debian/README.md.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/README.md
          ${CMAKE_BINARY_DIR}/packaging/debian/README.md
  COMMAND ${GZIP} -9nf ${CMAKE_BINARY_DIR}/packaging/debian/README.md
  DEPENDS ${CMAKE_SOURCE_DIR}/README.md VERBATIM)
add_custom_target(tamrovex_debian_changelog ALL
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/debian/changelog.Debian.gz
          ${CMAKE_BINARY_DIR}/packaging/debian/README.md.gz)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/debian/copyright
              ${CMAKE_BINARY_DIR}/packaging/debian/changelog.Debian.gz
              ${CMAKE_BINARY_DIR}/packaging/debian/README.md.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tamrovex utilities developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "utilities of the Tamrovex Enterprise 64/128 emulator")
set(CPACK_PACKAGE_DESCRIPTION
    "The Tamrovex emulator of the Enterprise 64/128 home computer comes with
three utilities.

config-installer prepares the emulator's data: its directory tree, the ROM
images, the user state files and the preset machine configurations.

tape-editor opens cassette tape images (the emulator's native tapes, sound
file recordings of real tapes, EPTE/TAPir and TZX/TAP files), decodes the
files they hold, lets the user edit the list and writes it back as a native
tape.

tamrovex-tool does the same from the command line, and reads state files and
compressed data.")
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TAMROVEX_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TAMROVEX_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION otherosfs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
# everything a plain install gives but the plain README.md, then the Debian
# files
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/"
    "${CMAKE_BINARY_DIR};${PROJECT_NAME};debian;/")
include(CPack)
