#!/usr/bin/env bash
# manpage_test.sh SFXBUILD MANPAGE: the manual page formats without warnings and tells what the
# program's own help tells: every usage line in SYNOPSIS, a section for each command headed by
# its usage, each option of a command with its value, the same option names as the help (both
# ways), and the "Try" line of usage errors.
set -u
sfxbuild=$1 page=$2
status=0
fail() { echo "manpage_test: $*" >&2; status=1; }

warnings=$(man --warnings -E ascii -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man --warnings: $warnings"

# The page as text, each run of blanks made one blank, no leading blanks.
text=$(MANWIDTH=400 man -E ascii -l "$page" 2>/dev/null | col -bx | sed -E 's/[[:space:]]+/ /g; s/^ //; s/ $//')
has_line() { grep -Fxq -- "$1" <<<"$text"; }
# The heads of a help's option lines ("  -o, --output OUT.exe   the package..."), and the option
# names in them.
option_heads() { sed -nE 's/^  (-.*[^ ])  +[a-z(].*/\1/p'; }
option_names() { grep -oE -- '--?[a-z][a-z-]*'; }
help_options=

overview=$("$sfxbuild" --help) || fail "sfxbuild --help failed"
# Usage lines: "usage: sfxbuild ..." and the indented ones after it, up to the first empty line.
usage=$(sed -n '1,/^$/p' <<<"$overview" | sed -E 's/^(usage:)? +//; /^$/d')
[ -n "$usage" ] || fail "no usage lines in sfxbuild --help"
while IFS= read -r line; do
  has_line "$line" || fail "SYNOPSIS lacks: $line"
done <<<"$usage"

# Commands: the two-blank indented names after "Commands:".
commands=$(sed -n '/^Commands:$/,/^$/p' <<<"$overview" | sed -nE 's/^  ([a-z]+) .*/\1/p')
[ -n "$commands" ] || fail "no commands in sfxbuild --help"
# The commands themselves, so that one dropped from both the help and the page is caught too.
[ "$(echo $commands)" = "pack list extract help" ] || fail "commands are: $(echo $commands)"
for c in $commands; do
  help=$("$sfxbuild" help "$c") || fail "sfxbuild help $c failed"
  heading=$(head -n 1 <<<"$help" | sed -E 's/^usage: sfxbuild //')
  has_line "$heading" || fail "no section headed: $heading"
  # Option lines: "  -o, --output OUT.exe   the ..." -> "-o, --output OUT.exe".
  while IFS= read -r option; do
    [ -n "$option" ] && { has_line "$option" || fail "command $c: option not described: $option"; }
  done < <(option_heads <<<"$help")
  help_options+=$(option_heads <<<"$help" | option_names)$'\n'
done

# Both ways: every option name the help shows (the commands' and the overview's) is on the page,
# and every option the page describes (a .TP entry) is in the help.
page_options=$(awk '/^\.TP/ { getline; print }' "$page" | grep -E '^\.B[IR]? ' | sed 's/\\-/-/g' |
  grep -oE '(^|[ "])--?[a-z][a-z-]*' | tr -d ' "' | sort -u)
help_options=$( (printf '%s' "$help_options"; option_heads <<<"$overview" | option_names) | sed '/^$/d' | sort -u)
[ -n "$help_options" ] || fail "no options in the help"
[ "$page_options" = "$help_options" ] ||
  fail "options on the page and in the help differ: $(diff <(echo "$page_options") <(echo "$help_options") | grep '^[<>]' | tr '\n' ' ')"

grep -Fq -- "\"Try 'sfxbuild --help'.\"" <<<"$text" || fail "the Try line of usage errors is missing"
for code in 0 1 2; do
  sed -n '/^EXIT STATUS$/,/^[A-Z]/p' <<<"$text" | grep -Eq "^$code " || fail "EXIT STATUS lacks $code"
done
exit $status
