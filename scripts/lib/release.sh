# The Release build that scripts/serve and bench/run use: vek.cgi, vekc, vek and the
# sample images, compiled with profile-guided optimisation. A first pass builds programs
# that record where they spend their time, short training runs (the benchmark programs
# with few rounds and requests for the sample pages) record it, and a second pass
# compiles with that profile. The profile only steers the compiler's choices (inlining,
# code layout); what the programs do is the same without it.
#
#   release_build BUILDDIR JOBS      (call from the project root)

release_targets=(vek_cgi vekc vek image_greeting image_catalog image_query)

# A goal that runs a few rounds of each benchmark program.
declare -A release_training_goals=(
  [nrev]="rounds(2, 100)" [tak]="rounds(2)" [queens]="rounds(3)" [fib]="rounds(3)" [deriv]="rounds(2, 200)"
  [gen_loop]="bench(20000)" [gen_nrev]="bench(500)" [tail_count]="bench(100000)" [list_sum]="bench(20000)"
  [member_fail]="bench(20000)"
)

release_train() {
  local builddir=$1 name site
  for name in "${!release_training_goals[@]}"; do
    "$builddir/bin/vek" "bench/programs/$name.pl" -g "${release_training_goals[$name]}" >/dev/null
  done
  site=$(mktemp -d)
  cp "$builddir/bin/vek.cgi" "$builddir/examples/greeting.VekRun" "$builddir/examples/catalog.VekRun" "$site/"
  mkdir -p "$site/Cap"
  cp "$builddir/examples/Cap/Query2Prolog.Cap" "$site/Cap/"
  local query
  for query in "capFile=catalog.VekRun&entryID=books" "capFile=catalog.VekRun&entryID=all" \
               "capFile=catalog.VekRun&entryID=nothing" "capFile=greeting.VekRun&entryID=fr"; do
    (cd "$site" && REQUEST_METHOD=GET QUERY_STRING="$query" PATH_INFO=/vek GATEWAY_INTERFACE=CGI/1.1 \
       ./vek.cgi >/dev/null)
  done
  rm -rf "$site"
}

release_build() {
  local builddir=$1 jobs=$2
  rm -rf "$builddir/pgo"
  cmake -S . -B "$builddir" -DCMAKE_BUILD_TYPE=Release -DVEK_TESTS=OFF -DVEK_PGO=generate >/dev/null
  cmake --build "$builddir" -j "$jobs" --target "${release_targets[@]}" >/dev/null
  release_train "$builddir"
  cmake -S . -B "$builddir" -DCMAKE_BUILD_TYPE=Release -DVEK_TESTS=OFF -DVEK_PGO=use >/dev/null
  cmake --build "$builddir" -j "$jobs" --target "${release_targets[@]}"
}
