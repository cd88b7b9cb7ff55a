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

work=$(mktemp -d "${TMPDIR:-/tmp}/vek-e2e-$kind.XXXXXX")
# The server may run its CGI programs under an account of its own.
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

# check NAME STATUS HOW EXPECTED CURL-ARGS...
#   HOW: is (the body is exactly EXPECTED), has (the body contains EXPECTED),
#        lacks (the body does not contain EXPECTED)
check() {
  local name=$1 status=$2 how=$3 expected=$4 got ok=1
  shift 4
  got=$(curl -s -o "$work/body" -w '%{http_code}' --max-time 60 "$@")
  [[ $got == "$status" ]] || ok=0
  case $how in
    is) printf '%s' "$expected" | cmp -s - "$work/body" || ok=0 ;;
    has) grep -qF -- "$expected" "$work/body" || ok=0 ;;
    lacks) grep -qF -- "$expected" "$work/body" && ok=0 ;;
    *) echo "check: unknown comparison $how" >&2; ok=0 ;;
  esac
  if ((ok)); then
    passed=$((passed + 1))
    echo "ok   $name"
  else
    failed=$((failed + 1))
    echo "FAIL $name: wanted status $status and a body that $how [$expected]"
    echo "     got status $got and the body:"
    sed 's/^/     | /' "$work/body" | head -40
  fi
}

# GET with the fields url-encoded in the query string; POST as a browser sends a form.
get() { curl_args=(-G "$cgi"); for field in "$@"; do curl_args+=(--data-urlencode "$field"); done; }
post() { curl_args=("$cgi"); for field in "$@"; do curl_args+=(--data-urlencode "$field"); done; }

echo "$kind on port $VEK_SERVER_PORT, serving $work/www"

# The form page beside vek.cgi; the images are data for vek.cgi and never served as files.
check "form page" 200 has 'action="vek.cgi/vek"' "$base/"
check "image not served" 403 lacks 'getFromQuolvin' "$base/catalog.VekRun"
check "query compiler not served" 403 lacks 'compileHQL' "$base/Cap/Query2Prolog.Cap"

@CASES@

# Refused requests: exact texts.
get capFile=catalog.VekRun entryID=1abc
check "entry identifier with a leading digit" 200 is 'Invalid query ID' "${curl_args[@]}"
get 'capFile=../<x>.txt' entryID=all
check "image name refused and echoed escaped" 200 is 'invalid file name ===../&lt;x&gt;.txt' "${curl_args[@]}"
get capFile=nosuch.VekRun entryID=all
check "image that does not exist" 200 is 'error occurs with query process' "${curl_args[@]}"
get entryID=all
check "no image named" 200 is 'no file of compiled for run is given' "${curl_args[@]}"
post capFile=catalog.VekRun
check "no entry identifier (POST)" 200 is 'no query ID is given' "${curl_args[@]}"
# A malformed escape, in the second decoding of the query and in the URL itself, ends in
# the error response.
get capFile=catalog.VekRun entryID=all 'myQuery=price %zz'
check "malformed escape in the query text" 500 has 'Malformed URL escape' "${curl_args[@]}"
check "malformed escape in the URL" 500 has 'Malformed URL escape' "$cgi?capFile=catalog.VekRun&entryID=all&myQuery=%zz"
# No action but /vek.
check "other path" 404 has 'The requested action does not exist' "$base/vek.cgi/other?capFile=catalog.VekRun&entryID=all"

echo "$passed passed, $failed failed"
((failed == 0))
