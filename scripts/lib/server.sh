# Shared by scripts/serve and the end-to-end test: a web server in front of a Vek serving
# directory (see layout.sh), configured from the templates in web/.
#   vek_server_config KIND ROOT PORT RUNDIR   writes RUNDIR/KIND.conf
#   vek_server_start KIND ROOT RUNDIR [PORT]  starts the server in the background on
#       127.0.0.1: on PORT, or without PORT on a free port of its own choosing; sets
#       VEK_SERVER_PID and VEK_SERVER_PORT
#   vek_server_stop                           stops the server started last and waits for it
# KIND is lighttpd or apache2. With VEK_SERVER_EXTRA naming a file, that file is appended
# to the configuration, its @...@ filled in as in the template (the end-to-end test adds
# settings of its own this way).

VEK_SOURCE_DIR=${VEK_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
VEK_SERVER_PID=
VEK_SERVER_PORT=

# The program of a server kind: found on PATH or in the sbin directories that root's PATH
# has and other users' often lack.
vek_server_program() {
  local name=$1 dir
  command -v "$name" 2>/dev/null && return 0
  for dir in /usr/sbin /sbin /usr/local/sbin; do
    [[ -x $dir/$name ]] && { echo "$dir/$name"; return 0; }
  done
  echo "vek_server: $name is not installed" >&2
  return 1
}

vek_server_config() {
  local kind=$1 root=$2 port=$3 rundir=$4 user=www-data group=www-data modules=/usr/lib/apache2/modules
  # A server started by root runs its CGI programs under an unprivileged account.
  id -u "$user" >/dev/null 2>&1 || user=nobody
  getent group "$group" >/dev/null 2>&1 || group=nogroup
  local templates=("$VEK_SOURCE_DIR/web/$kind.conf.in")
  [[ -n ${VEK_SERVER_EXTRA:-} ]] && templates+=("$VEK_SERVER_EXTRA")
  sed -e "s|@ROOT@|$root|g" -e "s|@PORT@|$port|g" -e "s|@RUNDIR@|$rundir|g" \
      -e "s|@MODULES@|$modules|g" -e "s|@USER@|$user|g" -e "s|@GROUP@|$group|g" \
      "${templates[@]}" >"$rundir/$kind.conf" || return 1
  # lighttpd started by root likewise. It opens its log after taking on the account, so
  # the log belongs to the account (and RUNDIR must be open to it).
  if [[ $kind == lighttpd && $(id -u) -eq 0 ]]; then
    printf 'server.username  = "%s"\nserver.groupname = "%s"\n' "$user" "$group" >>"$rundir/$kind.conf"
    touch "$rundir/error.log" && chown "$user:$group" "$rundir/error.log" || return 1
  fi
}

# True when something accepts connections on 127.0.0.1:PORT.
vek_port_busy() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# Waits until the server answers on its port; fails when it ended or took 15 seconds.
vek_server_ready() {
  local tries=0
  while ((tries++ < 150)); do
    kill -0 "$VEK_SERVER_PID" 2>/dev/null || return 1
    curl -s -o /dev/null --max-time 2 "http://127.0.0.1:$VEK_SERVER_PORT/" && return 0
    sleep 0.1
  done
  return 1
}

vek_server_start() {
  local kind=$1 root=$2 rundir=$3 fixed=${4:-} program port attempt
  program=$(vek_server_program "$kind") || return 1
  for attempt in 1 2 3 4 5 6 7 8 9 10; do
    if [[ -n $fixed ]]; then
      port=$fixed
    else
      port=$((20000 + RANDOM % 40000))
    fi
    if vek_port_busy "$port"; then
      [[ -n $fixed ]] && { echo "vek_server: port $port is in use" >&2; return 1; }
      continue
    fi
    vek_server_config "$kind" "$root" "$port" "$rundir" || return 1
    : >"$rundir/error.log"
    # A session of its own: Apache signals its whole process group when it stops, and
    # Ctrl-C at a terminal must reach the script, which then stops the server itself.
    # (Started without job control, setsid runs the server in its own process, so
    # VEK_SERVER_PID is the server.) The server's standard error, which its CGI programs
    # inherit, goes to the log too.
    case $kind in
      lighttpd) setsid "$program" -D -f "$rundir/$kind.conf" </dev/null 2>>"$rundir/error.log" & ;;
      apache2) setsid "$program" -f "$rundir/$kind.conf" -DFOREGROUND </dev/null 2>>"$rundir/error.log" & ;;
      *) echo "vek_server: unknown server $kind" >&2; return 1 ;;
    esac
    VEK_SERVER_PID=$!
    VEK_SERVER_PORT=$port
    vek_server_ready && return 0
    vek_server_stop
    # Another process may have taken the port between the probe and the start.
    [[ -n $fixed ]] && break
  done
  echo "vek_server: $kind did not start; its log:" >&2
  cat "$rundir/error.log" >&2 2>/dev/null
  return 1
}

vek_server_stop() {
  [[ -n $VEK_SERVER_PID ]] || return 0
  kill -TERM "$VEK_SERVER_PID" 2>/dev/null
  wait "$VEK_SERVER_PID" 2>/dev/null
  VEK_SERVER_PID=
  return 0
}
