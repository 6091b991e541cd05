# Sourced by the build scripts: installs the Debian 12 packages Vexa needs.
# Does nothing (and needs no network) when every package is already installed.
#
#   vexa_install_deps           the native build and its tests (scripts/test)
#   vexa_install_deps windows   also the Windows builds (both bitnesses), Wine
#                               with its 32-bit loader and the installer tools

# The native build, its tests (real print queues, PDF readers, a real browser
# for the service's page and the homologation report, with tidy and unzip to
# check that report) and the clang check. vexa-servidor's HTTP layer is
# Boost.Beast over Asio (libboost-dev, header-only; the Windows builds use the
# same headers); cpp-httplib is the HTTP client of its tests and benchmark.
VEXA_DEB_PACKAGES=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libicu-dev libssl-dev libcups2-dev nlohmann-json3-dev libboost-dev libcpp-httplib-dev
  qpdf poppler-utils tidy unzip
  cups cups-bsd cups-client
  chromium chromium-driver python3-selenium curl
  clang libclang-rt-14-dev
)
# The Windows builds: MinGW-w64 for x86_64 and i686, widl and the system IDL
# files, Wine with the 64-bit and the 32-bit loader, NSIS and zip.
VEXA_WIN_PACKAGES=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix
  mingw-w64-tools libwine-dev wine wine64 wine32:i386 libcups2:i386
  nsis zip dpkg-dev
)

vexa_install_deps() {
  local wanted=("${VEXA_DEB_PACKAGES[@]}") missing=() pkg status
  if [[ "${1:-}" == windows ]]; then
    wanted+=("${VEXA_WIN_PACKAGES[@]}")
    vexa_install_packages "${wanted[@]}"
    return
  fi
  vexa_install_packages "${wanted[@]}"
}

# vexa_install_packages PACKAGE...: installs those of PACKAGE not installed.
vexa_install_packages() {
  local wanted=("$@") missing=() pkg status
  for pkg in "${wanted[@]}"; do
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
  # The 32-bit Wine loader comes from the i386 architecture.
  if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo[@]}" dpkg --add-architecture i386
  fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends "${missing[@]}"
}
