# `cpack -G DEB` in a build folder makes one Debian package, veskkit_<version>_<arch>.deb,
# of the "runtime" component: the programs a person runs (vesk-listen, vesk-menu) and
# whatever they install beside them. Its Depends line comes from dpkg-shlibdeps on the
# programs, so it names the run-time libraries they link (ICU, simdjson, libuv, date-tz,
# libstdc++), never their -dev packages.
#
# The library's development files ("development": headers, the archive, the CMake package)
# are not packaged: its API is C++23 standard-library types, which tie a build of it to one
# compiler and standard library, so applications build it from source with their own
# toolchain and `cmake --install` it (see the README).
set(CPACK_PACKAGE_NAME veskkit)
set(CPACK_PACKAGE_VENDOR "VeskKit")
set(CPACK_PACKAGE_CONTACT "VeskKit developers <veskkit@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Vesk's launcher and the menu front ends")
set(CPACK_PACKAGE_DESCRIPTION
  "vesk-listen starts the control tool veskctl at login with the search path of the user's \
login shell; vesk-tray (a tray icon with its menu and desktop notices) and vesk-menu (the same \
on a terminal) show what the control tool's listener is doing: the runs waiting on you, the \
runs going on, notices and the history of runs.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://example.org/veskkit")

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)

include(CPack)
