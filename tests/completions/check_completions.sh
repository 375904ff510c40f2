#!/usr/bin/env bash
# Installs the build into a scratch prefix, as cmake --install does, and has
# bash, zsh and fish each find csvshare's completion there the way they find
# any other, then complete a table of command lines with it.
#
#   tests/completions/check_completions.sh BUILD
#
# Exits 77 (skipped) when a shell is missing; make test installs them.
set -uo pipefail
build=$1

for need in bash zsh fish /usr/share/bash-completion/bash_completion; do
  command -v "$need" >/dev/null || [[ -e $need ]] || { echo "skipped: no $need"; exit 77; }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null || exit 1
# No user's configuration; fish loads completions only for a command on PATH.
export HOME=$scratch XDG_CONFIG_HOME=$scratch/.config PATH=$prefix/bin:$PATH
# A folder to complete names in: one subfolder, one file.
mkdir -p "$scratch/work/data" && touch "$scratch/work/a.csv"
cd "$scratch/work" || exit 1

failures=0
fail() {
  echo "$*" >&2
  failures=$((failures + 1))
}

# Each case: the line typed before the cursor, "|", then the offers there,
# one a line, in any order.
flags=$'-b\n-d\n-f\n-header\n-o\n-h'
formats=$'console\nhtml\ncsv'
all_shells=(
  "csvshare -|$flags"
  "csvshare -h|-h
-header"
  "csvshare -o |$formats"
  "csvshare -d data -o h|html"
  "csvshare -d |data"
  "csvshare -b |a.csv
data"
  "csvshare -f a|a.csv"
  "csvshare -header |"
)

# check SHELL COMPLETER CASE...: runs COMPLETER on each line and compares
# the set of offers, without a trailing "/" on folder names.
check() {
  local shell=$1 completer=$2 case line want got
  shift 2
  for case in "$@"; do
    line=${case%%|*} want=${case#*|}
    got=$("$completer" "$line" | sed -e 's:/$::' -e '/^$/d' | sort -u)
    want=$(printf '%s\n' "$want" | sed '/^$/d' | sort -u)
    [[ $got == "$want" ]] || fail "$shell: \"$line\" offered [${got//$'\n'/ }], wanted [${want//$'\n'/ }]"
  done
}

# bash: bash-completion's loader finds it through XDG_DATA_DIRS, as it finds
# /usr/local/share's. The words are split as bash splits them ("=" apart).
bash_complete() {
  XDG_DATA_DIRS=$prefix/share:/usr/share bash --norc --noprofile -c '
    . /usr/share/bash-completion/bash_completion
    __load_completion csvshare || exit 1
    if [[ $1 == complete-p ]]; then complete -p csvshare; exit; fi
    read -ra COMP_WORDS <<<"$1"
    [[ $1 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _csvshare
    printf "%s\n" "${COMPREPLY[@]}"' bash "$1"
}
got=$(bash_complete complete-p)
[[ $got == "complete -F _csvshare csvshare"* ]] || fail "bash: complete -p csvshare gave: $got"
# Parsing stops at a plain word or "--", and a flag takes the next word as
# its value whatever it looks like: bash follows the tool there.
check bash bash_complete "${all_shells[@]}" \
  "csvshare |$flags" "csvshare --o c|console
csv" "csvshare -o = c|console
csv" "csvshare -d -o |$flags" "csvshare word |" "csvshare -- |"

# zsh: compinit registers it from site-functions once that is on fpath, as
# Debian's zsh has /usr/local/share/zsh/site-functions there. An interactive
# zsh in a pseudo-terminal gets the line and a Tab; compadd, wrapped, writes
# down every offer.
zsh_dir=$prefix/share/zsh/site-functions
got=$(zsh -f -c 'fpath=($1 $fpath); autoload -Uz compinit; compinit -u -d $HOME/zcompdump
  print -r -- $_comps[csvshare]' zsh "$zsh_dir")
[[ $got == _csvshare ]] || fail "zsh: compinit registered csvshare as '$got'"
zsh_complete() {
  zsh -f -c '
    zmodload zsh/zpty
    zpty z zsh -f -i
    zpty -w z "fpath=($2 \$fpath); autoload -Uz compinit; compinit -u -d \$HOME/zcompdump"
    zpty -w z '\''compadd() { builtin compadd "$@"; local -a m; builtin compadd -O m "$@"; print -rl -- $m >>$HOME/offers }'\''
    # Keys typed before the line editor has set up the terminal may be
    # thrown away: wait for the prompt that follows this line.
    zpty -w z "LISTMAX=10000; rm -f \$HOME/offers; PS1=\"RE\"\"ADY> \""
    zpty -r z line "*READY> *"
    zpty -w -n z "$1"$'\''\t\x15'\''
    zpty -w z "print -r -- DO\"\"NE"
    zpty -r z line "*DONE*"
    zpty -d z
    cat $HOME/offers 2>/dev/null' zsh "$1" "$zsh_dir"
}
check zsh zsh_complete "${all_shells[@]}" "csvshare -o=c|console
csv" "csvshare word |" "csvshare -- |"

# fish: it reads vendor_completions.d under every folder of XDG_DATA_DIRS.
fish_complete() {
  XDG_DATA_DIRS=$prefix/share:/usr/share fish -c 'complete -C $argv[1]' "$1" | cut -f1
}
check fish fish_complete "${all_shells[@]}" "csvshare -o=c|-o=console
-o=csv"

((failures == 0)) || { echo "$failures completion case(s) failed" >&2; exit 1; }
echo "bash, zsh and fish complete csvshare as they should"
