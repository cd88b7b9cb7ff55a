#!/usr/bin/env bash
# Runs the real vek.cgi under valgrind memcheck for the end-to-end request cases: every
# kind of answer, refused fields, malformed escapes, a damaged image, a POST with input,
# a large input, and a run ended by SIGTERM. Any memcheck error fails the script.
#   tests/hostile/valgrind_cgi.sh BIN_DIR [EXAMPLES_DIR]
# BIN_DIR holds vek.cgi and vekc; EXAMPLES_DIR (default BIN_DIR/../examples) holds
# greeting.VekRun.
set -euo pipefail

bin=$(cd "${1:?usage: valgrind_cgi.sh BIN_DIR [EXAMPLES_DIR]}" && pwd)
examples=${2:-$bin/../examples}
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$bin/vek.cgi" "$work/"
cp "$examples/greeting.VekRun" "$work/"
mkdir -p "$work/Cap"

# Images compiled from source by vekc.
cat > "$work/echo.pl" <<'PL'
getFromQuolvin(E, [E]).
listOutput([E], 0) :- print('entry ', E).
checkInputEntry(Root, Entry).
PL
cat > "$work/loop.pl" <<'PL'
getFromQuolvin(E, [E]).
listOutput(L, 0) :- repeat, fail.
PL
cat > "$work/query.pl" <<'PL'
compileHQL(echoQuery, Facts) :- print('echoQuery(L, L).').
PL
"$bin/vekc" -o "$work/echo.VekRun" "$work/echo.pl" >/dev/null
"$bin/vekc" -o "$work/loop.VekRun" "$work/loop.pl" >/dev/null
"$bin/vekc" -o "$work/Cap/Query2Prolog.Cap" "$work/query.pl" >/dev/null
printf 'this is not an image' > "$work/broken.VekRun"

failures=0
count=0
memcheck=(valgrind --tool=memcheck --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite
          --track-origins=yes --quiet)

# run NAME BODY-FILE VAR=VALUE...: one request; the exit status must be 0 and the
# response must have a status line.
run() {
    local name=$1 body=$2
    shift 2
    count=$((count + 1))
    local status=0
    (cd "$work" && env -i "$@" "${memcheck[@]}" ./vek.cgi <"$body" >"$work/out" 2>"$work/err") || status=$?
    if [ "$status" -ne 0 ] || ! grep -q '^Status: ' "$work/out"; then
        echo "FAIL $name (exit $status)"; sed 's/^/    /' "$work/err" | head -40
        failures=$((failures + 1))
    else
        echo "ok   $name: $(head -1 "$work/out" | tr -d '\r')"
    fi
}

empty=$work/empty
: >"$empty"
get() { run "$1" "$empty" REQUEST_METHOD=GET PATH_INFO=/vek "QUERY_STRING=$2"; }

get "greeting"                 "capFile=greeting.VekRun&entryID=fr"
get "echo"                     "capFile=echo.VekRun&entryID=abc"
get "no capFile"               "entryID=abc"
get "no entryID"               "capFile=echo.VekRun"
get "refused name"             "capFile=a%26%3Cb%3E.txt&entryID=abc"
get "refused entry"            "capFile=echo.VekRun&entryID=a_b"
get "missing image"            "capFile=missing.VekRun&entryID=abc"
get "damaged image"            "capFile=broken.VekRun&entryID=abc"
get "byte 0 in the name"       "capFile=echo.VekRun%00.VekRun&entryID=abc"
get "malformed escape"         "capFile=echo.VekRun&entryID=abc&myQuery=%25zz"
get "query through Query2Prolog" "capFile=echo.VekRun&entryID=abc&myQuery=name+%3D+x"
get "input markup"             "capFile=echo.VekRun&entryID=abc&myInput=%3Cp+a%3D%22b%22%3Ex%3C%2Fp%3E"
run "unknown path" "$empty" REQUEST_METHOD=GET PATH_INFO=/other QUERY_STRING=capFile=echo.VekRun
run "unknown method" "$empty" REQUEST_METHOD=BREW PATH_INFO=/vek QUERY_STRING='capFile=echo.VekRun&entryID=abc'

post=$work/post
printf 'capFile=echo.VekRun&entryID=abc&myInput=%%3Cdoc%%3E' >"$post"
head -c 1000000 /dev/zero | tr '\0' 'x' >>"$post"
printf '%%3C%%2Fdoc%%3E' >>"$post"
run "POST with a 1 MB input" "$post" REQUEST_METHOD=POST PATH_INFO=/vek \
    CONTENT_TYPE=application/x-www-form-urlencoded "CONTENT_LENGTH=$(stat -c %s "$post")"
run "CONTENT_LENGTH larger than the body" "$post" REQUEST_METHOD=POST PATH_INFO=/vek CONTENT_LENGTH=2000000
run "CONTENT_LENGTH past the body limit" "$post" REQUEST_METHOD=POST PATH_INFO=/vek CONTENT_LENGTH=99999999

# A run that never ends, stopped by SIGTERM: the request is answered and the process
# exits cleanly, with no memcheck error.
count=$((count + 1))
(cd "$work" && env -i REQUEST_METHOD=GET PATH_INFO=/vek 'QUERY_STRING=capFile=loop.VekRun&entryID=abc' \
    "${memcheck[@]}" ./vek.cgi <"$empty" >"$work/out" 2>"$work/err") &
runner=$!
sleep 8
# The CGI process is valgrind's child image of vek.cgi: signal it by its own id.
target=$(pgrep -P "$runner" -f 'vek.cgi' || true)
[ -n "$target" ] && kill -TERM "$target"
status=0
wait "$runner" || status=$?
if [ "$status" -ne 0 ] || ! grep -q '^Status: 200' "$work/out"; then
    echo "FAIL endless run ended by SIGTERM (exit $status)"; sed 's/^/    /' "$work/err" | head -40
    failures=$((failures + 1))
else
    echo "ok   endless run ended by SIGTERM: $(head -1 "$work/out" | tr -d '\r')"
fi

echo "$count requests, $failures failed"
[ "$failures" -eq 0 ]
