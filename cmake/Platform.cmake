# The platform seam: what differs between systems (following a folder, waiting for a child,
# close-on-exec pipes, the program's own path, learning that a process ended) has a Linux
# backend and a portable one written against POSIX and libuv alone, the one a macOS build
# uses. The public headers are the same for both.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(VESK_DEFAULT_PLATFORM linux)
else()
  set(VESK_DEFAULT_PLATFORM portable)
endif()
set(VESK_PLATFORM ${VESK_DEFAULT_PLATFORM} CACHE STRING
  "Platform backend of the library: linux, or portable (POSIX and libuv only)")
set_property(CACHE VESK_PLATFORM PROPERTY STRINGS linux portable)
if(NOT VESK_PLATFORM MATCHES "^(linux|portable)$")
  message(FATAL_ERROR "VESK_PLATFORM must be linux or portable, not '${VESK_PLATFORM}'")
endif()

set(VESK_SEAM ${PROJECT_SOURCE_DIR}/VeskKit/internal/${VESK_PLATFORM})
target_sources(VeskKit PRIVATE
  VeskKit/internal/ChildExit.hpp
  VeskKit/internal/FolderEvents.hpp
  VeskKit/internal/OwnExecutable.hpp
  VeskKit/internal/ProcessEnd.hpp
  VeskKit/internal/Spawn.hpp
  VeskKit/internal/WakeUp.hpp
  ${VESK_SEAM}/ChildExit.cpp
  ${VESK_SEAM}/OwnExecutable.cpp
  ${VESK_SEAM}/ProcessEnd.cpp
  ${VESK_SEAM}/Spawn.cpp
  ${VESK_SEAM}/WakeUp.cpp)
if(VESK_PLATFORM STREQUAL "linux")
  target_sources(VeskKit PRIVATE
    ${VESK_SEAM}/InotifyFolderEvents.cpp
    ${VESK_SEAM}/InotifyFolderEvents.hpp)
else()
  target_sources(VeskKit PRIVATE
    ${VESK_SEAM}/UvFolderEvents.cpp
    ${VESK_SEAM}/UvFolderEvents.hpp)
endif()
set_property(SOURCE VeskKit/internal/Platform.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS VESK_PLATFORM_NAME="${VESK_PLATFORM}")
