# Run by CPack on the staged files of the .deb (CPACK_PRE_BUILD_SCRIPTS):
# the executable stripped as Debian's dh_strip strips it, the symbols and the
# compiler's .comment and .note sections removed. build/csvshare keeps them.
file(GLOB_RECURSE executables "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/*")
foreach(executable ${executables})
  execute_process(COMMAND ${CPACK_CSVSHARE_STRIP} --remove-section=.comment --remove-section=.note
                          ${executable} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
