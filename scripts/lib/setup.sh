# Shared by scripts/run and scripts/test: installs what is missing, then configures and builds.
# Usage: pelko_setup BUILD_DIR [extra cmake arguments...]

PELKO_PACKAGES=(cmake ninja-build g++ qt6-base-dev qt6-qpa-plugins libssl-dev
    python3-pyftpdlib python3-openssl openssl fonts-dejavu-core xvfb xauth netbase libqt6svg6 curl
    libssh-dev openssh-server openssh-client)

pelko_install_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

pelko_setup() {
    local build_dir=$1
    shift
    pelko_install_packages "${PELKO_PACKAGES[@]}"
    cmake -S "$PELKO_ROOT" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
    cmake --build "$build_dir"
}
