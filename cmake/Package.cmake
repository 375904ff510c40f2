# Installation (cmake --install build --prefix DIR) and the Debian package
# (make package). The tool reads templates/baseline.html from the working
# directory, so the template is installed only as a sample to copy there.
include(GNUInstallDirs)

install(TARGETS csvshare RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES templates/baseline.html DESTINATION ${CMAKE_INSTALL_DATADIR}/csvshare/templates)

# Debian wants man pages and changelogs compressed; -n keeps the time out of
# the gzip header, so builds stay reproducible.
function(csvshare_gzip input output)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "gzip -9n < \"$1\" > \"$2\"" gzip ${input} ${output}
    DEPENDS ${input} VERBATIM)
endfunction()

set(man_page ${PROJECT_BINARY_DIR}/csvshare.1.gz)
csvshare_gzip(${PROJECT_SOURCE_DIR}/docs/csvshare.1 ${man_page})
install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Shell completions where each shell looks. bash-completion and fish search
# share/ under every folder of XDG_DATA_DIRS (/usr/local/share:/usr/share);
# Debian's zsh searches site-functions under /usr/local only, and
# vendor-completions under /usr, where the package puts it.
install(FILES completions/csvshare.bash RENAME csvshare
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES completions/csvshare.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(zsh_default ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
else()
  set(zsh_default ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
endif()
set(CSVSHARE_ZSH_COMPLETIONS_DIR ${zsh_default} CACHE PATH
    "Where cmake --install puts the zsh completion, below the prefix")
install(FILES completions/_csvshare DESTINATION ${CSVSHARE_ZSH_COMPLETIONS_DIR} COMPONENT zsh)
install(FILES completions/_csvshare DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions
        COMPONENT deb EXCLUDE_FROM_ALL)

# Debian's documentation files, only in the package (component deb, as its
# zsh completion above): the copyright file in the machine-readable format,
# with the licence text of LICENSE and that of xxHash, whose XXH3 is compiled
# in; and the changelog that every package carries. The maintainer follows Debian's DEBFULLNAME and DEBEMAIL when
# they are set at the first configure, as dch does.
include(${PROJECT_SOURCE_DIR}/cmake/XxhashNotice.cmake)
if(DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
  set(default_maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
else()
  set(default_maintainer "csvshare maintainers <maintainers@users.noreply.c-seed-f48cb141.example>")
endif()
set(CSVSHARE_MAINTAINER "${default_maintainer}" CACHE STRING
    "Maintainer of the Debian package: name <address>")
set(deb_docs ${PROJECT_BINARY_DIR}/deb-docs)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE
                                                               ${XXHASH_INCLUDE_DIR}/xxhash.h)
# A licence text as a copyright file holds it: each line indented by one
# space, an empty line as " .".
function(csvshare_deb_licence_text text out_var)
  string(STRIP "${text}" text)
  string(REPLACE "\n\n" "\n.\n" text "${text}")
  string(REPLACE "\n" "\n " text " ${text}")
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence_text)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" notice "${licence_text}")
set(notice ${CMAKE_MATCH_1})
string(REGEX REPLACE "^.*\n(Permission )" "\\1" licence_text "${licence_text}")
csvshare_deb_licence_text("${licence_text}" licence_text)
csvshare_xxhash_notice(${XXHASH_INCLUDE_DIR}/xxhash.h xxhash_comment xxhash_notice xxhash_licence)
csvshare_deb_licence_text("${xxhash_licence}" xxhash_licence)
# GCC's runtime libraries are linked in too (cli/CMakeLists.txt; the arm64
# build is static): GPL 3 or later with the GCC Runtime Library Exception,
# whose text Debian's copyright file of libstdc++ holds.
if(CMAKE_CROSSCOMPILING)
  set(gcc_copyright /usr/share/doc/libstdc++6-arm64-cross/copyright)
else()
  set(gcc_copyright /usr/share/doc/libstdc++6/copyright)
endif()
file(READ ${gcc_copyright} gcc_text)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${gcc_copyright})
string(REGEX MATCH "GCC RUNTIME LIBRARY EXCEPTION.*requirements of the license of GCC\\." gcc_exception
             "${gcc_text}")
if(NOT gcc_exception)
  message(FATAL_ERROR "no GCC Runtime Library Exception in ${gcc_copyright}")
endif()
csvshare_deb_licence_text("GCC is free software; you can redistribute it and/or modify it under
the terms of the GNU General Public License as published by the Free
Software Foundation; either version 3, or (at your option) any later
version.

On Debian systems, the complete text of the GNU General Public License
version 3 can be found in /usr/share/common-licenses/GPL-3.

${gcc_exception}" gcc_licence)
# Written only when the text changes, so that builds stay incremental.
function(csvshare_write_if_changed path text)
  file(WRITE ${path}.new "${text}")
  file(COPY_FILE ${path}.new ${path} ONLY_IF_DIFFERENT)
endfunction()

csvshare_write_if_changed(${deb_docs}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: csvshare

Files: *
Copyright: ${notice}
License: Expat
${licence_text}

Files: xxhash.h
Copyright: ${xxhash_notice}
Comment: xxHash's XXH3 hash, from Debian's libxxhash-dev, is compiled into
 /usr/bin/csvshare.
License: BSD-2-clause
${xxhash_licence}

Files: libstdc++.a libgcc.a libgcc_eh.a
Copyright: Free Software Foundation, Inc.
Comment: GCC's runtime libraries, from Debian's g++, are linked into
 /usr/bin/csvshare.
License: GPL-3+ with GCC Runtime Library exception
${gcc_licence}
")
csvshare_write_if_changed(${deb_docs}/changelog
"csvshare (${PROJECT_VERSION}) unstable; urgency=medium

  * Installable with cmake --install and as a Debian package, with a manual.

 -- ${CSVSHARE_MAINTAINER}  Tue, 15 Dec 2026 12:00:00 +0000
")
csvshare_gzip(${deb_docs}/changelog ${deb_docs}/changelog.gz)
add_custom_target(compressed_docs ALL DEPENDS ${man_page} ${deb_docs}/changelog.gz)
install(FILES ${deb_docs}/copyright ${deb_docs}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES cmake/csvshare.lintian-overrides RENAME csvshare
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT deb EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_CONTACT "${CSVSHARE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "share of CSV files that hold each value of a column")
set(CPACK_PACKAGE_DESCRIPTION [[csvshare compares the CSV files of one directory on one named column.
For every distinct value of that column it reports the share of files
that hold it, highest first, on the console, as a CSV file or as an HTML
page rendered through a template.]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebStrip.cmake)
set(CPACK_CSVSHARE_STRIP ${CMAKE_STRIP})
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Everything the install rules name but the zsh completion's folder for
# cmake --install, plus the package's own files.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};csvshare;Unspecified;/" "${PROJECT_BINARY_DIR};csvshare;deb;/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The arm64 build (cmake/Arm64Build.cmake) is static: it depends on no shared
# library, and its architecture is the target's, not this machine's.
if(CSVSHARE_DEB_ARCHITECTURE)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${CSVSHARE_DEB_ARCHITECTURE})
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
