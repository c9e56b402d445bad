#!/usr/bin/env bash
# writethrough.sh QAVHOST SQLITE3 GOODS_SO: loads the goods module with
# qavhost from a module folder of its own and checks what the host sees of
# it (info, tables) and what its actions write through its table into the
# SQLite file, read by sqlite3 beside the host:
#   - the file has the table the form declares: ID numbered by the
#     database, NAME unique, a GUID, a PRICE;
#   - GOODSSAMPLE's posts, edit and delete are in the file when the action
#     returns; a second run numbers on after the first (auto-increment),
#     with new GUIDs;
#   - GOODSCOUNT reports through the host what the file holds;
#   - a file the settings name stays the catalogue's;
#   - a read-only catalogue refuses the sample, and the action says so.
set -euo pipefail
qavhost=$1
sqlite3=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "goods writethrough: $*" >&2; exit 1; }
export HOME=$work/home XDG_CACHE_HOME=$work/cache
module=$work/module
mkdir -p "$module"
cp "$3" "$module/"
db=$module/goods.db3
q() { "$sqlite3" -batch -bail "$1" "$2"; }
# Runs qavhost on the module; its standard output and error in $work/out.
host() { "$qavhost" --module "$module" "$@" >"$work/out" 2>&1 || { cat "$work/out" >&2; fail "qavhost $* failed"; }; }
expect() { grep -qF -- "$1" "$work/out" || { cat "$work/out" >&2; fail "$2"; }; }

host info
expect "Module: Товары" "info names no module Товары"
expect "Module version: 1.0.0.1" "info shows not the module's version 1.0.0.1"
expect "Id: Goods" "info shows no information object Goods"
expect "GOODSSAMPLE" "info lists no action GOODSSAMPLE"
expect "GOODSCOUNT" "info lists no action GOODSCOUNT"

host tables
expect "goods" "tables lists no table goods"
[[ -f $db ]] || fail "the host made no goods.db3 beside the module"
schema=$(q "$db" "SELECT sql FROM sqlite_master WHERE tbl_name = 'goods' ORDER BY type DESC, name")
[[ $schema == *'"ID" INTEGER PRIMARY KEY AUTOINCREMENT'* ]] || fail "ID is not numbered by the database: $schema"
[[ $schema == *'CREATE UNIQUE INDEX'*'"NAME"'* ]] || fail "NAME has no unique index: $schema"
[[ $schema == *'"GUID" GUID'* && $schema == *'"PRICE" CURRENCY'* ]] || fail "GUID or PRICE is missing: $schema"

rows() { q "$db" "SELECT ID, NAME, PRICE FROM goods ORDER BY ID" | tr '\n' ';'; }
guids() { q "$db" "SELECT GUID FROM goods ORDER BY ID" | tr '\n' ' '; }
guid='[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}'

host fire GOODSSAMPLE
expect "Каталог заполнен образцом: товаров 2" "GOODSSAMPLE reports no catalogue of 2 goods"
[[ $(rows) == "1|Гвозди, 1 кг|120.5;2|Шурупы, 1 кг|175;" ]] || fail "the file holds after one sample: $(rows)"
first=$(guids)
[[ $first =~ ^$guid\ $guid\ $ ]] || fail "the goods have no GUIDs of their own: '$first'"

host fire GOODSSAMPLE
[[ $(rows) == "4|Гвозди, 1 кг|120.5;5|Шурупы, 1 кг|175;" ]] || fail "the file holds after two samples: $(rows)"
[[ $(guids) != "$first" ]] || fail "the second sample's goods kept the first one's GUIDs"

q "$db" "INSERT INTO goods (NAME, PRICE) VALUES ('Ящик', 10)"
host fire GOODSCOUNT
expect "Товаров в каталоге: 3" "GOODSCOUNT does not count the 3 goods of the file"
if q "$db" "INSERT INTO goods (NAME, PRICE) VALUES ('Ящик', 20)" 2>/dev/null; then
  fail "the file takes a second good of the same NAME"
fi

# A catalogue the settings place elsewhere is written there, and the
# module's default file is left alone.
printf '[Товары]\nsqlite.file = elsewhere.db3\n' >"$work/settings"
host --config "$work/settings" fire GOODSSAMPLE
[[ $(q "$work/elsewhere.db3" "SELECT NAME FROM goods ORDER BY ID" | tr '\n' ';') == "Гвозди, 1 кг;Шурупы, 1 кг;" ]] \
  || fail "the catalogue the settings name was not written"
[[ $(q "$db" "SELECT count(*) FROM goods") == 3 ]] || fail "the default file changed while the settings named another"
# A catalogue the settings make read-only refuses the sample: the action
# fails through the host's error report, and the file stays as it was.
printf '[Товары]\nsqlite.file = module/goods.db3\nreadonly = Да\n' >"$work/readonly"
before=$(rows)
if "$qavhost" --module "$module" --config "$work/readonly" fire GOODSSAMPLE >"$work/out" 2>&1; then
  cat "$work/out" >&2; fail "GOODSSAMPLE succeeds on a read-only catalogue"
fi
expect "error: Каталог не записан" "GOODSSAMPLE on a read-only catalogue reports no refusal"
[[ $(rows) == "$before" ]] || fail "a read-only catalogue changed: $(rows)"
echo "goods writethrough: the module's table writes through to its file"
