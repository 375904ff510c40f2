# cmake -DEXE=... -DSTRIP=... -DSOURCE=... -DMAN_PAGE=... -DNOTICES=a;b;c -DSTAGE=...
#       -DTARBALL=... -P LinuxTarball.cmake
# Lays out csvshare-linux-arm64/ in STAGE and packs it into TARBALL: the
# static executable stripped of its symbols, the manual, the default report
# template, README, LICENSE and the notices of what the executable bundles.
include(${CMAKE_CURRENT_LIST_DIR}/XxhashNotice.cmake)
get_filename_component(top_name ${TARBALL} NAME_WE)
set(top ${STAGE}/${top_name})
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${top}/templates ${top}/notices)
execute_process(COMMAND ${STRIP} --strip-all -o ${top}/csvshare ${EXE} COMMAND_ERROR_IS_FATAL ANY)
file(COPY ${MAN_PAGE} ${SOURCE}/README.md ${SOURCE}/LICENSE DESTINATION ${top})
file(COPY ${SOURCE}/templates/baseline.html DESTINATION ${top}/templates)

list(GET NOTICES 0 xxhash_header)
csvshare_xxhash_notice(${xxhash_header} xxhash_comment xxhash_copyright xxhash_licence)
file(WRITE ${top}/notices/xxHash.txt "${xxhash_comment}")
list(GET NOTICES 1 gcc)
configure_file(${gcc} ${top}/notices/GCC-runtime-libraries.txt COPYONLY)
list(GET NOTICES 2 glibc)
configure_file(${glibc} ${top}/notices/GNU-C-library.txt COPYONLY)

# Owners and times fixed, names sorted: the same inputs give the same bytes.
file(REMOVE ${TARBALL})
execute_process(COMMAND tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0
                        -czf ${TARBALL} ${top_name}
                WORKING_DIRECTORY ${STAGE} COMMAND_ERROR_IS_FATAL ANY)
