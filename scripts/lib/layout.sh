# Shared by scripts/serve and the end-to-end test: the serving directory of Vek.
#   vek_layout BUILDDIR DEST
# lays out, in DEST (created when missing):
#   DEST/vek.cgi                  the CGI program, from BUILDDIR/bin
#   DEST/*.VekRun                 the sample images, from BUILDDIR/examples (catalog.VekRun among them)
#   DEST/Cap/Query2Prolog.Cap     the query compiler image, from BUILDDIR/examples/Cap
#   DEST/index.html               the form page, from web/
# Every file is readable by all, so a web server that runs CGI programs under an account
# of its own can read and run them. Files of earlier layouts are overwritten, others kept.

VEK_SOURCE_DIR=${VEK_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}

vek_layout() {
  local build=$1 dest=$2 file
  local required=("$build/bin/vek.cgi" "$build/examples/catalog.VekRun"
                  "$build/examples/Cap/Query2Prolog.Cap" "$VEK_SOURCE_DIR/web/index.html")
  for file in "${required[@]}"; do
    if [[ ! -f $file ]]; then
      echo "vek_layout: $file is missing (build the targets vek_cgi, image_catalog and image_query)" >&2
      return 1
    fi
  done
  mkdir -p "$dest/Cap" || return 1
  install -m 755 "$build/bin/vek.cgi" "$dest/vek.cgi" || return 1
  for file in "$build"/examples/*.VekRun; do
    install -m 644 "$file" "$dest/" || return 1
  done
  install -m 644 "$build"/examples/Cap/*.Cap "$dest/Cap/" || return 1
  install -m 644 "$VEK_SOURCE_DIR/web/index.html" "$dest/index.html" || return 1
  chmod 755 "$dest" "$dest/Cap"
}
