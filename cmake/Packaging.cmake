# `cpack -G DEB` in a build folder makes one Debian package, veskkit_<version>_<arch>.deb,
# of the "runtime" component: the programs a person runs (vesk-listen, vesk-menu, vesk-tray,
# vesk-settings)
# and whatever they install beside them (packaging/: manual pages, copyright, changelog,
# AppStream metainfo). Its Depends line comes from dpkg-shlibdeps on the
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
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tray icon and terminal menu for the Vesk listener")
# The extended description as the control file shows it: lines of at most 80 columns with
# the leading blank cpack adds, an empty line for a paragraph break. It ends in a line break:
# cpack strips the last line, which would take the indent of a list item's last line.
set(CPACK_PACKAGE_DESCRIPTION [=[
Vesk lets you summon a coding agent from apps such as GitHub; its control
tool, veskctl, listens for those apps and runs the agents. This package shows
what the listener is doing, on a Linux desktop or on a terminal: the runs
waiting on you, the runs going on, notices when a run needs you, is done or
fails, and the history of runs by day.

 * vesk-tray: an icon in the panel's notification area (StatusNotifierItem)
   with its menu, desktop notices, and start at login;
 * vesk-menu: the same on a terminal;
 * vesk-settings: a window to set Vesk up (pair apps, approve
   repositories, choose models) and change its settings;
 * vesk-listen: starts the control tool's listener (veskctl, not part of
   this package) with the search path of the user's login shell.
]=])
set(CPACK_PACKAGE_HOMEPAGE_URL "https://example.org/veskkit")

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)

include(CPack)
