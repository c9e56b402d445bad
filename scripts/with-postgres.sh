#!/usr/bin/env bash
# Runs a command beside a private PostgreSQL server of its own, in a
# temporary folder, and stops the server however the command ends.
#
#   scripts/with-postgres.sh COMMAND [ARGS...]
#
# The server listens on a socket in that folder only (no TCP port), trusts the
# local role "qav", and keeps nothing: the folder goes when the command ends.
# The command finds the server through the environment:
#   QAV_PG_CONNINFO  a libpq connection string of the server's "postgres"
#                    database (tests make databases of their own beside it)
#   QAV_PG_CTL       a command that takes "stop" or "start" and does that to
#                    the server (tests stop it to see the host survive that)
# initdb and pg_ctl refuse to run as root; run as root (as CI is), the script
# runs them as the package's unprivileged "postgres" account, which owns the
# folder. The exit status is the command's.
set -euo pipefail
(($# > 0)) || { echo "usage: $0 COMMAND [ARGS...]" >&2; exit 2; }

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[[ -x $bindir/initdb ]] || { echo "$0: no PostgreSQL server is installed (scripts/install-deps.sh installs it)" >&2; exit 1; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/qav-pg.XXXXXX")
as_owner=()
if [[ $(id -u) -eq 0 ]]; then
  chown postgres: "$dir"
  as_owner=(runuser -u postgres --)
fi
# The folder must be reachable for the server account when TMPDIR is private.
chmod 0711 "$dir"

ctl() { "${as_owner[@]}" "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w "$@" >/dev/null; }
finish() {
  local status=$?
  [[ -f $dir/data/postmaster.pid ]] && ctl stop -m fast || true
  rm -rf "$dir"
  exit "$status"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

"${as_owner[@]}" "$bindir/initdb" -D "$dir/data" -U qav -A trust -E UTF8 --locale=C.UTF-8 --no-sync >"$dir/initdb.log" 2>&1 ||
  { cat "$dir/initdb.log" >&2; echo "$0: initdb failed" >&2; exit 1; }
# A private, throw-away server: no durability, no TCP, a socket in the folder.
opts="-k $dir -c listen_addresses= -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200"
cat >"$dir/ctl" <<CTL
#!/usr/bin/env bash
# stop or start the private server of $dir
set -euo pipefail
case "\${1:-}" in
  stop) ${as_owner[*]} "$bindir/pg_ctl" -D "$dir/data" -w stop -m fast >/dev/null ;;
  start) ${as_owner[*]} "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -o "$opts" start >/dev/null ;;
  *) echo "usage: \$0 stop|start" >&2; exit 2 ;;
esac
CTL
chmod 0755 "$dir/ctl"
"$dir/ctl" start || { cat "$dir/server.log" >&2; echo "$0: the PostgreSQL server did not start" >&2; exit 1; }

export QAV_PG_CONNINFO="host=$dir user=qav dbname=postgres"
export QAV_PG_CTL="$dir/ctl"
"$@"
