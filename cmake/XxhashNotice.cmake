# xxHash's notice is the comment at the top of its header. XXH3 is compiled
# into every csvshare binary, so each package carries it: the zip as the
# comment itself, the .deb's copyright file as its holder and licence text.
#
#   csvshare_xxhash_notice(HEADER COMMENT_VAR COPYRIGHT_VAR LICENCE_VAR)
function(csvshare_xxhash_notice header comment_var copyright_var licence_var)
  file(READ ${header} text)
  string(FIND "${text}" "*/" end)
  string(SUBSTRING "${text}" 0 ${end} comment)
  string(REGEX MATCH "Copyright \\([Cc]\\) ([^\n]*)" copyright "${comment}")
  set(copyright ${CMAKE_MATCH_1})
  # The licence proper, from its first condition to its disclaimer's end,
  # without the comment's leading " * ".
  string(REGEX MATCH "Redistribution and use.*SUCH DAMAGE\\." licence "${comment}")
  string(REGEX REPLACE "\n \\*[ ]?" "\n" licence "${licence}")
  if(NOT copyright OR NOT licence)
    message(FATAL_ERROR "No copyright line or licence text at the top of ${header}")
  endif()
  set(${comment_var} "${comment}*/\n" PARENT_SCOPE)
  set(${copyright_var} "${copyright}" PARENT_SCOPE)
  set(${licence_var} "${licence}" PARENT_SCOPE)
endfunction()
