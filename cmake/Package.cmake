# The Debian package (scripts/package.sh builds it): everything the install puts in place, its
# dependencies worked out from the binaries by dpkg-shlibdeps.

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
install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/copyright ${changelog_gz} DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ostinel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Ostinel developers")
set(CPACK_PACKAGE_CONTACT "${OSTINEL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${OSTINEL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://ostinel.app")
# The first line is the synopsis; the rest the long description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "tempo follower that keeps a VJ application in step with the music
Ostinel listens to music on an audio input, works out its tempo and beat,
and keeps the tempo of Arena (a VJ application) in step with it through
Arena's web server. It holds the last good tempo through breakdowns, takes
a new tempo only after it has stayed steady for a while, and glides there at
a limited rate. The same tempo and beat can go to Ableton Link peers, to
lighting desks and visual tools over OSC, and out as MIDI clock through JACK.

It runs as a window, headless as a systemd user service for a booth box
(systemctl --user enable --now ostinel), or offline over an audio file.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The modules are loaded with dlopen from their own folder: dpkg-shlibdeps reads them like any
# other shared object in the package, and looks for a library of ours where the build puts them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_BINARY_DIR}/app")
# Loaded by Qt at run time, so dpkg-shlibdeps can't see them: the window's Wayland platform (X11's
# comes with libqt6gui6, already a dependency). A box without a display does without.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
include(CPack)
