# Throwaway database servers for the tests. Source it (bash):
#   source scripts/servers.sh
# It starts a private PostgreSQL and a private MariaDB in a fresh temporary
# folder, listening only on Unix sockets inside that folder, and stops both
# (and removes the folder) when the sourcing shell exits, also on failure.
# The servers refuse to run as root, so under root they run as the system
# users their packages create. It writes an odbcinst.ini that registers the
# packaged ODBC drivers under their packaged names, creates an empty
# Firebird database for the engine the client library embeds (no server
# process) and exports:
#   ODBCSYSINI              folder of that odbcinst.ini (no system DSN used)
#   FERRIN_PG_ODBC          ODBC connection string of the PostgreSQL database
#   FERRIN_MARIADB_ODBC     ODBC connection string of the MariaDB database
#   FERRIN_FIREBIRD_DBX     dbExpress connection string of the Firebird
#                           database: a template that each test copies to a
#                           file of its own before it connects
#   FIREBIRD_LOCK, FIREBIRD_TMP  the embedded engine's private lock and
#                           sort folders
# A server that fails to start leaves its variable unset and says why; the
# tests then skip, or fail when CI is set.

ferrin_srv_dir=$(mktemp -d /tmp/ferrin-srv.XXXXXX)
chmod 755 "$ferrin_srv_dir"
ferrin_srv_pg_pid=""
ferrin_srv_my_pid=""

ferrin_srv_stop() {
  if [ -n "$ferrin_srv_pg_pid" ]; then
    kill -INT "$ferrin_srv_pg_pid" 2>/dev/null || true
  fi
  if [ -n "$ferrin_srv_my_pid" ]; then
    kill -TERM "$ferrin_srv_my_pid" 2>/dev/null || true
  fi
  local pid
  for pid in $ferrin_srv_pg_pid $ferrin_srv_my_pid; do
    for _ in $(seq 1 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
  done
  rm -rf "$ferrin_srv_dir"
}
trap ferrin_srv_stop EXIT
trap 'exit 130' INT TERM

# Runs a command as the given system user when we are root, else as ourselves.
# setpriv replaces itself with the command, so a background job's $! is the
# server's own process id.
ferrin_srv_as() {
  local user=$1
  shift
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid="$user" --regid="$user" --init-groups -- "$@"
  else
    "$@"
  fi
}
ferrin_srv_as_prefix=()
ferrin_srv_prefix() {
  ferrin_srv_as_prefix=(env)
  if [ "$(id -u)" -eq 0 ]; then
    ferrin_srv_as_prefix=(setpriv --reuid="$1" --regid="$1" --init-groups --)
  fi
}

ferrin_srv_owner() {
  if [ "$(id -u)" -eq 0 ]; then chown -R "$1" "$2"; fi
}

# --- ODBC drivers, registered under the names their packages give them.
ferrin_srv_odbc_lib() {
  local f
  for f in /usr/lib/*/odbc/"$1" /usr/lib/odbc/"$1" /usr/lib64/"$1"; do
    if [ -e "$f" ]; then echo "$f"; return 0; fi
  done
  return 1
}
{
  if lib=$(ferrin_srv_odbc_lib libsqlite3odbc.so); then
    printf '[SQLite3]\nDescription = SQLite3 ODBC Driver\nDriver = %s\n\n' "$lib"
  fi
  if lib=$(ferrin_srv_odbc_lib psqlodbcw.so); then
    printf '[PostgreSQL Unicode]\nDescription = PostgreSQL ODBC driver (Unicode version)\nDriver = %s\n\n' "$lib"
  fi
  if lib=$(ferrin_srv_odbc_lib libmaodbc.so); then
    printf '[MariaDB Unicode]\nDescription = MariaDB Connector/ODBC(Unicode)\nDriver = %s\nThreading = 0\n\n' "$lib"
  fi
} >"$ferrin_srv_dir/odbcinst.ini"
: >"$ferrin_srv_dir/odbc.ini"
export ODBCSYSINI="$ferrin_srv_dir"
export ODBCINSTINI=odbcinst.ini
unset ODBCINI

# --- PostgreSQL: trust authentication over a socket only this folder holds.
ferrin_srv_start_pg() {
  local bin
  bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  if [ -z "$bin" ]; then echo "servers.sh: PostgreSQL is not installed" >&2; return 1; fi
  local data="$ferrin_srv_dir/pg/data" sock="$ferrin_srv_dir/pg" port=54329
  mkdir -p "$data"
  chmod 700 "$data"
  ferrin_srv_owner postgres "$sock"
  ferrin_srv_as postgres "$bin/initdb" -D "$data" -U ferrin -A trust -E UTF8 --locale=C.UTF-8 \
    >"$ferrin_srv_dir/pg-init.log" 2>&1 || { echo "servers.sh: initdb failed" >&2; return 1; }
  ferrin_srv_prefix postgres
  "${ferrin_srv_as_prefix[@]}" "$bin/postgres" -D "$data" -k "$sock" -c listen_addresses= -p "$port" \
    -c fsync=off -c full_page_writes=off -c synchronous_commit=off \
    >"$sock/server.log" 2>&1 &
  ferrin_srv_pg_pid=$!
  for _ in $(seq 1 100); do
    if "$bin/pg_isready" -q -h "$sock" -p "$port"; then
      "$bin/createdb" -h "$sock" -p "$port" -U ferrin ferrin || return 1
      export FERRIN_PG_ODBC="Driver={PostgreSQL Unicode};Servername=$sock;Port=$port;Database=ferrin;Uid=ferrin;Pwd=;UseServerSidePrepare=1;ByteaAsLongVarBinary=1;BoolsAsChar=0"
      return 0
    fi
    kill -0 "$ferrin_srv_pg_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "servers.sh: PostgreSQL did not start; see its log:" >&2
  tail -n 20 "$sock/server.log" >&2
  return 1
}

# --- MariaDB: no networking, a socket in this folder, root without password.
ferrin_srv_start_mariadb() {
  if ! command -v mariadbd >/dev/null && [ ! -x /usr/sbin/mariadbd ]; then
    echo "servers.sh: MariaDB is not installed" >&2
    return 1
  fi
  local home="$ferrin_srv_dir/my" data="$ferrin_srv_dir/my/data" sock="$ferrin_srv_dir/my/mariadb.sock"
  mkdir -p "$data"
  ferrin_srv_owner mysql "$home"
  ferrin_srv_as mysql mariadb-install-db --no-defaults --datadir="$data" \
    --auth-root-authentication-method=normal --skip-test-db \
    >"$ferrin_srv_dir/my-init.log" 2>&1 || { echo "servers.sh: mariadb-install-db failed" >&2; return 1; }
  ferrin_srv_prefix mysql
  "${ferrin_srv_as_prefix[@]}" /usr/sbin/mariadbd --no-defaults --datadir="$data" --socket="$sock" \
    --skip-networking --pid-file="$home/mariadb.pid" --log-error="$home/server.log" \
    --innodb-flush-log-at-trx-commit=0 --innodb-buffer-pool-size=32M --character-set-server=utf8mb4 \
    --collation-server=utf8mb4_unicode_ci &
  ferrin_srv_my_pid=$!
  for _ in $(seq 1 150); do
    if mariadb --no-defaults -S "$sock" -u root -e "CREATE DATABASE IF NOT EXISTS ferrin" 2>/dev/null; then
      export FERRIN_MARIADB_ODBC="Driver={MariaDB Unicode};Socket=$sock;Database=ferrin;Uid=root;Pwd="
      return 0
    fi
    kill -0 "$ferrin_srv_my_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "servers.sh: MariaDB did not start; see its log:" >&2
  tail -n 20 "$home/server.log" >&2
  return 1
}

# --- Firebird: the engine runs inside each test process on a copy of an
# empty UTF8 database made here with forced writes off (a test database
# needs no flush at every commit). The user is the engine's own SYSDBA,
# whom the embedded engine takes without a password.
ferrin_srv_start_firebird() {
  if ! command -v isql-fb >/dev/null; then echo "servers.sh: Firebird (isql-fb) is not installed" >&2; return 1; fi
  local home="$ferrin_srv_dir/fb" db="$ferrin_srv_dir/fb/template.fdb"
  mkdir -p "$home/lock" "$home/tmp"
  export FIREBIRD_LOCK="$home/lock" FIREBIRD_TMP="$home/tmp"
  if echo "CREATE DATABASE '$db' USER 'SYSDBA' PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8;" |
    isql-fb -q >"$home/create.log" 2>&1 && gfix -write async -user SYSDBA "$db" >>"$home/create.log" 2>&1; then
    export FERRIN_FIREBIRD_DBX="DriverName=Firebird;Database=$db;User_Name=SYSDBA"
    return 0
  fi
  echo "servers.sh: the Firebird database could not be created:" >&2
  tail -n 20 "$home/create.log" >&2
  return 1
}

unset FERRIN_PG_ODBC FERRIN_MARIADB_ODBC FERRIN_FIREBIRD_DBX
ferrin_srv_start_pg || true
ferrin_srv_start_mariadb || true
ferrin_srv_start_firebird || true
