# cmake -DEXE=... -DSTRIP=... -DSOURCE=... -DNOTICES=a;b;c -DSTAGE=... -DZIP=...
#       -P WindowsZip.cmake
# Lays out csvshare/ in STAGE and packs it into ZIP.
include(${CMAKE_CURRENT_LIST_DIR}/XxhashNotice.cmake)
set(top ${STAGE}/csvshare)
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${top}/templates ${top}/notices ${top}/completions)
get_filename_component(exe_name ${EXE} NAME)
execute_process(COMMAND ${STRIP} --strip-all -o ${top}/${exe_name} ${EXE} COMMAND_ERROR_IS_FATAL ANY)
file(COPY ${SOURCE}/completions/csvshare.ps1 DESTINATION ${top}/completions)
file(COPY ${SOURCE}/templates/baseline.html DESTINATION ${top}/templates)
file(COPY ${SOURCE}/README.md DESTINATION ${top})
if(EXISTS ${SOURCE}/LICENSE)
  file(COPY ${SOURCE}/LICENSE DESTINATION ${top})
endif()

list(GET NOTICES 0 xxhash_header)
csvshare_xxhash_notice(${xxhash_header} xxhash_comment xxhash_copyright xxhash_licence)
file(WRITE ${top}/notices/xxHash.txt "${xxhash_comment}")
list(GET NOTICES 1 mingw)
configure_file(${mingw} ${top}/notices/MinGW-w64-runtime.txt COPYONLY)
list(GET NOTICES 2 gcc)
configure_file(${gcc} ${top}/notices/GCC-runtime-libraries.txt COPYONLY)

file(REMOVE ${ZIP})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${ZIP} --format=zip csvshare
                WORKING_DIRECTORY ${STAGE} COMMAND_ERROR_IS_FATAL ANY)
