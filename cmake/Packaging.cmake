# The Debian package, made by CPack from the tree that was just built: `cpack -G DEB` in the build
# folder (scripts/package.sh). CPack reuses the build, so packaging takes seconds; dpkg-shlibdeps
# works out Depends from the executables' libraries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME voxtrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Built outside Debian's archive from our own tree: revision 1 of the upstream version.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGE_VENDOR Brisklander)
set(CPACK_PACKAGE_CONTACT "Brisklander <voxtrel@brisklander.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "dictation from the system tray into any application")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Voxtrel lives in the system tray: press the shortcut, speak, press it again,
and the words appear in whatever application has the keyboard focus. Speech is
recognised on this computer (Parakeet or Whisper) or in the cloud; modes fix
words from your dictionary, expand snippets, tidy the text and can have a
language model clean it up or translate it.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://brisklander.com/voxtrel/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's platform and image plugins are loaded at run time, so dpkg-shlibdeps cannot see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6")
# qt6-wayland: the windows' fallback on a Wayland session whose XWayland refuses the app.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hunspell-en-us, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "wl-clipboard")
set(CPACK_STRIP_FILES ON)
# The installed copies are stripped with cmake/package-strip.sh (also drops .comment, as dh_strip does).
set(CMAKE_STRIP "${PROJECT_SOURCE_DIR}/cmake/package-strip.sh" CACHE FILEPATH "Strips installed binaries" FORCE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Only what a user runs goes into the package: tests, benchmarks and developer tools are not installed.
set(CPACK_DEB_COMPONENT_INSTALL OFF)
include(CPack)
