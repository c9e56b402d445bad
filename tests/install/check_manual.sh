#!/usr/bin/env bash
# check_manual.sh QAVHOST MANPAGE.gz: the manual page names every command,
# option and exit status that `qavhost --help` names, and no command or
# option that it does not.
set -euo pipefail
qavhost=$1
page=$2
fail() { echo "check_manual: $*" >&2; exit 1; }
help=$("$qavhost" --help)
man=$(zcat "$page" | sed 's/\\-/-/g')
section() { awk -v name="$1" '/^\.SH /{f=($2==name)} f' <<<"$man"; }

help_commands=$(awk '/^Commands:/{f=1;next} /^$/{f=0} f && /^  [a-z]/{print $1}' <<<"$help" | sort)
man_commands=$(section COMMANDS | awk '/^\.BI? [a-z]/{print $2}' | sort)
[[ $help_commands == "$man_commands" ]] ||
  fail "commands of --help ($(echo $help_commands)) and of the manual page ($(echo $man_commands)) differ"

help_options=$(grep -oE '^  (-[a-z], )?--?[a-z-]*' <<<"$help" | tr -d ',' | tr ' ' '\n' | grep . | sort)
# The options the manual describes: the tag line after each .TP.
man_options=$(section OPTIONS | tr -d '",' |
  awk 'tag && /^\.(B|BI|BR) -/ {for (i = 2; i <= NF; i++) if ($i ~ /^-/) print $i} {tag = ($0 == ".TP")}' | sort)
[[ $help_options == "$man_options" ]] ||
  fail "options of --help ($(echo $help_options)) and of the manual page ($(echo $man_options)) differ"

for status in $(grep -oE 'exit (code|status) [0-9]' <<<"$help" | awk '{print $3}' | sort -u) 0 2; do
  section EXIT | grep -qx "\.B $status" || fail "the manual page gives no exit status $status"
done
