# Installs the library as the "development" component and exports it for
# find_package(VeskKit CONFIG). A shared library itself goes with the programs in "runtime",
# since they need it to run; its name link stays in "development".
include(CMakePackageConfigHelpers)

# Compatible within a minor version while the major version is 0.
set_target_properties(VeskKit PROPERTIES
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})

set(VESK_CONFIG_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/VeskKit)
install(TARGETS VeskKit EXPORT VeskKitTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
install(EXPORT VeskKitTargets NAMESPACE VeskKit::
  DESTINATION ${VESK_CONFIG_DESTINATION} COMPONENT development)

# The package config finds the private dependencies only for a static library, whose users
# link them too; users of a shared library need none of them.
get_target_property(VESK_LIBRARY_TYPE VeskKit TYPE)
configure_package_config_file(cmake/VeskKitConfig.cmake.in
  ${PROJECT_BINARY_DIR}/VeskKitConfig.cmake
  INSTALL_DESTINATION ${VESK_CONFIG_DESTINATION})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VeskKitConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VeskKitConfig.cmake
  ${PROJECT_BINARY_DIR}/VeskKitConfigVersion.cmake
  DESTINATION ${VESK_CONFIG_DESTINATION} COMPONENT development)

# Every install rule that names no component belongs to the programs. A program linked to
# the shared library finds it relative to itself, wherever the prefix is.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME runtime)
if(BUILD_SHARED_LIBS AND NOT DEFINED CMAKE_INSTALL_RPATH)
  file(RELATIVE_PATH VESK_LIBRARY_FROM_PROGRAMS
    ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set(CMAKE_INSTALL_RPATH "$ORIGIN/${VESK_LIBRARY_FROM_PROGRAMS}")
endif()
