#!/usr/bin/env bash
# Sets up the print queue the printing tests use: "vexa-test", a CUPS queue
# whose device is a file, so a test can read back what was printed.
# Starts the CUPS scheduler when it is not running. Idempotent; meant for a
# Debian 12 machine with the packages of scripts/deps.sh, run as root (or a
# user with sudo).
#
#   VEXA_TEST_QUEUE      queue name (default: vexa-test)
#   VEXA_TEST_PRINT_DIR  directory of the device file (default: /var/tmp/vexa-cups)
set -euo pipefail

QUEUE="${VEXA_TEST_QUEUE:-vexa-test}"
OUT_DIR="${VEXA_TEST_PRINT_DIR:-/var/tmp/vexa-cups}"
OUT_FILE="$OUT_DIR/$QUEUE.prn"
FILES_CONF=/etc/cups/cups-files.conf

SUDO=()
if [[ "$(id -u)" != 0 ]]; then
  command -v sudo >/dev/null 2>&1 || { echo "setup-cups: run as root or install sudo" >&2; exit 1; }
  SUDO=(sudo)
fi

for tool in cupsd lpadmin lpstat; do
  if ! command -v "$tool" >/dev/null 2>&1 && [[ ! -x "/usr/sbin/$tool" ]]; then
    echo "setup-cups: $tool is missing; install the packages cups, cups-client and cups-bsd" >&2
    exit 1
  fi
done

scheduler_running() { lpstat -r 2>/dev/null | grep -q "is running"; }
have_systemd() { [[ -d /run/systemd/system ]] && command -v systemctl >/dev/null 2>&1; }

# File devices are off by default; the queue's device is a file.
config_changed=0
if ! grep -Eq '^[[:space:]]*FileDevice[[:space:]]+[Yy]es' "$FILES_CONF"; then
  "${SUDO[@]}" sed -i -E '/^[[:space:]]*FileDevice[[:space:]]/d' "$FILES_CONF"
  echo "FileDevice Yes" | "${SUDO[@]}" tee -a "$FILES_CONF" >/dev/null
  config_changed=1
fi

if scheduler_running; then
  if ((config_changed)); then
    echo "setup-cups: restarting the scheduler to enable file devices"
    if have_systemd; then
      "${SUDO[@]}" systemctl restart cups
    else
      # The running scheduler re-reads its configuration on SIGHUP.
      pid="$(pgrep -x cupsd | head -n 1)"
      "${SUDO[@]}" kill -HUP "$pid"
      sleep 2
    fi
  fi
else
  echo "setup-cups: starting the scheduler"
  if have_systemd; then
    "${SUDO[@]}" systemctl start cups
  else
    "${SUDO[@]}" /usr/sbin/cupsd
  fi
fi

for _ in $(seq 1 50); do
  scheduler_running && break
  sleep 0.2
done
scheduler_running || { echo "setup-cups: the CUPS scheduler did not start" >&2; exit 1; }

"${SUDO[@]}" mkdir -p "$OUT_DIR"
"${SUDO[@]}" chmod 0777 "$OUT_DIR"

# The queue's driver passes every job through unchanged (the gziptoany
# filter only inflates gzip data): the device file holds the job's bytes as
# the client sent them. A raw queue (-m raw) would be simpler, but CUPS 2.4
# runs no process at all for a raw queue with a file device and writes
# nothing.
PPD="$(mktemp)"
trap 'rm -f "$PPD"' EXIT
cat >"$PPD" <<'PPD_EOF'
*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "VEXATEST.PPD"
*Manufacturer: "Vexa"
*Product: "(Vexa test printer)"
*ModelName: "Vexa test printer"
*ShortNickName: "Vexa test printer"
*NickName: "Vexa test printer, keeps each job as sent"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*cupsVersion: 2.4
*cupsFilter: "application/pdf 0 gziptoany"
*cupsFilter: "text/plain 0 gziptoany"
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: Roll80
*PageSize Roll80/80 mm roll: ""
*CloseUI: *PageSize
*OpenUI *PageRegion/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: Roll80
*PageRegion Roll80/80 mm roll: ""
*CloseUI: *PageRegion
*DefaultImageableArea: Roll80
*ImageableArea Roll80/80 mm roll: "0 0 227 842"
*DefaultPaperDimension: Roll80
*PaperDimension Roll80/80 mm roll: "227 842"
PPD_EOF
chmod 0644 "$PPD"
# lpadmin warns that printer drivers are deprecated; the warning is expected.
if ! out="$("${SUDO[@]}" lpadmin -p "$QUEUE" -E -v "file://$OUT_FILE" -P "$PPD" 2>&1)"; then
  echo "$out" >&2
  echo "setup-cups: lpadmin could not set up queue $QUEUE" >&2
  exit 1
fi
"${SUDO[@]}" cupsenable "$QUEUE"
"${SUDO[@]}" cupsaccept "$QUEUE"

lpstat -v "$QUEUE" >/dev/null 2>&1 || { echo "setup-cups: queue $QUEUE was not created" >&2; exit 1; }
echo "setup-cups: queue $QUEUE ready, printing to $OUT_FILE"
