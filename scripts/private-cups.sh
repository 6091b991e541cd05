# Sourced by the Windows test fixtures (testsupport/automation/com/wine-test): a private CUPS scheduler for the printing
# tests of the Win32 build (the shell twin of testsupport/PrivateCups.*).
#
#   vexa_private_cups_start [DIR]
#                               makes a temporary directory (DIR when
#                               given, made anew) with its own
#                               cupsd.conf and cups-files.conf (no TCP port,
#                               only the socket <dir>/cups.sock, no
#                               authentication, job files and control
#                               files written at once and kept in
#                               <dir>/spool), starts cupsd on it, waits until
#                               the socket answers, and points CUPS clients
#                               started afterwards (Wine's winspool included)
#                               at it: exports CUPS_SERVER and
#                               VEXA_CUPS_DIR, unsets LPDEST and PRINTER.
#                               Returns non-zero, with the log on standard
#                               error, when the scheduler does not start.
#   vexa_private_cups_queue NAME [default|rejecting]
#                               adds an enabled queue with no driver whose
#                               device is file:///dev/null: each job's data
#                               stays in the spool as d<job>-001, its
#                               attributes (the queue's URI among them) in
#                               c<job>; "default" also makes it the
#                               server's default, "rejecting" makes it refuse
#                               every job.
#   vexa_private_cups_stop      stops the scheduler and removes the directory.

vexa_cups_program() {  # cupsd and lpadmin live in sbin, often not in PATH
  PATH="$PATH:/usr/sbin:/usr/local/sbin:/sbin" command -v "$1"
}

vexa_private_cups_start() {
  local cupsd dir i
  cupsd="$(vexa_cups_program cupsd)" || { echo "error: cupsd not found (install cups)" >&2; return 1; }
  if [[ -n "${1:-}" ]]; then
    dir="$1"
    rm -rf "$dir" && mkdir -p "$dir" || return 1
  else
    dir="$(mktemp -d /tmp/vexa-cups.XXXXXX)"
  fi
  mkdir -p "$dir/spool/tmp" "$dir/cache" "$dir/state" "$dir/log"
  cat >"$dir/cupsd.conf" <<CONF
Listen $dir/cups.sock
LogLevel info
Browsing No
BrowseLocalProtocols none
DefaultShared No
WebInterface No
DefaultAuthType None
PreserveJobFiles Yes
PreserveJobHistory Yes
DirtyCleanInterval 0
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  JobPrivateAccess all
  JobPrivateValues none
  SubscriptionPrivateAccess all
  SubscriptionPrivateValues none
  <Limit All>
    Order deny,allow
    Allow all
  </Limit>
</Policy>
CONF
  cat >"$dir/cups-files.conf" <<CONF
ServerRoot $dir
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
Printcap $dir/printcap
CONF
  if ((EUID != 0)); then
    # Not root: the scheduler cannot change user and runs its helpers as us.
    printf 'User %s\nGroup %s\n' "$(id -un)" "$(id -gn)" >>"$dir/cups-files.conf"
  fi
  "$cupsd" -f -c "$dir/cupsd.conf" -s "$dir/cups-files.conf" </dev/null >"$dir/log/cupsd.out" 2>&1 &
  VEXA_CUPS_PID=$!
  VEXA_CUPS_DIR="$dir"
  export VEXA_CUPS_DIR
  for ((i = 0; i < 300; i++)); do
    if ! kill -0 "$VEXA_CUPS_PID" 2>/dev/null; then break; fi
    if [[ -S "$dir/cups.sock" ]] && lpstat -h "$dir/cups.sock" -r >/dev/null 2>&1; then
      export CUPS_SERVER="$dir/cups.sock"
      unset LPDEST PRINTER
      return 0
    fi
    sleep 0.05
  done
  echo "error: the private CUPS scheduler did not start; its log:" >&2
  tail -n 20 "$dir/log/error_log" "$dir/log/cupsd.out" >&2 2>/dev/null || true
  vexa_private_cups_stop
  return 1
}

vexa_private_cups_queue() {
  local lpadmin
  lpadmin="$(vexa_cups_program lpadmin)" || { echo "error: lpadmin not found (install cups-client)" >&2; return 1; }
  "$lpadmin" -h "$CUPS_SERVER" -p "$1" -E -v file:///dev/null || return 1
  case "${2:-}" in
    default) "$lpadmin" -h "$CUPS_SERVER" -d "$1" || return 1 ;;
    rejecting) "$(vexa_cups_program cupsreject)" -h "$CUPS_SERVER" "$1" || return 1 ;;
  esac
}

vexa_private_cups_stop() {
  if [[ -n "${VEXA_CUPS_PID:-}" ]]; then
    kill "$VEXA_CUPS_PID" 2>/dev/null || true
    wait "$VEXA_CUPS_PID" 2>/dev/null || true
    VEXA_CUPS_PID=
  fi
  if [[ -n "${VEXA_CUPS_DIR:-}" ]]; then
    rm -rf "$VEXA_CUPS_DIR"
    VEXA_CUPS_DIR=
  fi
}
