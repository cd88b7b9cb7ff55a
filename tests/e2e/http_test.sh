#!/usr/bin/env bash
# End-to-end test of Vek behind a real web server: lays out the serving directory exactly
# as scripts/serve does, starts the server (from the configuration templates in web/) on
# a free loopback port, sends HTTP requests with curl and checks the status and body of
# each answer, the lines vek.cgi writes to the server's log, and that runs end at the
# limits the configuration sets. The server is stopped on every way out.
#   http_test.sh SERVER BUILDDIR [--plain]
# SERVER is lighttpd or apache2, which run vek.cgi as a CGI program, or lighttpd-fastcgi
# or nginx, which send the requests to vek.cgi's FastCGI workers. Every request gets the
# same answer either way (for FastCGI, the answers of vek.cgi are also compared with those
# of a CGI server beside it); where the CGI test watches a vek.cgi process end, the FastCGI
# test watches the worker finish its run and serve again, and it adds what only a worker
# that outlives its requests can get wrong: what one request leaves for the next, images
# replaced under it, the memory it keeps, and the ends of workers.
# With --plain the configuration sets VEK_PLAIN=1 for every vek.cgi of the server: the
# machine runs without its fast paths, and every answer must be the same.
set -uo pipefail

kind=${1:?server: lighttpd, apache2, lighttpd-fastcgi or nginx}
case $kind in
  lighttpd|apache2) fastcgi=0 ;;
  lighttpd-fastcgi|nginx) fastcgi=1 ;;
  *) echo "http_test.sh: unknown server $kind" >&2; exit 2 ;;
esac
build=$(cd "${2:?build directory}" && pwd)
plain=0
case ${3:-} in
  '') ;;
  --plain) plain=1 ;;
  *) echo "http_test.sh: unknown option $3" >&2; exit 2 ;;
esac
# Only the configuration says which machine vek.cgi runs on, not the environment the
# server was started with.
unset VEK_PLAIN
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/layout.sh"
source "$VEK_SOURCE_DIR/scripts/lib/server.sh"

# The server may run its CGI programs under an account of its own (www-data when the test
# runs as root), which must reach the layout: under /tmp, whatever TMPDIR says.
work=$(mktemp -d "/tmp/vek-e2e-$kind.XXXXXX")
chmod 755 "$work"
twin_pid=
stop_twin() { [[ -n $twin_pid ]] && kill -TERM "$twin_pid" 2>/dev/null && wait "$twin_pid" 2>/dev/null; twin_pid=; }
trap 'vek_server_stop; stop_twin; rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

vek_layout "$build" "$work/www" || exit 1
# Three directories more, each with a vek.cgi, the image whose runs go on until a limit
# ends them (runaway.pl here) and the catalogue; the test's own configuration,
# KIND-test.conf.in here, gives them limits of their own (and, for FastCGI, a pool of one
# worker each). limits/ also holds the image that shows what a request leaves behind
# (isolation.pl here).
runaway=$build/tests/e2e/runaway.VekRun
isolation=$build/tests/e2e/isolation.VekRun
for file in "$runaway" "$isolation"; do
  [[ -f $file ]] || { echo "$file is missing (build the target vek_e2e_ready)" >&2; exit 1; }
done
for dir in limits memory timeout; do
  install -d -m 755 "$work/www/$dir" &&
    install -m 755 "$build/bin/vek.cgi" "$work/www/$dir/vek.cgi" &&
    install -m 644 "$runaway" "$build/examples/catalog.VekRun" "$work/www/$dir/" || exit 1
done
install -m 644 "$isolation" "$work/www/limits/" || exit 1
mkdir "$work/run"
log=$work/run/error.log
# A sanitizer build's allocator holds on to freed memory (AddressSanitizer's quarantine),
# so its workers' resident memory says nothing of what Vek gives back.
sanitized=0
grep -qx 'VEK_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null && sanitized=1
# The test's own configuration, its @PLAIN_ENV@ filled in here (the rest by server.sh).
case $plain$kind in
  1lighttpd|1lighttpd-fastcgi) plain_env='setenv.add-environment += ( "VEK_PLAIN" => "1" )' ;;
  1apache2) plain_env='SetEnv VEK_PLAIN 1' ;;
  1nginx) plain_env='fastcgi_param VEK_PLAIN 1;' ;;
  *) plain_env='# (the machine with its fast paths)' ;;
esac
sed "s|@PLAIN_ENV@|$plain_env|" "$VEK_SOURCE_DIR/tests/e2e/$kind-test.conf.in" >"$work/run/test.conf.in" || exit 1
# For FastCGI a twin serves the same directory beside it with vek.cgi as a CGI program,
# through the CGI server that hands vek.cgi the request's URL as this one does (lighttpd
# for lighttpd, Apache for nginx): the requests to the serving directory before the
# limits go to both, and their answers must be the same.
twin_base=
if ((fastcgi)); then
  case $kind in
    lighttpd-fastcgi) twin_kind=lighttpd ;;
    nginx) twin_kind=apache2 ;;
  esac
  mkdir "$work/twin"
  vek_server_start "$twin_kind" "$work/www" "$work/twin" || exit 1
  twin_pid=$VEK_SERVER_PID
  twin_base="http://127.0.0.1:$VEK_SERVER_PORT"
  VEK_SERVER_PID=
fi
VEK_SERVER_EXTRA="$work/run/test.conf.in" vek_server_start "$kind" "$work/www" "$work/run" || exit 1
base="http://127.0.0.1:$VEK_SERVER_PORT"
cgi="$base/vek.cgi/vek"

passed=0
failed=0

# report NAME OK [WHY [DETAIL...]]: counts a check and prints its outcome; when it failed,
# WHY and the DETAIL lines say what was wanted and what came.
report() {
  local name=$1 ok=$2
  shift 2
  if ((ok)); then
    passed=$((passed + 1))
    echo "ok   $name"
  else
    failed=$((failed + 1))
    echo "FAIL $name${1:+: $1}"
    (($# > 1)) && printf '%s\n' "${@:2}" | awk '{ print "     " $0 }' | head -40
  fi
  return 0
}
# yes_if COMMAND...: 1 when the command succeeds, else 0, for report.
yes_if() { "$@" && echo 1 || echo 0; }

# The server's log only grows: a mark is its size at one moment, log_since MARK what came
# after it.
log_size() { stat -c %s "$log"; }
log_since() { tail -c +"$(($1 + 1))" "$log"; }

# fetch CURL-ARGS...: sends one request; its status, body and time (seconds) are what
# expect and expect_time check, and the log from its start (logmark) what expect_log reads.
# With twin_base set, a request for vek.cgi goes to the twin too, and an answer of another
# status, content type or body is added to twin_differences. (The servers' own pages, such
# as a refusal, are their own.)
twin_requests=0
twin_differences=()
fetch() {
  logmark=$(log_size)
  read -r status seconds < <(curl -s -o "$work/body" -D "$work/headers" -w '%{http_code} %{time_total}\n' \
                                  --max-time 60 "$@" || echo "curl-failed($?) 0")
  [[ -n $twin_base && $* == *"$base/vek.cgi"* ]] || return 0
  local twin_status type twin_type
  twin_status=$(curl -s -o "$work/twin-body" -D "$work/twin-headers" -w '%{http_code}' --max-time 60 \
                     "${@//$base/$twin_base}" || echo "curl-failed($?)")
  type=$(grep -i '^content-type:' "$work/headers" | tr -d '\r')
  twin_type=$(grep -i '^content-type:' "$work/twin-headers" | tr -d '\r')
  twin_requests=$((twin_requests + 1))
  if [[ $status != "$twin_status" || $type != "$twin_type" ]] || ! cmp -s "$work/body" "$work/twin-body"; then
    twin_differences+=("$* -> $status [$type] $(wc -c <"$work/body") bytes; CGI: $twin_status [$twin_type] $(wc -c <"$work/twin-body") bytes")
  fi
}
# GET with the fields url-encoded in the query string; POST with them as a form-encoded body.
# GET to a directory (limits/) before the fields asks the vek.cgi of that directory.
get() {
  local url=$cgi field args=()
  [[ ${1:-} == */ ]] && { url="$base/${1}vek.cgi/vek"; shift; }
  for field in "$@"; do args+=(--data-urlencode "$field"); done
  fetch -G "$url" "${args[@]}"
}
post() {
  local args=("$cgi") field
  for field in "$@"; do args+=(--data-urlencode "$field"); done
  fetch "${args[@]}"
}

# expect NAME STATUS HOW TEXT: checks the answer of the last request.
#   HOW: is (the body is exactly TEXT), has (the body contains TEXT),
#        lacks (the body does not contain TEXT)
expect() {
  local name=$1 wanted=$2 how=$3 text=$4 ok=1
  [[ $status == "$wanted" ]] || ok=0
  case $how in
    is) printf '%s' "$text" | cmp -s - "$work/body" || ok=0 ;;
    has) grep -qF -- "$text" "$work/body" || ok=0 ;;
    lacks) grep -qF -- "$text" "$work/body" && ok=0 ;;
    *) echo "expect: unknown comparison $how" >&2; ok=0 ;;
  esac
  report "$name" "$ok" "wanted status $wanted and a body that $how [$text]" \
    "got status $status and the body:" "$(sed 's/^/| /' "$work/body")"
}

# expect_time NAME LOW HIGH: the answer to the last request took LOW to HIGH seconds.
expect_time() {
  report "$1" "$(yes_if awk -v t="$seconds" -v lo="$2" -v hi="$3" 'BEGIN { exit !(t >= lo && t <= hi) }')" \
    "wanted the answer after $2 to $3 s, it came after $seconds s"
}

# expect_log [-E] NAME TEXT [MARK]: a line holding TEXT (with -E: matching the extended
# regular expression TEXT) comes to the log after MARK (by default the start of the last
# request) within 5 seconds.
expect_log() {
  local how=-F
  [[ $1 == -E ]] && { how=-E; shift; }
  local name=$1 text=$2 mark=${3:-$logmark} tries=0 ok=1
  until log_since "$mark" | grep -q "$how" -- "$text"; do
    ((tries++ < 50)) || { ok=0; break; }
    sleep 0.1
  done
  report "$name" "$ok" "wanted a log line holding [$text]; the log from then on:" \
    "$(log_since "$mark" | sed 's/^/| /')"
}

# cgis_in DIR: the vek.cgi processes running from the copy in DIR (limits/, memory/,
# timeout/, or '' for the serving directory), told by their executable: the CGI programs
# of that directory, or the workers of its pool.
cgis_in() {
  local pid
  for pid in $(pgrep -x vek.cgi); do
    [[ $(readlink "/proc/$pid/exe" 2>/dev/null) == "$work/www/${1:+$1/}vek.cgi" ]] && echo "$pid"
  done
  return 0
}
# expect_ended NAME DIR: no vek.cgi of DIR runs any more, 3 seconds on at the latest.
expect_ended() {
  local name=$1 dir=$2 tries=0 ok=1
  while [[ -n $(cgis_in "$dir") ]]; do
    ((tries++ < 30)) || { ok=0; break; }
    sleep 0.1
  done
  report "$name" "$ok" "vek.cgi still runs from $dir/:" \
    "$(ps -o pid=,etime=,args= -p "$(cgis_in "$dir" | paste -sd,)" 2>&1)"
}

# For FastCGI: the pools of limits/, memory/ and timeout/ have one worker each.
# worker_of DIR: that worker, waiting up to 5 s for it to be there (a pool starts a new
# worker when one ends); fails when there is none, or more than one.
worker_of() {
  local tries=0 pids
  while :; do
    pids=($(cgis_in "$1"))
    ((${#pids[@]} == 1)) && { echo "${pids[0]}"; return 0; }
    ((tries++ < 50)) || return 1
    sleep 0.1
  done
}
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }
# cpu_ticks PID: the processor time the process has taken, in clock ticks.
cpu_ticks() { sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | awk '{ print $12 + $13 }'; }
# worker_busy PID: the worker computes: its processor time grows within 0.3 s.
worker_busy() {
  local before after
  before=$(cpu_ticks "$1") && sleep 0.3 && after=$(cpu_ticks "$1") &&
    [[ -n $before && -n $after ]] && ((after > before))
}
# wait_idle PID SECONDS: waits until the worker computes no more (it waits for its next
# request); fails when it still does after SECONDS, or has ended.
wait_idle() {
  local pid=$1 tries=0
  while worker_busy "$pid"; do
    ((tries++ < $2 * 3)) || return 1
  done
  kill -0 "$pid" 2>/dev/null
}
# rss_kb PID [FIELD]: the worker's resident memory (or another field of its status, such
# as VmHWM, the peak), in kB.
rss_kb() { awk -v field="${2:-VmRSS}:" '$1 == field { print $2 }' "/proc/$1/status" 2>/dev/null; }
# expect_serving NAME DIR PID: the worker PID is still the one worker of DIR's pool, and
# it answers the next request, for the catalogue, with the catalogue's page.
expect_serving() {
  local name=$1 dir=$2 pid=$3 found
  found=$(cgis_in "$dir" | paste -sd' ')
  report "$name: the same worker goes on" "$(yes_if [ "$found" == "$pid" ])" \
    "wanted worker $pid alone in $dir/'s pool, found [${found}]"
  get "$dir/" capFile=catalog.VekRun entryID=books
  expect "$name: the worker answers the next request" 200 has '<td>Prolog primer</td>'
}
# expect_run_ended NAME DIR PID STARTED LIMIT: the worker PID of DIR ends the run it took
# at STARTED at its time limit of LIMIT seconds (give or take a little), then serves on.
expect_run_ended() {
  local name=$1 dir=$2 pid=$3 started=$4 limit=$5 took
  wait_idle "$pid" $((limit * 2 + 3)) && took=$(since "$started") || took=never
  report "$name: the worker ends the run at its limit of $limit s (after $took s)" \
    "$(yes_if awk -v t="$took" -v l="$limit" 'BEGIN { exit !(t >= l - 0.5 && t <= l + 3.5) }')" \
    "wanted $limit s and a little"
  expect_serving "$name" "$dir" "$pid"
}

machine=$( ((plain)) && echo "the plain machine" || echo "the machine with its fast paths")
echo "$kind on port $VEK_SERVER_PORT, serving $work/www, vek.cgi on $machine"

# The server finds nothing to warn about in the configuration: no unknown directive, no
# module missing for one.
program=$(vek_server_program "$kind")
conf=$work/run/$kind.conf
case $kind in
  lighttpd|lighttpd-fastcgi) checked=$("$program" -tt -f "$conf" 2>&1); clean= ;;
  apache2) checked=$("$program" -t -f "$conf" 2>&1); clean='Syntax OK' ;;
  nginx)
    checked=$("$program" -t -p "$work/run" -e stderr -c "$conf" 2>&1)
    clean="nginx: the configuration file $conf syntax is ok
nginx: configuration file $conf test is successful" ;;
esac
report "the configuration passes the server's check" "$(yes_if [ "$checked" == "$clean" ])" \
  "wanted [$clean], got:" "$checked"

# The form page beside vek.cgi; the images are data for vek.cgi and never served as files.
fetch "$base/"
expect "form page" 200 has 'action="vek.cgi/vek"'
fetch "$base/catalog.VekRun"
expect "image not served" 403 lacks 'getFromQuolvin'
fetch "$base/Cap/Query2Prolog.Cap"
expect "query compiler not served" 403 lacks 'compileHQL'

# Answers of the catalogue image (examples/catalog/catalog.pl), by GET and POST. All of
# them are successes, which vek.cgi does not log (checked below).
successes=$(log_size)
get capFile=catalog.VekRun entryID=all
expect "GET, every item" 200 has '<p class="count">30 items</p>'
get capFile=catalog.VekRun "entryID='PENS'"
expect "GET, quoted entry in capitals selects a section" 200 has 'Pen &amp; ink set'
expect "GET, the section holds only its own items" 200 lacks 'Pocket atlas'
get "capFile='../etc\\Catalog.VEKRUN'" entryID=books
expect "GET, image name with directory parts and quotes" 200 has '<td>Prolog primer</td>'
get capFile=catalog.VekRun entryID=garden
expect "GET, unknown section" 200 has 'There is no section named garden'
# The input is URL-decoded once more: the + in "Pocket+atlas" reaches the image as a blank.
post capFile=catalog.VekRun entryID=order \
  'myInput=<order><item name="Red pen" qty="3"/><item name="Pocket+atlas"/><item name="Kite" qty="2"/></order>'
expect "POST, an order with totals" 200 has '<p class="total">Total: 4 pieces, 18.55</p>'
expect "POST, an unknown order item is named" 200 has '<td>Kite</td><td>2</td><td colspan="2">unknown item'
# The form page's order as a browser posts it: blanks as +, line breaks as CR LF.
fetch "$cgi" --data 'capFile=catalog.VekRun&entryID=order&myQuery=&myInput=%3Corder%3E%0D%0A++%3Citem+name%3D%22Red+pen%22+qty%3D%223%22%2F%3E%0D%0A++%3Citem+name%3D%22Pocket+atlas%22+qty%3D%221%22%2F%3E%0D%0A%3C%2Forder%3E'
expect "POST of the form page's order" 200 has '<p class="total">Total: 4 pieces, 18.55</p>'

# Queries, compiled by Cap/Query2Prolog.Cap and applied between the image's predicates.
get capFile=catalog.VekRun entryID=all 'myQuery=price > 100'
expect "GET with a query" 200 has '<tr><td>Fountain pen</td><td>pens</td><td class="price">129.00</td>'
expect "GET with a query keeps only what matches" 200 has '<p class="count">1 item</p>'
# Decoded once more: + reads as a blank and %3C as <.
get capFile=catalog.VekRun entryID=pens 'myQuery=price+%3C+2+and+stock > 100'
expect "GET, query text decoded a second time" 200 has '<p class="count">2 items</p>'
get capFile=catalog.VekRun entryID=all 'myQuery=price >'
expect "GET, a query that does not parse" 200 has '<p class="query-error">Query error:'
post capFile=catalog.VekRun entryID=order 'myQuery=amount > 10' \
  'myInput=<order><item name="Red pen" qty="3"/><item name="Pocket atlas"/></order>'
expect "POST, an order with a query" 200 has '<p class="total">Total: 1 pieces, 14.95</p>'

# Refused requests: exact texts.
get capFile=catalog.VekRun entryID=1abc
expect "entry identifier with a leading digit" 200 is 'Invalid query ID'
expect_log "entry identifier with a leading digit: the log says why" \
  'capFile="catalog.VekRun" entryID="1abc": entryID refused'
# The successes before it left no line: the refused request's line is the first of vek.cgi.
report "successes leave no line in the log" \
  "$(yes_if [ "$(log_since "$successes" | grep -c ' vek\.cgi capFile=')" == 1 ])" \
  "wanted the line of the refused request alone; the log from the first success on:" \
  "$(log_since "$successes" | sed 's/^/| /')"
get 'capFile=../<x>.txt' entryID=all
expect "image name refused and echoed escaped" 200 is 'invalid file name ===../&lt;x&gt;.txt'
get capFile=nosuch.VekRun entryID=all
expect "image that does not exist" 200 is 'error occurs with query process'
expect_log "image that does not exist: the log names it" \
  'capFile="nosuch.VekRun" entryID="all": image nosuch.VekRun cannot be loaded: missing'
get entryID=all
expect "no image named" 200 is 'no file of compiled for run is given'
post capFile=catalog.VekRun
expect "no entry identifier (POST)" 200 is 'no query ID is given'
# A malformed escape, in the second decoding of the query and in the URL itself, ends in
# the error response, and the log says why. (lighttpd passes the stray % of the URL on as
# %25, so that behind it the second decoding finds the escape.)
get capFile=catalog.VekRun entryID=all 'myQuery=price %zz'
expect "malformed escape in the query text" 500 has 'Malformed URL escape'
expect_log "malformed escape in the query text: the log says where" \
  'capFile="catalog.VekRun" entryID="all": malformed escape in myQuery: Malformed URL escape at position 7'
fetch "$cgi?capFile=catalog.VekRun&entryID=all&myQuery=%zz"
expect "malformed escape in the URL" 500 has 'Malformed URL escape'
case $kind in
  lighttpd|lighttpd-fastcgi) why='capFile="catalog.VekRun" entryID="all": malformed escape in myQuery: Malformed URL escape at position 1' ;;
  apache2|nginx) why='capFile="" entryID="": request cannot be read: Malformed URL escape' ;;
esac
expect_log "malformed escape in the URL: the log says why" "$why"
# No action but /vek.
fetch "$base/vek.cgi/other?capFile=catalog.VekRun&entryID=all"
expect "other path" 404 has 'The requested action does not exist'

if [[ -n $twin_base ]]; then
  report "the $twin_requests answers so far are those of vek.cgi as a CGI program ($twin_kind): status, content type and body" \
    "$(yes_if [ ${#twin_differences[@]} == 0 ])" "these differ:" "${twin_differences[@]}"
  twin_base=
  stop_twin
fi

# Limits of a run, set per directory by KIND-test.conf.in: in limits/ a run ends after 2 s,
# in memory/ at 64 MB (its time limit of 40 s is far off, however slow the build), and
# vek.cgi answers; in timeout/ the server's own time-out of 2 s comes long before the run's
# limit (20 s for CGI, 6 s for FastCGI). A CGI vek.cgi is gone after each; a FastCGI worker
# is the same afterwards and serves the next request, and gives the run's memory back.
# Runs that vek.cgi ends, by directory and entry: status, body, the seconds the answer may
# take, the log.
while IFS='|' read -r dir entry wanted body low high why; do
  if ((fastcgi)); then
    # The worker that runs it, its images loaded, and its memory as it waits.
    worker=$(worker_of "$dir")
    get "$dir/" capFile=catalog.VekRun entryID=all
    idle=$(rss_kb "$worker")
  fi
  get "$dir/" capFile=runaway.VekRun "entryID=$entry"
  expect "$dir/, $entry: the answer" "$wanted" is "$body"
  expect_time "$dir/, $entry: answered in time" "$low" "$high"
  expect_log "$dir/, $entry: the log says which limit" \
    "capFile=\"runaway.VekRun\" entryID=\"$entry\": $why"
  if ((fastcgi)); then
    # The worker gives memory back after it answered: wait a little for it.
    tries=0
    while after=$(rss_kb "$worker") && [[ -n $after && -n $idle ]] &&
          ((!sanitized && after > idle + 16384 && tries++ < 30)); do
      sleep 0.1
    done
    peak=$(rss_kb "$worker" VmHWM)
    figures="idle $idle kB, peak $peak kB, after $after kB"
    if ((sanitized)); then
      echo "skip $dir/, $entry: the worker's memory is back near its idle size: a sanitizer build ($figures)"
    else
      [[ -n $after && -n $idle ]] && ((after <= idle + 16384)) && ok=1 || ok=0
      report "$dir/, $entry: the worker's memory is back near its idle size ($figures)" \
        "$ok" "wanted at most 16 MB above the idle size"
    fi
    if [[ $entry == grow ]]; then
      # Else the check above says nothing.
      [[ -n $peak && -n $idle ]] && ((peak >= idle + 32768)) && ok=1 || ok=0
      report "$dir/, $entry: the run took its memory in that worker" "$ok" \
        "wanted a peak 32 MB above the idle size, the peak was $peak kB"
    fi
    expect_serving "$dir/, $entry" "$dir" "$worker"
  else
    expect_ended "$dir/, $entry: vek.cgi has ended" "$dir"
  fi
done <<'RUNS'
limits|spin|200||1.9|5|time limit of 2 s reached
memory|grow|200|error occurs with query process|0|40|memory limit of 64 MB reached
RUNS

# A client that gives up: the run ends all the same. lighttpd signals a CGI vek.cgi at once
# (tcp-fin-propagate) when it sees the connection close, but it does not watch the
# connection of a request it could read whole on accepting it, and then, as with Apache,
# the run ends at its limit. A FastCGI worker is not signalled: it ends the run at its
# limit and takes the next request. lighttpd still reads its answer, and its log line;
# nginx closes the connection to the worker, which then writes the line to its own
# standard error, the pool's log.
case $kind in
  lighttpd) gone='(stopped by SIGTERM|time limit of 2 s reached)' ;;
  *) gone='time limit of 2 s reached' ;;
esac
((fastcgi)) && worker=$(worker_of limits)
mark=$(log_size)
started=$(now)
curl -s -o /dev/null --max-time 0.5 "$base/limits/vek.cgi/vek?capFile=runaway.VekRun&entryID=gone"
expect_log -E "limits/, a client that gives up: the run ends" \
  "capFile=\"runaway\.VekRun\" entryID=\"gone\": $gone" "$mark"
if ((fastcgi)); then
  expect_run_ended "limits/, a client that gives up" limits "$worker" "$started" 2
else
  expect_ended "limits/, a client that gives up: vek.cgi has ended" limits
fi

# The server's time-out answers 504 and ends a CGI vek.cgi; a FastCGI worker goes on to its
# own limit and then serves again. While the request waits, its vek.cgi is seen running
# (for FastCGI: computing), which shows that the checks of ended runs could see one left.
((fastcgi)) && worker=$(worker_of timeout)
if ((fastcgi)); then
  # The parameters the server sends the worker, read off what the worker reads: strace
  # shows each FastCGI name-value pair as the length bytes, the name and the value.
  strace -q -p "$worker" -e trace=read -s 8192 -o "$work/params" 2>"$work/strace.err" &
  tracing=$!
  sleep 0.5
fi
mark=$(log_size)
started=$(now)
curl -s -o /dev/null -w '%{http_code} %{time_total}\n' --max-time 60 \
     "$base/timeout/vek.cgi/vek?capFile=runaway.VekRun&entryID=hold" >"$work/timed" &
fetching=$!
sleep 1
if ((fastcgi)); then
  report "timeout/: the worker runs the request while the server waits" \
    "$(yes_if worker_busy "$worker")" "worker $worker of $work/www/timeout computes nothing"
  kill "$tracing" 2>/dev/null
  wait "$tracing" 2>/dev/null
  # Its settings, as the server made them: the directory's time limit, and VEK_PLAIN=1 on
  # the plain machine, else none.
  settings=$(grep -oE 'VEK_(PLAIN|TIME_LIMIT|MEMORY_LIMIT)[0-9.]+' "$work/params" | sort -u | paste -sd' ')
  ((plain)) && wanted='VEK_PLAIN1 VEK_TIME_LIMIT6' || wanted='VEK_TIME_LIMIT6'
  report "timeout/: the request's parameters set its limit and $machine" \
    "$(yes_if [ "$settings" == "$wanted" ])" \
    "wanted the name-value pairs [$wanted], got [$settings]; strace:" \
    "$(cat "$work/strace.err")" "$(grep -F 'VEK_' "$work/params" | cut -c1-600)"
else
  report "timeout/: vek.cgi runs while the request waits" "$(yes_if [ -n "$(cgis_in timeout)" ])" \
    "no vek.cgi runs from $work/www/timeout"
  # Its environment, as the server made it: VEK_PLAIN=1 on the plain machine, else none,
  # although the directory sets variables of its own.
  ((plain)) && wanted=VEK_PLAIN=1 || wanted=
  environment=$(for pid in $(cgis_in timeout); do tr '\0' '\n' <"/proc/$pid/environ"; done 2>/dev/null)
  seen=$(grep '^VEK_PLAIN=' <<<"$environment" | sort -u)
  [[ -n $environment && $seen == "$wanted" ]] && ok=1 || ok=0
  report "timeout/: vek.cgi runs on $machine" "$ok" \
    "wanted [$wanted] and no other VEK_PLAIN; vek.cgi's environment:" "$environment"
fi
wait "$fetching"
read -r status seconds <"$work/timed"
report "timeout/: the server answers 504" "$(yes_if [ "$status" == 504 ])" "got status $status"
expect_time "timeout/: the server answers at its time-out" 1.9 7
case $kind in
  lighttpd)
    expect_log "timeout/: the log has the server's time-out" \
      "read timeout on CGI: $work/www/timeout/vek.cgi" "$mark"
    # Apache closes vek.cgi's standard error before it signals it: the line never comes.
    expect_log "timeout/: the log has vek.cgi stopped by the server" \
      'capFile="runaway.VekRun" entryID="hold": stopped by SIGTERM' "$mark" ;;
  apache2)
    expect_log "timeout/: the log has the server's time-out" \
      "Timeout waiting for output from CGI script $work/www/timeout/vek.cgi" "$mark" ;;
  lighttpd-fastcgi)
    expect_log "timeout/: the log has the server's time-out" \
      "read timeout on socket: unix:$work/run/sockets/timeout.sock" "$mark" ;;
  nginx)
    expect_log "timeout/: the log has the server's time-out" \
      'upstream timed out (110: Connection timed out) while reading response header from upstream, client: 127.0.0.1, server: 127.0.0.1, request: "GET /timeout/vek.cgi/vek?capFile=runaway.VekRun&entryID=hold' "$mark" ;;
esac
if ((fastcgi)); then
  expect_run_ended "timeout/" timeout "$worker" "$started" 6
else
  expect_ended "timeout/: vek.cgi has ended" timeout
fi

if ((fastcgi)); then
  # A request's log line reaches the log also when the worker is slow to write it: a
  # FastCGI server may close the connection to the worker as soon as it has read the
  # answer's last byte, so the worker must send its lines before that byte. strace slows
  # each system call of the worker of limits/, as a loaded machine may between two.
  worker=$(worker_of limits)
  strace -q -p "$worker" -e trace=write,writev,sendmsg -o "$work/writes" 2>"$work/strace.err" &
  tracing=$!
  sleep 0.5
  mark=$(log_size)
  for i in 1 2 3; do
    get limits/ capFile=nosuch.VekRun "entryID=slow$i"
  done
  tries=0
  while :; do
    lost=()
    for i in 1 2 3; do
      log_since "$mark" | grep -qF "capFile=\"nosuch.VekRun\" entryID=\"slow$i\": image nosuch.VekRun cannot be loaded: missing" ||
        lost+=("slow$i")
    done
    ((${#lost[@]} == 0 || tries++ >= 30)) && break
    sleep 0.1
  done
  kill "$tracing" 2>/dev/null
  wait "$tracing" 2>/dev/null
  report "limits/, a worker slow to write: each request's line comes to the log" "$(yes_if [ ${#lost[@]} == 0 ])" \
    "no line for the entries ${lost[*]}; the log from then on, and the worker's writes:" \
    "$(log_since "$mark" | sed 's/^/| /')" "$(cat "$work/strace.err")" "$(cut -c1-160 "$work/writes")"

  # What one request leaves for the next on the same worker (limits/, one worker): the
  # entry mark asserts a clause, adds an operator, leaves a depot open and changes the
  # working directory, and shows that it did; look, before and after it, sees none of it.
  worker=$(worker_of limits)
  printf -v unmarked 'depot: 0\r\nclauses: []\r\nlikes: ..\r\ndirectory: %s\r\n\r\n' "$work/www/limits"
  printf -v marked 'depot: 0\r\nclauses: [leftover(mark)]\r\nlikes: likes\r\ndirectory: %s\r\n' "$work/www"
  while IFS='|' read -r entry when; do
    [[ $entry == look ]] && body=$unmarked || body=$marked
    get limits/ capFile=isolation.VekRun "entryID=$entry"
    expect "limits/, a request sees what it did itself and nothing of those before it: $entry $when" 200 is "$body"
  done <<'ENTRIES'
look|before mark
mark|
look|after mark
mark|a second time
ENTRIES
  report "limits/, the requests of isolation.VekRun had the same worker" \
    "$(yes_if [ "$(cgis_in limits)" == "$worker" ])" "wanted $worker, found [$(cgis_in limits | paste -sd' ')]"

  # An image replaced under a worker: it reads the image again when its size, its time of
  # change or its file (inode) differs from the one it read; each step here changes one
  # of the three. Two images of the same size but different answers are made here.
  for version in A B; do
    printf "getFromQuolvin(_, [v]).\nlistOutput(_, 0) :- print('version %s').\n" "$version" >"$work/version$version.pl"
    "$build/bin/vekc" -o "$work/version$version.VekRun" "$work/version$version.pl" || exit 1
  done
  [[ $(stat -c %s "$work/versionA.VekRun") == $(stat -c %s "$work/versionB.VekRun") ]] &&
    ! cmp -s "$work/versionA.VekRun" "$work/versionB.VekRun" && ok=1 || ok=0
  report "the two versions of the image have the same size and differ" "$ok"
  image=$work/www/limits/swap.VekRun
  install -m 644 "$work/versionA.VekRun" "$image"
  touch -d '2026-01-01 12:00:00' "$image"
  printf -v versionA 'version A\r\n'
  printf -v versionB 'version B\r\n'
  while IFS='|' read -r step how wanted; do
    case $how in
      first) ;;
      # Written over in place: the same file and size, a new time.
      mtime) cp "$work/versionB.VekRun" "$image" && touch -d '2026-01-01 12:00:05' "$image" ;;
      # Renamed over it: the same size and time, another file.
      inode) cp "$work/versionA.VekRun" "$image.new" && touch -r "$image" "$image.new" && mv -f "$image.new" "$image" ;;
      # Written over in place and its time put back: the same file and time, another size.
      size) cp "$image" "$work/stamp" && cp "$build/examples/greeting.VekRun" "$image" && touch -r "$work/stamp" "$image" ;;
      remove) rm -f "$image" ;;
      back) install -m 644 "$work/versionB.VekRun" "$image" ;;
    esac
    get limits/ capFile=swap.VekRun entryID=fr
    case $wanted in
      A) expect "limits/, image replaced: $step" 200 is "$versionA" ;;
      B) expect "limits/, image replaced: $step" 200 is "$versionB" ;;
      greeting) expect "limits/, image replaced: $step" 200 has 'Bonjour (fr)' ;;
      missing)
        expect "limits/, image replaced: $step" 200 is 'error occurs with query process'
        expect_log "limits/, image replaced: $step, and the log says so" \
          'capFile="swap.VekRun" entryID="fr": image swap.VekRun cannot be loaded: missing' ;;
    esac
  done <<'STEPS'
read first|first|A
asked again|first|A
written over in place|mtime|B
renamed over with the same size and time|inode|A
written over with another size and the same time|size|greeting
removed|remove|missing
put back|back|B
STEPS
  report "limits/, the requests of swap.VekRun had the same worker" \
    "$(yes_if [ "$(cgis_in limits)" == "$worker" ])" "wanted $worker, found [$(cgis_in limits | paste -sd' ')]"

  # The ends of a worker, by the signal it gets: SIGTERM while it waits ends it at once;
  # SIGTERM during a run ends it once the run is answered (here at its limit); SIGKILL
  # during a run loses that request alone. Each time the pool starts a new worker, which
  # serves the next request.
  while IFS='|' read -r dir signal when wanted low high why; do
    name="$dir/, SIG$signal $when"
    worker=$(worker_of "$dir")
    if [[ $when == idle ]]; then
      kill "-$signal" "$worker"
    else
      (sleep 0.5; kill "-$signal" "$worker") &
      get "$dir/" capFile=runaway.VekRun entryID=spin
      case $wanted in
        answered) expect "$name: the request is answered" 200 is '' ;;
        lost) report "$name: the request gets the server's error" \
                "$(yes_if [ "$status" == 500 -o "$status" == 502 ])" "got status $status" ;;
      esac
      expect_time "$name: the answer comes when it should" "$low" "$high"
      [[ -n $why ]] && expect_log "$name: the log says why" "capFile=\"runaway.VekRun\" entryID=\"spin\": $why"
    fi
    tries=0
    while kill -0 "$worker" 2>/dev/null && ((tries++ < 30)); do
      sleep 0.1
    done
    report "$name: the worker ends" "$(yes_if [ ! -e "/proc/$worker" ])" \
      "worker $worker still runs: $(ps -o pid=,stat=,etime=,args= -p "$worker" 2>&1)"
    next=$(worker_of "$dir")
    report "$name: the pool starts a new worker" "$(yes_if [ -n "$next" -a "$next" != "$worker" ])" \
      "found [$(cgis_in "$dir" | paste -sd' ')]"
    get "$dir/" capFile=catalog.VekRun entryID=books
    expect "$name: the next request is served" 200 has '<td>Prolog primer</td>'
  done <<'SIGNALS'
memory|TERM|idle||||
limits|TERM|during a run|answered|1.9|5|time limit of 2 s reached
limits|KILL|during a run|lost|0.4|1.9|
SIGNALS
fi

# What vek.cgi wrote to standard error lands in the server's log: a sanitizer build reports
# its faults there, after the response went out.
reports=$(grep -E 'Sanitizer|runtime error:' "$log")
report "no sanitizer reports in the server log" "$(yes_if [ -z "$reports" ])" \
  "the log:" "$(sed 's/^/| /' "$log")"

if ((fastcgi)); then
  # Stopping the server stops its workers, and (for nginx) the pools' multiwatch.
  pools=("${VEK_SERVER_POOLS[@]}")
  vek_server_stop
  left=$(for dir in '' limits memory timeout; do cgis_in "$dir"; done
         for pid in "${pools[@]}"; do [[ -e /proc/$pid ]] && echo "$pid"; done)
  report "stopping the server leaves no worker behind" "$(yes_if [ -z "$left" ])" \
    "still running:" "$(ps -o pid=,args= -p "$(paste -sd, <<<"$left")" 2>&1)"
fi

echo "$passed passed, $failed failed"
((failed == 0))
