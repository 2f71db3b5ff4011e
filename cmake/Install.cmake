# What `cmake --install` puts under its prefix, and the Debian package that CPack makes of it
# (COMMAND is TAMRISK_COMMAND, the command's name):
#   bin/COMMAND                                      the device command
#   libexec/tamrisk/Tamrisk.exe, Settings.exe        the programs that `COMMAND init` installs
#   libexec/tamrisk/WidcommTray.exe                  the phone's WIDCOMM tray, which it puts in \Windows
#   libexec/tamrisk/device-agent                     the device's agent for a Wine image's programs; the
#                                                    Windows programs themselves are a build of their own
#                                                    (scripts/desktop), found in libexec/tamrisk/desktop
#   share/man/man1/COMMAND.1.gz                      its manual page, made from tools/device/share/manual.scd
#   share/bash-completion/completions/COMMAND        its completion, where bash-completion looks
#   share/doc/tamrisk/copyright, changelog.gz        the licence and the changes, where Debian keeps them
#   share/lintian/overrides/tamrisk                  the package's measured choices, said to lintian
# The device command finds the programs from its own folder (tools/device/layout.h); the two
# places must agree.

set(TAMRISK_PACKAGE tamrisk)
set(package_docs ${CMAKE_INSTALL_DATAROOTDIR}/doc/${TAMRISK_PACKAGE})
set(packaging ${PROJECT_SOURCE_DIR}/packaging)

install(TARGETS device RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS Tamrisk Settings WidcommTray device-agent
  RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/${TAMRISK_PROGRAMS_SUBDIR})

configure_file(${PROJECT_SOURCE_DIR}/tools/device/share/completion.bash ${CMAKE_BINARY_DIR}/share/${TAMRISK_COMMAND}
  @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/share/${TAMRISK_COMMAND} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# The manual page is made by scdoc and kept compressed, as Debian keeps manual pages; a machine
# without scdoc builds and installs everything else.
find_program(SCDOC scdoc)
if(SCDOC)
  set(manual_source ${CMAKE_BINARY_DIR}/man/${TAMRISK_COMMAND}.scd)
  set(man_page ${CMAKE_BINARY_DIR}/man/${TAMRISK_COMMAND}.1.gz)
  configure_file(${PROJECT_SOURCE_DIR}/tools/device/share/manual.scd ${manual_source} @ONLY)
  add_custom_command(OUTPUT ${man_page}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${manual_source} -DOUTPUT=${man_page} -DFILTER=${SCDOC}
            -P ${PROJECT_SOURCE_DIR}/cmake/Compress.cmake
    DEPENDS ${manual_source} ${PROJECT_SOURCE_DIR}/cmake/Compress.cmake
    COMMENT "Making the manual page ${TAMRISK_COMMAND}.1"
    VERBATIM)
  add_custom_target(man-page ALL DEPENDS ${man_page})
  install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "scdoc not found: no manual page (scripts/bootstrap installs it)")
endif()

# The package's changelog says what each version brought; a version without its entry is a
# release that forgot to say it.
file(STRINGS ${packaging}/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^${TAMRISK_PACKAGE} \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog does not start with an entry for ${TAMRISK_PACKAGE} ${PROJECT_VERSION}, "
                      "the project's version")
endif()
set(changelog ${CMAKE_BINARY_DIR}/doc/changelog.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${packaging}/changelog -DOUTPUT=${changelog} -P ${PROJECT_SOURCE_DIR}/cmake/Compress.cmake
  DEPENDS ${packaging}/changelog ${PROJECT_SOURCE_DIR}/cmake/Compress.cmake
  COMMENT "Compressing the changelog"
  VERBATIM)
add_custom_target(changelog ALL DEPENDS ${changelog})
install(FILES ${packaging}/copyright ${changelog} DESTINATION ${package_docs})
install(FILES ${packaging}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
  RENAME ${TAMRISK_PACKAGE})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${TAMRISK_PACKAGE})
set(CPACK_PACKAGE_VENDOR "The Tamrisk developers")
set(CPACK_PACKAGE_CONTACT "The Tamrisk developers <tamrisk@tamrisk.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Bluetooth switched by GSM cell on Windows Mobile, and a phone to try it")
# The package's description, its lines short enough for a terminal's package tools.
set(CPACK_PACKAGE_DESCRIPTION
    "Tamrisk switches a Windows Mobile phone's Bluetooth radio by the GSM cell
the phone is in: off in the cells that the owner has listed, on everywhere
else. It is two programs for the phone, the switcher and its settings dialog,
built here for a stand-in of the phone's platform on Linux.

The ${TAMRISK_COMMAND} command plays the phone for them on a device image, a folder
that stands for the phone's object store: it sets the serving cell, the radio
interface layer's answers, the Bluetooth stack and radio and the clock; it
launches the programs as the phone would; and it reads back the log of every
call they made, replays a day of cells, sums it up and draws it.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# The libraries that the command links (cairo, fontconfig, the C++ runtime), as dpkg-shlibdeps
# finds them, and the font that its pictures' text is drawn in.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS fonts-dejavu-core)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
