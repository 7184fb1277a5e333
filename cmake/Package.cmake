# The Debian packages (scripts/package.sh builds them), one per install component: ostinel, the
# headless program with everything but the window, and ostinel-window, the window's module with its
# fonts and desktop entry, on top of it. Their dependencies are worked out from the binaries by
# dpkg-shlibdeps, so that the headless package needs no Qt GUI and no display library.

set(OSTINEL_PACKAGE_MAINTAINER "The Ostinel developers <maintainers@ostinel.app>"
  CACHE STRING "The Debian package's maintainer, \"NAME <EMAIL>\"")

# Debian's changelog and copyright: a version without a Debian revision is a native package,
# whose changelog is changelog.gz.
file(STRINGS "${PROJECT_SOURCE_DIR}/resources/debian/changelog" changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^ostinel \\(${PROJECT_VERSION}\\) ")
  message(WARNING "resources/debian/changelog does not start with version ${PROJECT_VERSION}: "
    "add an entry for it before making a package")
endif()
set(changelog_gz ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/resources/debian/changelog ${CMAKE_BINARY_DIR}/changelog
  COMMAND ${GZIP_EXECUTABLE} -9nf ${CMAKE_BINARY_DIR}/changelog
  DEPENDS ${PROJECT_SOURCE_DIR}/resources/debian/changelog
  COMMENT "Compressing the Debian changelog" VERBATIM)
add_custom_target(ostinel_changelog ALL DEPENDS ${changelog_gz})
# Each package has its own copy of both, under its own name.
install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/copyright ${changelog_gz}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ostinel COMPONENT ${OSTINEL_HEADLESS_COMPONENT})
install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/copyright ${changelog_gz}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ostinel-window COMPONENT ${OSTINEL_WINDOW_COMPONENT})
install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/ostinel-window.lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ostinel-window COMPONENT ${OSTINEL_WINDOW_COMPONENT})

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${OSTINEL_HEADLESS_COMPONENT} ${OSTINEL_WINDOW_COMPONENT})
set(CPACK_PACKAGE_NAME ostinel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Ostinel developers")
set(CPACK_PACKAGE_CONTACT "${OSTINEL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${OSTINEL_PACKAGE_MAINTAINER}")
# Both from the one source whose changelog they carry.
set(CPACK_DEBIAN_PACKAGE_SOURCE ostinel)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://ostinel.app")

string(TOUPPER ${OSTINEL_HEADLESS_COMPONENT} headless)
string(TOUPPER ${OSTINEL_WINDOW_COMPONENT} window)
set(CPACK_DEBIAN_${headless}_PACKAGE_NAME ostinel)
set(CPACK_DEBIAN_${window}_PACKAGE_NAME ostinel-window)
# The first line is the synopsis; the rest the long description.
set(CPACK_DEBIAN_${headless}_DESCRIPTION "tempo follower that keeps a VJ application in step with the music
Ostinel listens to music on an audio input, works out its tempo and beat,
and keeps the tempo of Arena (a VJ application) in step with it through
Arena's web server. It holds the last good tempo through breakdowns, takes
a new tempo only after it has stayed steady for a while, and glides there at
a limited rate. The same tempo and beat can go to Ableton Link peers, to
lighting desks and visual tools over OSC, and out as MIDI clock through JACK.

This package runs it headless, as a systemd user service for a booth box
(systemctl --user enable --now ostinel) with a remote page for a phone, or
offline over an audio file; it needs no display. The window is in the
package ostinel-window.")
set(CPACK_DEBIAN_${window}_DESCRIPTION "tempo follower that keeps a VJ application in step with the music (window)
Ostinel listens to music on an audio input, works out its tempo and beat,
and keeps the tempo of Arena (a VJ application), Ableton Link peers, OSC
receivers and MIDI clock in step with it.

This package adds its window (run ostinel with no arguments, or from the
desktop's menu), the off-screen snapshot of the window and the picture of a
test run (--snapshot, --plot).")
# The window's module is loaded by the program of the headless package, of the same build.
set(CPACK_DEBIAN_${window}_PACKAGE_DEPENDS "ostinel (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_${headless}_PACKAGE_SUGGESTS "ostinel-window")
# Loaded by Qt at run time, so dpkg-shlibdeps can't see them: the window's Wayland platform (X11's
# comes with libqt6gui6, already a dependency). A box without a display does without.
set(CPACK_DEBIAN_${window}_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The modules are loaded with dlopen from their own folder: dpkg-shlibdeps reads them like any
# other shared object in the package, and looks for a library of ours where the build puts them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_BINARY_DIR}/app")
include(CPack)
