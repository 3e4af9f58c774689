#!/usr/bin/env bash
# A CUPS scheduler of its own, for the demo's receipt printer and the tests: its configuration,
# spool and logs in one folder, listening only on a socket in a sub-folder that only its owner may
# enter, with raw queues that write each job to a file.
#
#   private-cups.sh start DIR                       start the scheduler; DIR/sock/cups.sock when ready
#   private-cups.sh add-queue DIR NAME FILE [--default]
#                                                   a raw queue writing each job to FILE
#   private-cups.sh stop DIR                        stop it
#
# Clients reach it with CUPS_SERVER=DIR/sock/cups.sock. Exit codes: 0 done, 3 cupsd is not installed,
# 1 anything else (the reason on standard error). DIR should be short: socket paths are limited
# to about 100 characters.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cmd=${1:-}
dir=${2:-}
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: $0 start|add-queue|stop DIR ..." >&2; exit 2; }

fail() { echo "private-cups: $*" >&2; exit 1; }

# The folder holds the scheduler's configuration, its pid file and its socket: one that someone
# else owns or may write to (a name guessed in a shared folder such as /tmp) could point the
# scheduler at their files, or "stop" at any process. Refuse it.
check_folder() {
  [ ! -L "$1" ] || fail "the folder is a symbolic link: $1"
  [ -d "$1" ] || fail "no such folder: $1"
  [ -O "$1" ] || fail "the folder belongs to someone else: $1"
  local mode
  mode=$(stat -c %a "$1")
  [ $((8#$mode & 8#022)) -eq 0 ] || fail "others may write to the folder: $1"
}

cupsd=$(command -v cupsd || true)
[ -n "$cupsd" ] || [ ! -x /usr/sbin/cupsd ] || cupsd=/usr/sbin/cupsd
lpadmin=$(command -v lpadmin || echo /usr/sbin/lpadmin)
lpstat=$(command -v lpstat || echo /usr/bin/lpstat)

case "$cmd" in
start)
  [ -n "$cupsd" ] || { echo "private-cups: cupsd is not installed (Debian package cups)" >&2; exit 3; }
  [ -e "$dir" ] || [ -L "$dir" ] || mkdir -m 700 -p "$dir"
  check_folder "$dir"
  dir=$(cd "$dir" && pwd)
  socket=$dir/sock/cups.sock
  [ ${#socket} -lt 100 ] || fail "the folder's path is too long for a socket: $dir"
  if [ -f "$dir/cupsd.pid" ] && kill -0 "$(cat "$dir/cupsd.pid")" 2>/dev/null; then
    exit 0 # already running
  fi
  mkdir -p "$dir"/{etc,spool/tmp,cache,state,log,out}
  # The scheduler's helpers run as an unprivileged user and must reach the spool. The socket has
  # a folder of its own that only the owner may enter: the scheduler lets whoever reaches it
  # add queues that write files, so nobody else may reach it.
  chmod 755 "$dir" "$dir/out"
  mkdir -p -m 700 "$dir/sock"
  chmod 700 "$dir/sock"
  # Run as root, the scheduler starts its helpers as an unprivileged user; run as a user, it
  # stays that user. The administrators' group must differ from the helpers' group.
  if [ "$(id -u)" -eq 0 ]; then
    identity="User lp
Group lp
SystemGroup root"
    id lp >/dev/null 2>&1 || identity="User nobody
Group nogroup
SystemGroup root"
  else
    identity="User $(id -un)
SystemGroup $(id -gn)"
  fi
  cat >"$dir/etc/cups-files.conf" <<CONF
ServerRoot $dir/etc
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
Printcap $dir/state/printcap
FileDevice Yes
$identity
CONF
  {
    echo "Listen $socket"
    cat <<CONF
LogLevel info
Browsing No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
    Allow all
  </Limit>
</Policy>
CONF
  } >"$dir/etc/cupsd.conf"
  rm -f "$socket"
  "$cupsd" -f -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" >"$dir/log/cupsd.out" 2>&1 &
  echo $! >"$dir/cupsd.pid"
  for _ in $(seq 1 100); do
    if [ -S "$socket" ] && "$lpstat" -h "$socket" -r >/dev/null 2>&1; then exit 0; fi
    kill -0 "$(cat "$dir/cupsd.pid")" 2>/dev/null || break
    sleep 0.1
  done
  echo "private-cups: the scheduler did not start:" >&2
  tail -n 20 "$dir/log/cupsd.out" "$dir/log/error_log" >&2 2>/dev/null || true
  exit 1
  ;;
add-queue)
  name=${3:-}; file=${4:-}
  [ -n "$name" ] && [ -n "$file" ] || fail "add-queue needs a queue name and a file"
  check_folder "$dir"
  dir=$(cd "$dir" && pwd)
  case "$file" in /*) ;; *) file=$(pwd)/$file ;; esac
  "$lpadmin" -h "$dir/sock/cups.sock" -p "$name" -E -v "file://$file" -P "$here/receipt-file.ppd" 2>"$dir/log/lpadmin.err" \
    || { cat "$dir/log/lpadmin.err" >&2; fail "cannot add the queue $name"; }
  if [ "${5:-}" = "--default" ]; then
    "$lpadmin" -h "$dir/sock/cups.sock" -d "$name" 2>>"$dir/log/lpadmin.err" || fail "cannot make $name the default"
  fi
  ;;
stop)
  [ -e "$dir" ] || [ -L "$dir" ] || exit 0
  check_folder "$dir"
  if [ -f "$dir/cupsd.pid" ]; then
    pid=$(cat "$dir/cupsd.pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    rm -f "$dir/cupsd.pid"
  fi
  ;;
*)
  echo "usage: $0 start|add-queue|stop DIR ..." >&2; exit 2 ;;
esac
