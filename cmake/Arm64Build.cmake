# What the arm64 cross build needs beyond the sources (see
# cmake/aarch64-linux-gnu.cmake): the xxHash header, GoogleTest for the
# tests, and the release tarball.

# xxHash is used header-only. The build gets a folder holding that header
# alone: putting the host's /usr/include on the cross compiler's path would
# mix the host's headers into the build.
find_file(CSVSHARE_HOST_XXHASH_H xxhash.h PATHS /usr/include NO_DEFAULT_PATH
          NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(xxhash_only ${PROJECT_BINARY_DIR}/xxhash-include)
configure_file(${CSVSHARE_HOST_XXHASH_H} ${xxhash_only}/xxhash.h COPYONLY)
set(XXHASH_INCLUDE_DIR ${xxhash_only} CACHE PATH "Folder holding xxhash.h" FORCE)

set(CSVSHARE_DEB_ARCHITECTURE arm64)

if(CSVSHARE_TESTS)
  # Debian ships GoogleTest as sources (googletest package); they are built
  # here with the cross compiler.
  set(CSVSHARE_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${CSVSHARE_GOOGLETEST_SOURCE} googletest EXCLUDE_FROM_ALL SYSTEM)
  # GCC 12 for arm64 at -O3 reports a false -Wrestrict in gtest.cc; the
  # project's -Werror is for the project's code.
  foreach(target gtest gtest_main gmock gmock_main)
    target_compile_options(${target} PRIVATE -Wno-error)
  endforeach()
endif()

# The release archive: csvshare-linux-arm64.tar.gz (cmake/LinuxTarball.cmake),
# with the notices of what the static executable bundles: xxHash, GCC's
# runtime libraries (libstdc++, libgcc) and the GNU C library.
set(CSVSHARE_NOTICES
    ${CSVSHARE_HOST_XXHASH_H}
    /usr/share/doc/libstdc++6-arm64-cross/copyright
    /usr/share/doc/libc6-arm64-cross/copyright)
set(arm64_tarball ${PROJECT_BINARY_DIR}/csvshare-linux-arm64.tar.gz)
add_custom_command(
  OUTPUT ${arm64_tarball}
  COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:csvshare> -DSTRIP=${CMAKE_STRIP}
          -DSOURCE=${PROJECT_SOURCE_DIR} -DMAN_PAGE=${PROJECT_SOURCE_DIR}/docs/csvshare.1
          "-DNOTICES=${CSVSHARE_NOTICES}" -DSTAGE=${PROJECT_BINARY_DIR}/tarball-stage
          -DTARBALL=${arm64_tarball} -P ${PROJECT_SOURCE_DIR}/cmake/LinuxTarball.cmake
  DEPENDS csvshare ${PROJECT_SOURCE_DIR}/cmake/LinuxTarball.cmake
          ${PROJECT_SOURCE_DIR}/cmake/XxhashNotice.cmake ${PROJECT_SOURCE_DIR}/docs/csvshare.1
          ${PROJECT_SOURCE_DIR}/templates/baseline.html ${PROJECT_SOURCE_DIR}/README.md
          ${PROJECT_SOURCE_DIR}/LICENSE
  VERBATIM)
add_custom_target(arm64_tarball ALL DEPENDS ${arm64_tarball})
