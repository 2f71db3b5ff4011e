# What `cmake --install` puts under its prefix, and the Debian package that CPack makes of it:
#   bin/device                                       the device command
#   libexec/tamrisk/Tamrisk.exe, Settings.exe        the programs that `device init` installs
#   libexec/tamrisk/WidcommTray.exe                  the phone's WIDCOMM tray, which it puts in \Windows
#   libexec/tamrisk/device-agent                     the device's agent for a Wine image's programs; the
#                                                    Windows programs themselves are a build of their own
#                                                    (scripts/desktop), found in libexec/tamrisk/desktop
#   share/man/man1/device.1                          its manual page, made from its --help by help2man
#   share/bash-completion/completions/device         its completion, where bash-completion looks
# The device command finds the programs from its own folder (tools/device/layout.h); the two
# places must agree.

install(TARGETS device RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS Tamrisk Settings WidcommTray device-agent
  RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/${TAMRISK_PROGRAMS_SUBDIR})

install(FILES ${PROJECT_SOURCE_DIR}/tools/device/share/device.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME device)

# The manual page says what --help says, so it is made from it; a machine without help2man builds
# and installs everything else.
find_program(HELP2MAN help2man)
if(HELP2MAN)
  set(man_page ${CMAKE_BINARY_DIR}/man/device.1)
  add_custom_command(OUTPUT ${man_page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -E env COLUMNS=80 ${HELP2MAN} --no-info --no-discard-stderr --help-option=--help-all
            --name "plays a phone for the Tamrisk programs on a device image"
            --include ${PROJECT_SOURCE_DIR}/tools/device/share/device.h2m
            --output ${man_page} $<TARGET_FILE:device>
    DEPENDS device ${PROJECT_SOURCE_DIR}/tools/device/share/device.h2m
    COMMENT "Making the manual page device.1"
    VERBATIM)
  add_custom_target(man-page ALL DEPENDS ${man_page})
  install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "help2man not found: no manual page (scripts/bootstrap installs it)")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tamrisk)
set(CPACK_PACKAGE_VENDOR "The Tamrisk developers")
set(CPACK_PACKAGE_CONTACT "The Tamrisk developers <tamrisk@tamrisk.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# The libraries the programs link (ncurses, the C++ runtime), as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
