# bash completion for csvshare: its flags, the -o formats, files for -b and
# -f, directories for -d. A flag takes one or two dashes and its value in the
# next word or after "=" (bash splits "-o=csv" into "-o", "=" and "csv").
# Loaded by bash-completion on first use.

_csvshare() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]} flag=
  local i=1 word
  # The tool reads flags up to the first plain word or "--"; each flag takes
  # the next word as its value, whatever it looks like, unless it holds "=".
  while ((i < COMP_CWORD)); do
    word=${COMP_WORDS[i]}
    [[ $word == -?* && $word != -- ]] || return 0
    if [[ ${COMP_WORDS[i + 1]} == = ]]; then
      ((i += 3))
    elif [[ $word == *=* ]]; then
      ((i += 1))
    else
      ((i += 2))
    fi
  done
  if ((i > COMP_CWORD)); then # the cursor is on a value
    flag=$prev
    [[ $prev == = ]] && flag=${COMP_WORDS[COMP_CWORD - 2]}
  fi
  case ${flag#-} in
    -o | o) mapfile -t COMPREPLY < <(compgen -W 'console html csv' -- "$cur") ;;
    -b | b | -f | f) compopt -o filenames 2>/dev/null; mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
    -d | d) compopt -o filenames 2>/dev/null; mapfile -t COMPREPLY < <(compgen -d -- "$cur") ;;
    -header | header) ;; # a column name: nothing to offer
    '') mapfile -t COMPREPLY < <(compgen -W '-b -d -f -header -o -h' -- "$cur") ;;
  esac
}
complete -F _csvshare csvshare csvshare.exe
