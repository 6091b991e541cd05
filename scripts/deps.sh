# Sourced by the build scripts: installs the Debian 12 packages Vexa needs.
# Does nothing (and needs no network) when every package is already installed.

VEXA_DEB_PACKAGES=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libicu-dev libssl-dev libcups2-dev nlohmann-json3-dev
  g++-mingw-w64-x86-64 mingw-w64-tools libwine-dev wine wine64
  qpdf poppler-utils
  cups cups-bsd cups-client
)

vexa_install_deps() {
  local missing=() pkg status
  for pkg in "${VEXA_DEB_PACKAGES[@]}"; do
    status="$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)"
    [[ "$status" == "installed" ]] || missing+=("$pkg")
  done
  if ((${#missing[@]} == 0)); then
    echo "== all required packages are installed"
    return 0
  fi

  local sudo=()
  if [[ "$(id -u)" != 0 ]]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "error: missing packages (${missing[*]}); run as root or install sudo" >&2
      return 1
    fi
    sudo=(sudo)
  fi
  echo "== installing: ${missing[*]}"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends "${missing[@]}"
}
