# Shared by the scripts: install Debian packages that are missing.
# need_packages probe:package ...   probe is a command name or an absolute path
need_packages() {
  local missing=() item probe pkg
  for item in "$@"; do
    probe=${item%%:*}; pkg=${item#*:}
    if [[ $probe == /* ]]; then
      [[ -e $probe ]] && continue
    else
      command -v "$probe" >/dev/null 2>&1 && continue
    fi
    missing+=("$pkg")
  done
  [[ ${#missing[@]} -eq 0 ]] && return 0
  if [[ $(id -u) -ne 0 ]]; then
    echo "missing packages: ${missing[*]} (run as root, or install them with apt-get)" >&2
    return 1
  fi
  echo "installing: ${missing[*]}" >&2
  DEBIAN_FRONTEND=noninteractive apt-get update -qq >/dev/null
  without_service_start DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# without_service_start COMMAND...: runs COMMAND (an apt-get install) while Debian's package
# scripts may not start services, so that installing a web server for the tests does not
# also start it as a system service on port 80. A policy already in place is kept.
without_service_start() {
  local policy=/usr/sbin/policy-rc.d status=0
  if [[ -e $policy ]]; then
    env "$@"
    return
  fi
  printf '#!/bin/sh\nexit 101\n' >"$policy" && chmod 755 "$policy"
  env "$@" || status=$?
  rm -f "$policy"
  return $status
}
