# What the Windows cross build needs beyond the sources (see
# cmake/mingw-w64-x86_64.cmake): the xxHash header, and for the tests
# GoogleTest and Wine.

# xxHash is used header-only. The build gets a folder holding that header
# alone: putting the host's /usr/include on the cross compiler's path would
# mix Linux headers into the Windows build.
find_file(CSVSHARE_HOST_XXHASH_H xxhash.h PATHS /usr/include NO_DEFAULT_PATH
          NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(xxhash_only ${PROJECT_BINARY_DIR}/xxhash-include)
configure_file(${CSVSHARE_HOST_XXHASH_H} ${xxhash_only}/xxhash.h COPYONLY)
set(XXHASH_INCLUDE_DIR ${xxhash_only} CACHE PATH "Folder holding xxhash.h" FORCE)

# The tests run under Wine: the 64-bit loader itself, as Debian's `wine`
# script would warn on every start when the 32-bit half is not installed.
# Debian ships GoogleTest as sources (googletest package); they are built
# here with the cross compiler, without the project's warning flags, and
# define the GTest:: targets that find_package gives the Linux build.
# Without either the tests are left out, so that the executable and the zip
# need only the cross compiler; make windows-test installs both and
# configures again, which searches again.
if(CSVSHARE_TESTS)
  find_program(CSVSHARE_WINE64 wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
  set(CSVSHARE_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
  if(NOT CSVSHARE_WINE64 OR NOT EXISTS ${CSVSHARE_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(STATUS "Wine or GoogleTest's sources not found: the Windows tests are left out "
                   "(make windows-test installs them)")
    set(CSVSHARE_TESTS OFF)
  endif()
endif()

if(CSVSHARE_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${CSVSHARE_GOOGLETEST_SOURCE} googletest EXCLUDE_FROM_ALL SYSTEM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CSVSHARE_WINE64})
endif()

# The release archive: csvshare-windows-x86_64.zip, with the executable
# stripped of its symbols (the build folder's keeps them, for the debugger),
# the default report template, README, LICENSE, the PowerShell argument
# completer and the notices of what the executable bundles (xxHash; the
# MinGW-w64 runtime and GCC's runtime libraries, linked in statically).
set(CSVSHARE_NOTICES
    ${CSVSHARE_HOST_XXHASH_H}
    /usr/share/doc/mingw-w64-x86-64-dev/copyright
    /usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright)
set(windows_zip ${PROJECT_BINARY_DIR}/csvshare-windows-x86_64.zip)
add_custom_command(
  OUTPUT ${windows_zip}
  COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:csvshare> -DSTRIP=${CMAKE_STRIP}
          -DSOURCE=${PROJECT_SOURCE_DIR} "-DNOTICES=${CSVSHARE_NOTICES}" -DSTAGE=${PROJECT_BINARY_DIR}/zip-stage -DZIP=${windows_zip}
          -P ${PROJECT_SOURCE_DIR}/cmake/WindowsZip.cmake
  DEPENDS csvshare ${PROJECT_SOURCE_DIR}/cmake/WindowsZip.cmake
          ${PROJECT_SOURCE_DIR}/cmake/XxhashNotice.cmake
          ${PROJECT_SOURCE_DIR}/completions/csvshare.ps1
          ${PROJECT_SOURCE_DIR}/templates/baseline.html ${PROJECT_SOURCE_DIR}/README.md
  VERBATIM)
add_custom_target(windows_zip ALL DEPENDS ${windows_zip})
