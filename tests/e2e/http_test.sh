#!/usr/bin/env bash
# End-to-end test of Vek behind a real web server: lays out the serving directory exactly
# as scripts/serve does, starts the server (lighttpd or apache2, from the configuration
# templates in web/) on a free loopback port, sends HTTP requests with curl and checks the
# status and body of each answer, the lines vek.cgi writes to the server's log, and that
# runs end at the limits the configuration sets. The server is stopped on every way out.
#   http_test.sh SERVER BUILDDIR [--plain]
# With --plain the configuration sets VEK_PLAIN=1 for every vek.cgi of the server: the
# machine runs without its fast paths, and every answer must be the same.
set -uo pipefail

kind=${1:?server: lighttpd or apache2}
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
trap 'vek_server_stop; rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

vek_layout "$build" "$work/www" || exit 1
# Three directories more, each with a vek.cgi and the image whose runs go on until a limit
# ends them (runaway.pl here); the test's own configuration, KIND-test.conf.in here,
# gives them limits of their own.
runaway=$build/tests/e2e/runaway.VekRun
[[ -f $runaway ]] || { echo "$runaway is missing (build the target vek_e2e_ready)" >&2; exit 1; }
for dir in limits memory timeout; do
  install -d -m 755 "$work/www/$dir" &&
    install -m 755 "$build/bin/vek.cgi" "$work/www/$dir/vek.cgi" &&
    install -m 644 "$runaway" "$work/www/$dir/" || exit 1
done
mkdir "$work/run"
log=$work/run/error.log
# The test's own configuration, its @PLAIN_ENV@ filled in here (the rest by server.sh).
case $plain$kind in
  1lighttpd) plain_env='setenv.add-environment += ( "VEK_PLAIN" => "1" )' ;;
  1apache2) plain_env='SetEnv VEK_PLAIN 1' ;;
  *) plain_env='# (the machine with its fast paths)' ;;
esac
sed "s|@PLAIN_ENV@|$plain_env|" "$VEK_SOURCE_DIR/tests/e2e/$kind-test.conf.in" >"$work/run/test.conf.in" || exit 1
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
fetch() {
  logmark=$(log_size)
  read -r status seconds < <(curl -s -o "$work/body" -w '%{http_code} %{time_total}\n' \
                                  --max-time 60 "$@" || echo "curl-failed($?) 0")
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

# cgis_in DIR: the vek.cgi processes running from the copy in DIR (limits/, memory/, timeout/), told
# by their executable.
cgis_in() {
  local pid
  for pid in $(pgrep -x vek.cgi); do
    [[ $(readlink "/proc/$pid/exe" 2>/dev/null) == "$work/www/$1/vek.cgi" ]] && echo "$pid"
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

machine=$( ((plain)) && echo "the plain machine" || echo "the machine with its fast paths")
echo "$kind on port $VEK_SERVER_PORT, serving $work/www, vek.cgi on $machine"

# The server finds nothing to warn about in the configuration: no unknown directive, no
# module missing for one.
program=$(vek_server_program "$kind")
case $kind in
  lighttpd) checked=$("$program" -tt -f "$work/run/$kind.conf" 2>&1); clean= ;;
  apache2) checked=$("$program" -t -f "$work/run/$kind.conf" 2>&1); clean='Syntax OK' ;;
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
  lighttpd) why='capFile="catalog.VekRun" entryID="all": malformed escape in myQuery: Malformed URL escape at position 1' ;;
  apache2) why='capFile="" entryID="": request cannot be read: Malformed URL escape' ;;
esac
expect_log "malformed escape in the URL: the log says why" "$why"
# No action but /vek.
fetch "$base/vek.cgi/other?capFile=catalog.VekRun&entryID=all"
expect "other path" 404 has 'The requested action does not exist'

# Limits of a run, set per directory by KIND-test.conf.in: in limits/ a run ends after 2 s,
# in memory/ at 64 MB (its time limit of 40 s is far off, however slow the build), and
# vek.cgi answers; in timeout/ the server's own time-out of 2 s comes long before the run's
# limit of 20 s, and the server ends vek.cgi. None leaves vek.cgi running.
# Runs that vek.cgi ends, by directory and entry: status, body, the seconds the answer may
# take, the log.
while IFS='|' read -r dir entry wanted body low high why; do
  get "$dir/" capFile=runaway.VekRun "entryID=$entry"
  expect "$dir/, $entry: the answer" "$wanted" is "$body"
  expect_time "$dir/, $entry: answered in time" "$low" "$high"
  expect_log "$dir/, $entry: the log says which limit" \
    "capFile=\"runaway.VekRun\" entryID=\"$entry\": $why"
  expect_ended "$dir/, $entry: vek.cgi has ended" "$dir"
done <<'RUNS'
limits|spin|200||1.9|5|time limit of 2 s reached
memory|grow|200|error occurs with query process|0|40|memory limit of 64 MB reached
RUNS

# A client that gives up: the run ends all the same. lighttpd signals vek.cgi at once
# (tcp-fin-propagate) when it sees the connection close, but it does not watch the
# connection of a request it could read whole on accepting it, and then, as with Apache,
# the run ends at its limit.
case $kind in
  lighttpd) gone='(stopped by SIGTERM|time limit of 2 s reached)' ;;
  apache2) gone='time limit of 2 s reached' ;;
esac
mark=$(log_size)
curl -s -o /dev/null --max-time 0.5 "$base/limits/vek.cgi/vek?capFile=runaway.VekRun&entryID=gone"
expect_log -E "limits/, a client that gives up: the run ends" \
  "capFile=\"runaway\.VekRun\" entryID=\"gone\": $gone" "$mark"
expect_ended "limits/, a client that gives up: vek.cgi has ended" limits

# The server's time-out ends vek.cgi and answers 504. While the request waits, its vek.cgi
# is seen running, which shows that the checks of ended runs could see one left.
mark=$(log_size)
curl -s -o /dev/null -w '%{http_code} %{time_total}\n' --max-time 60 \
     "$base/timeout/vek.cgi/vek?capFile=runaway.VekRun&entryID=hold" >"$work/timed" &
fetching=$!
sleep 1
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
esac
expect_ended "timeout/: vek.cgi has ended" timeout

# What vek.cgi wrote to standard error lands in the server's log: a sanitizer build reports
# its faults there, after the response went out.
reports=$(grep -E 'Sanitizer|runtime error:' "$log")
report "no sanitizer reports in the server log" "$(yes_if [ -z "$reports" ])" \
  "the log:" "$(sed 's/^/| /' "$log")"

echo "$passed passed, $failed failed"
((failed == 0))
