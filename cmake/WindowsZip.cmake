# cmake -DEXE=... -DSOURCE=... -DNOTICES=a;b;c -DSTAGE=... -DZIP=... -P WindowsZip.cmake
# Lays out csvshare/ in STAGE and packs it into ZIP.
set(top ${STAGE}/csvshare)
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${top}/templates ${top}/notices)
file(COPY ${EXE} DESTINATION ${top})
file(COPY ${SOURCE}/templates/baseline.html DESTINATION ${top}/templates)
file(COPY ${SOURCE}/README.md DESTINATION ${top})
if(EXISTS ${SOURCE}/LICENSE)
  file(COPY ${SOURCE}/LICENSE DESTINATION ${top})
endif()

# xxHash's licence is the comment at the top of its header.
list(GET NOTICES 0 xxhash_header)
file(READ ${xxhash_header} header)
string(FIND "${header}" "*/" end)
string(SUBSTRING "${header}" 0 ${end} licence)
file(WRITE ${top}/notices/xxHash.txt "${licence}*/\n")
list(GET NOTICES 1 mingw)
configure_file(${mingw} ${top}/notices/MinGW-w64-runtime.txt COPYONLY)
list(GET NOTICES 2 gcc)
configure_file(${gcc} ${top}/notices/GCC-runtime-libraries.txt COPYONLY)

file(REMOVE ${ZIP})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${ZIP} --format=zip csvshare
                WORKING_DIRECTORY ${STAGE} COMMAND_ERROR_IS_FATAL ANY)
