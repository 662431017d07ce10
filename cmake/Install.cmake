# Installing the programs as desktop software, below the GNU install
# directories of CMAKE_INSTALL_PREFIX (cmake --install build --prefix DIR
# needs no root): the programs in bin, the documents in the doc directory,
# and in share the man pages, shell completions, desktop entries, icons,
# tape image types and the AppStream description that packaging/ makes.
# packaging/Package.cmake turns the same into a Debian package.
include(GNUInstallDirs)

# The desktop's names of the two window programs: their desktop entries,
# icons and AppStream component are named after them.
set(TAMROVEX_EDITOR_APP_ID org.tamrovex.TapeEditor)
set(TAMROVEX_INSTALLER_APP_ID org.tamrovex.ConfigInstaller)

# zsh looks in vendor-completions for what the system's packages bring and
# in site-functions below /usr/local for the rest.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(zsh_dir ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
else()
  set(zsh_dir ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
endif()
set(TAMROVEX_ZSH_COMPLETION_DIR ${zsh_dir} CACHE STRING
    "Where the zsh completion of tamrovex-tool is installed, below the prefix")

add_subdirectory(packaging)
set(made ${CMAKE_BINARY_DIR}/packaging)

install(TARGETS tamrovex-tool tape-editor config-installer
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The Debian package has it compressed instead (packaging/Package.cmake).
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT readme)
install(FILES ${made}/man/tamrovex-tool.1.gz ${made}/man/tape-editor.1.gz
              ${made}/man/config-installer.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${made}/completion/tamrovex-tool
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${made}/completion/_tamrovex-tool
        DESTINATION ${TAMROVEX_ZSH_COMPLETION_DIR})
install(FILES packaging/${TAMROVEX_EDITOR_APP_ID}.desktop
              packaging/${TAMROVEX_INSTALLER_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(DIRECTORY ${made}/icons/hicolor
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES packaging/tamrovex-utilities.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES ${made}/${TAMROVEX_EDITOR_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

include(packaging/Package.cmake)
