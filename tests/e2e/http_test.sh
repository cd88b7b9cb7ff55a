#!/usr/bin/env bash
# End-to-end test of Vek behind a real web server: lays out the serving directory exactly
# as scripts/serve does, starts the server (lighttpd or apache2, from the configuration
# templates in web/) on a free loopback port, sends HTTP requests with curl and checks the
# status and body of each answer. The server is stopped on every way out.
#   http_test.sh SERVER BUILDDIR
set -uo pipefail

kind=${1:?server: lighttpd or apache2}
build=$(cd "${2:?build directory}" && pwd)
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
mkdir "$work/run"
vek_server_start "$kind" "$work/www" "$work/run" || exit 1
base="http://127.0.0.1:$VEK_SERVER_PORT"
cgi="$base/vek.cgi/vek"

passed=0
failed=0

# fetch CURL-ARGS...: sends one request; its status and body are what expect checks.
fetch() {
  status=$(curl -s -o "$work/body" -w '%{http_code}' --max-time 60 "$@") || status="curl failed ($?)"
}
# GET with the fields url-encoded in the query string; POST with them as a form-encoded body.
get() {
  local args=(-G "$cgi") field
  for field in "$@"; do args+=(--data-urlencode "$field"); done
  fetch "${args[@]}"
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
  if ((ok)); then
    passed=$((passed + 1))
    echo "ok   $name"
  else
    failed=$((failed + 1))
    echo "FAIL $name: wanted status $wanted and a body that $how [$text]"
    echo "     got status $status and the body:"
    awk '{ print "     | " $0 }' "$work/body" | head -40
  fi
}

echo "$kind on port $VEK_SERVER_PORT, serving $work/www"

# The form page beside vek.cgi; the images are data for vek.cgi and never served as files.
fetch "$base/"
expect "form page" 200 has 'action="vek.cgi/vek"'
fetch "$base/catalog.VekRun"
expect "image not served" 403 lacks 'getFromQuolvin'
fetch "$base/Cap/Query2Prolog.Cap"
expect "query compiler not served" 403 lacks 'compileHQL'

# Answers of the catalogue image (examples/catalog/catalog.pl), by GET and POST.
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
get 'capFile=../<x>.txt' entryID=all
expect "image name refused and echoed escaped" 200 is 'invalid file name ===../&lt;x&gt;.txt'
get capFile=nosuch.VekRun entryID=all
expect "image that does not exist" 200 is 'error occurs with query process'
get entryID=all
expect "no image named" 200 is 'no file of compiled for run is given'
post capFile=catalog.VekRun
expect "no entry identifier (POST)" 200 is 'no query ID is given'
# A malformed escape, in the second decoding of the query and in the URL itself, ends in
# the error response.
get capFile=catalog.VekRun entryID=all 'myQuery=price %zz'
expect "malformed escape in the query text" 500 has 'Malformed URL escape'
fetch "$cgi?capFile=catalog.VekRun&entryID=all&myQuery=%zz"
expect "malformed escape in the URL" 500 has 'Malformed URL escape'
# No action but /vek.
fetch "$base/vek.cgi/other?capFile=catalog.VekRun&entryID=all"
expect "other path" 404 has 'The requested action does not exist'

# What vek.cgi wrote to standard error lands in the server's log: a sanitizer build reports
# its faults there, after the response went out.
if grep -qE 'Sanitizer|runtime error:' "$work/run/error.log"; then
  failed=$((failed + 1))
  echo "FAIL sanitizer reports in the server log:"
  awk '{ print "     | " $0 }' "$work/run/error.log" | head -60
else
  passed=$((passed + 1))
  echo "ok   no sanitizer reports in the server log"
fi

echo "$passed passed, $failed failed"
((failed == 0))
