# Shared by scripts/serve and the end-to-end test: a web server in front of a Vek serving
# directory (see layout.sh), configured from the templates in web/.
#   vek_server_config KIND ROOT PORT RUNDIR   writes RUNDIR/KIND.conf
#   vek_server_start KIND ROOT RUNDIR [PORT]  starts the server in the background on
#       127.0.0.1: on PORT, or without PORT on a free port of its own choosing; sets
#       VEK_SERVER_PID and VEK_SERVER_PORT
#   vek_server_stop                           stops the server started last and waits for it
#       and for its FastCGI workers
# KIND is lighttpd or apache2 (vek.cgi as a CGI program), lighttpd-fastcgi (lighttpd
# starts vek.cgi as FastCGI workers itself) or nginx (the pools of workers that the
# configuration's "#pool SOCKET DIRECTORY WORKERS" lines name, each started with
# spawn-fcgi and multiwatch, then nginx; VEK_SERVER_POOLS holds their pids). With
# VEK_SERVER_EXTRA naming a file, that file is added to the configuration, its @...@
# filled in as in the template: appended, and for nginx put at the end of the server's
# Vek part (the end-to-end test adds settings of its own this way).

VEK_SOURCE_DIR=${VEK_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
VEK_SERVER_PID=
VEK_SERVER_PORT=
VEK_SERVER_KIND=
VEK_SERVER_CONF=
VEK_SERVER_POOLS=()

# The program of a server kind (or any program it needs): found on PATH or in the sbin
# directories that root's PATH has and other users' often lack.
vek_server_program() {
  local name=$1 dir
  case $name in
    lighttpd-fastcgi) name=lighttpd ;;
  esac
  command -v "$name" 2>/dev/null && return 0
  for dir in /usr/sbin /sbin /usr/local/sbin; do
    [[ -x $dir/$name ]] && { echo "$dir/$name"; return 0; }
  done
  echo "vek_server: $name is not installed" >&2
  return 1
}

vek_server_config() {
  local kind=$1 root=$2 port=$3 rundir=$4 user=www-data group=www-data modules=/usr/lib/apache2/modules
  # A server started by root runs its CGI programs and workers under an unprivileged account.
  id -u "$user" >/dev/null 2>&1 || user=nobody
  getent group "$group" >/dev/null 2>&1 || group=nogroup
  local fill=(-e "s|@ROOT@|$root|g" -e "s|@PORT@|$port|g" -e "s|@RUNDIR@|$rundir|g"
              -e "s|@MODULES@|$modules|g" -e "s|@USER@|$user|g" -e "s|@GROUP@|$group|g")
  local template=$VEK_SOURCE_DIR/web/$kind.conf.in conf=$rundir/$kind.conf
  [[ -f $template ]] || { echo "vek_server: unknown server $kind" >&2; return 1; }
  if [[ $kind == nginx && -n ${VEK_SERVER_EXTRA:-} ]]; then
    # Locations and parameters belong inside the server block: before the end of its Vek part.
    sed "${fill[@]}" "$VEK_SERVER_EXTRA" >"$conf.extra" || return 1
    awk -v extra="$conf.extra" '
      /# --- Vek: end ---/ { while ((getline line < extra) > 0) print line; print; next }
      { print }' <(sed "${fill[@]}" "$template") >"$conf" || return 1
    rm -f "$conf.extra"
  else
    local templates=("$template")
    [[ -n ${VEK_SERVER_EXTRA:-} ]] && templates+=("$VEK_SERVER_EXTRA")
    sed "${fill[@]}" "${templates[@]}" >"$conf" || return 1
  fi
  # The workers' sockets. lighttpd creates them after taking on the account.
  if [[ $kind == lighttpd-fastcgi || $kind == nginx ]]; then
    mkdir -p "$rundir/sockets" || return 1
    [[ $kind == lighttpd-fastcgi && $(id -u) -eq 0 ]] && { chown "$user:$group" "$rundir/sockets" || return 1; }
  fi
  # lighttpd started by root likewise. It opens its log after taking on the account, so
  # the log belongs to the account (and RUNDIR must be open to it).
  if [[ ($kind == lighttpd || $kind == lighttpd-fastcgi) && $(id -u) -eq 0 ]]; then
    printf 'server.username  = "%s"\nserver.groupname = "%s"\n' "$user" "$group" >>"$conf"
    touch "$rundir/error.log" && chown "$user:$group" "$rundir/error.log" || return 1
  fi
  # nginx started by root runs its worker processes under the account of the FastCGI
  # workers' sockets.
  if [[ $kind == nginx && $(id -u) -eq 0 ]]; then
    printf 'user %s %s;\n' "$user" "$group" >>"$conf"
  fi
  return 0
}

# True when something accepts connections on 127.0.0.1:PORT.
vek_port_busy() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# The pools of an nginx configuration, one "SOCKET DIRECTORY WORKERS" line each.
vek_pools_of() {
  sed -n 's/^#pool[[:space:]]\+\([^[:space:]]\+\)[[:space:]]\+\([^[:space:]]\+\)[[:space:]]\+\([0-9]\+\)[[:space:]]*$/\1 \2 \3/p' "$1"
}

# Starts the pools of workers that the nginx configuration CONF names: spawn-fcgi opens
# the socket and becomes multiwatch (-n: in its own process), which starts the workers
# and starts a new one when one ends. Started by root, the workers and their sockets
# belong to the account the configuration's nginx workers run under.
vek_pools_start() {
  local conf=$1 rundir=$2 spawn multiwatch socket dir workers user group account=()
  spawn=$(vek_server_program spawn-fcgi) && multiwatch=$(vek_server_program multiwatch) || return 1
  if [[ $(id -u) -eq 0 ]]; then
    read -r _ user group < <(grep -E '^user ' "$conf" | tr -d ';')
    account=(-u "$user" -g "$group")
  fi
  while read -r socket dir workers; do
    rm -f "$socket"
    setsid "$spawn" -n -s "$socket" -M 0660 "${account[@]}" -- \
      "$multiwatch" -f "$workers" -s TERM -- "$dir/vek.cgi" </dev/null >>"$rundir/error.log" 2>&1 &
    VEK_SERVER_POOLS+=("$!")
  done < <(vek_pools_of "$conf")
  ((${#VEK_SERVER_POOLS[@]} > 0)) || { echo "vek_server: $conf names no pool of workers" >&2; return 1; }
}

# Waits until the server answers on its port (and every pool of workers listens on its
# socket); fails when one of them ended or took 15 seconds.
vek_server_ready() {
  local tries=0 pid socket missing
  while ((tries++ < 150)); do
    kill -0 "$VEK_SERVER_PID" 2>/dev/null || return 1
    for pid in "${VEK_SERVER_POOLS[@]}"; do
      kill -0 "$pid" 2>/dev/null || return 1
    done
    missing=0
    if [[ $VEK_SERVER_KIND == nginx ]]; then
      while read -r socket _; do
        [[ -S $socket ]] || missing=1
      done < <(vek_pools_of "$VEK_SERVER_CONF")
    fi
    ((missing == 0)) && curl -s -o /dev/null --max-time 2 "http://127.0.0.1:$VEK_SERVER_PORT/" && return 0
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
    VEK_SERVER_KIND=$kind
    VEK_SERVER_CONF=$rundir/$kind.conf
    # A session of its own: Apache signals its whole process group when it stops, and
    # Ctrl-C at a terminal must reach the script, which then stops the server itself.
    # (Started without job control, setsid runs the server in its own process, so
    # VEK_SERVER_PID is the server.) The server's standard error, which its CGI programs
    # and workers inherit, goes to the log too.
    case $kind in
      lighttpd|lighttpd-fastcgi)
        setsid "$program" -D -f "$VEK_SERVER_CONF" </dev/null 2>>"$rundir/error.log" & ;;
      apache2) setsid "$program" -f "$VEK_SERVER_CONF" -DFOREGROUND </dev/null 2>>"$rundir/error.log" & ;;
      nginx)
        vek_pools_start "$VEK_SERVER_CONF" "$rundir" || { vek_server_stop; return 1; }
        setsid "$program" -p "$rundir" -e "$rundir/error.log" -c "$VEK_SERVER_CONF" -g 'daemon off;' \
          </dev/null 2>>"$rundir/error.log" & ;;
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

# vek_wait_ended SECONDS PID...: waits until none of the processes runs any more; then
# kills those that still do.
vek_wait_ended() {
  local seconds=$1 tries=0 pid running
  shift
  while :; do
    running=()
    for pid in "$@"; do
      kill -0 "$pid" 2>/dev/null && running+=("$pid")
    done
    ((${#running[@]} == 0)) && return 0
    ((tries++ < seconds * 10)) || break
    sleep 0.1
  done
  echo "vek_server: killing what did not end within $seconds s: ${running[*]}" >&2
  kill -KILL "${running[@]}" 2>/dev/null
  return 0
}

# A worker ends once its current request is answered; one that a run still holds 5 seconds
# after its server stopped has no one left to answer and is killed.
vek_server_stop() {
  local pid workers=()
  if [[ -n $VEK_SERVER_PID ]]; then
    # lighttpd's workers are its children; they outlive it by the rest of their request.
    [[ $VEK_SERVER_KIND == lighttpd-fastcgi ]] && workers+=($(pgrep -P "$VEK_SERVER_PID"))
    kill -TERM "$VEK_SERVER_PID" 2>/dev/null
    wait "$VEK_SERVER_PID" 2>/dev/null
  fi
  for pid in "${VEK_SERVER_POOLS[@]}"; do
    workers+=($(pgrep -P "$pid"))
    kill -TERM "$pid" 2>/dev/null
  done
  ((${#workers[@]} + ${#VEK_SERVER_POOLS[@]} > 0)) && vek_wait_ended 5 "${VEK_SERVER_POOLS[@]}" "${workers[@]}"
  for pid in "${VEK_SERVER_POOLS[@]}"; do
    wait "$pid" 2>/dev/null
  done
  VEK_SERVER_PID=
  VEK_SERVER_POOLS=()
  return 0
}
