# Used by scripts/run --demo and scripts/screenshots: a local FTP server with a sample tree, and
# Pelko started with a throw-away settings folder that holds a profile "Demo" for it; where
# OpenSSH's sshd can run as this user, an SFTP server on the same tree too, with a profile
# "SFTP Demo" and a home folder of the demo's own (its ~/.ssh holds the key the server takes).

# Starts sshd on a free loopback port of its own; the port goes to PELKO_DEMO_SSH_PORT, which
# stays empty when it cannot. Not in a subshell: the trap must know the server's process.
pelko_demo_sshd() {
    local demo=$1
    PELKO_DEMO_SSH_PORT=
    [ -x /usr/sbin/sshd ] && { [ -d /run/sshd ] || mkdir -p /run/sshd 2>/dev/null; } || return 0
    mkdir -p "$demo/home/.ssh" "$demo/sshd"
    ssh-keygen -q -t ed25519 -N "" -f "$demo/sshd/host_ed25519" || return 0
    ssh-keygen -q -t ed25519 -N "" -C pelko-demo -f "$demo/home/.ssh/id_ed25519" || return 0
    cp "$demo/home/.ssh/id_ed25519.pub" "$demo/sshd/authorized_keys"
    local port
    port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    cat > "$demo/sshd/sshd_config" <<CONFIG
Port $port
ListenAddress 127.0.0.1
HostKey $demo/sshd/host_ed25519
PidFile $demo/sshd/sshd.pid
AuthorizedKeysFile $demo/sshd/authorized_keys
UsePAM no
StrictModes no
PasswordAuthentication no
KbdInteractiveAuthentication no
Subsystem sftp internal-sftp
CONFIG
    /usr/sbin/sshd -D -e -f "$demo/sshd/sshd_config" > /dev/null 2> "$demo/sshd/sshd.log" &
    PELKO_DEMO_SSHD=$!
    local tries=0
    until grep -q "Server listening" "$demo/sshd/sshd.log" 2>/dev/null; do
        tries=$((tries + 1))
        if [ "$tries" -gt 100 ] || ! kill -0 "$PELKO_DEMO_SSHD" 2>/dev/null; then
            return 0
        fi
        sleep 0.1
    done
    PELKO_DEMO_SSH_PORT=$port
}

# Starts ftp_server.py on the demo's tree with these extra options; its process joins
# PELKO_DEMO_SERVER (for the exit trap) and its port goes to PELKO_DEMO_PORT. Not in a subshell:
# the trap must know the server's process.
pelko_demo_ftp_server() {
    local name=$1
    shift
    local demo=$PELKO_DEMO_DIR
    /usr/bin/python3 "$PELKO_ROOT/tests/support/ftp_server.py" --root "$demo/server" "$@" \
        > "$demo/$name.port" 2> "$demo/$name.log" &
    local pid=$!
    PELKO_DEMO_SERVER="$PELKO_DEMO_SERVER $pid"
    local tries=0
    until [ -s "$demo/$name.port" ]; do
        tries=$((tries + 1))
        if [ "$tries" -gt 100 ] || ! kill -0 "$pid" 2>/dev/null; then
            echo "The demo server did not start:" >&2
            cat "$demo/$name.log" >&2
            return 1
        fi
        sleep 0.1
    done
    PELKO_DEMO_PORT=$(head -n 1 "$demo/$name.port")
}

# Prints the lines of the [Hosts] section that make a profile for a demo FTP server:
# GROUP (the key, blanks as %20) NAME PORT ENCRYPTION.
pelko_demo_ftp_profile() {
    local group=$1 name=$2 port=$3 encryption=$4
    echo "$group\\Profile=$name"
    echo "$group\\Host%20Address=127.0.0.1:$port"
    echo "$group\\User=tester"
    echo "$group\\Pass=secret"
    echo "$group\\Remote%20Directory=/"
    echo "$group\\Local%20Directory=$PELKO_DEMO_DIR/local"
    echo "$group\\Passive=1"
    echo "$group\\Encryption=$encryption"
}

# Makes the sample tree, starts the servers and writes the settings with their profiles into
# PELKO_DEMO_DIR, which goes (and the servers with it) when the shell exits.
pelko_demo_prepare() {
    # Global, for the exit trap.
    PELKO_DEMO_DIR=$(mktemp -d /tmp/pelko-demo.XXXXXX)
    PELKO_DEMO_SERVER=""
    PELKO_DEMO_SSHD=""
    trap 'for p in $PELKO_DEMO_SERVER $PELKO_DEMO_SSHD; do kill "$p" 2>/dev/null; done; rm -rf "$PELKO_DEMO_DIR"' EXIT
    local demo=$PELKO_DEMO_DIR

    local root="$demo/server"
    mkdir -p "$root/docs/manuals" "$root/photos" "$root/empty folder" "$demo/local"
    printf 'Welcome to the Pelko demo server.\r\n' > "$root/readme.txt"
    printf 'line one\nline two\n' > "$root/docs/notes.txt"
    printf 'A file whose name has blanks.\n' > "$root/name with blanks.txt"
    head -c 300000 /dev/urandom > "$root/photos/holiday.jpg"
    truncate -s 200M "$root/big.iso"
    ln -s docs "$root/docs-link"
    printf 'A local file to send.\n' > "$demo/local/hello.txt"

    # The server speaks TLS with a certificate of its own, which Pelko asks about at first.
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 30 \
        -subj "/CN=Pelko demo server" -addext "subjectAltName=IP:127.0.0.1" \
        -keyout "$demo/server.key" -out "$demo/server.crt" 2> "$demo/openssl.log"
    cat "$demo/server.crt" "$demo/server.key" > "$demo/server.pem"

    pelko_demo_ftp_server server --tls-cert "$demo/server.pem" || return 1
    local port=$PELKO_DEMO_PORT

    pelko_demo_sshd "$demo"
    local sshPort=$PELKO_DEMO_SSH_PORT

    mkdir -p "$demo/config/Quorvel" "$demo/data" "$demo/home"
    {
        echo "[Hosts]"
        pelko_demo_ftp_profile Current Demo "$port" auto
        pelko_demo_ftp_profile Demo Demo "$port" auto
        if [ -n "$sshPort" ]; then
            echo "SFTP%20Demo\\Profile=SFTP Demo"
            echo "SFTP%20Demo\\Host%20Address=127.0.0.1:$sshPort"
            echo "SFTP%20Demo\\User=$(id -un)"
            echo "SFTP%20Demo\\Remote%20Directory=$root"
            echo "SFTP%20Demo\\Local%20Directory=$demo/local"
            echo "SFTP%20Demo\\Protocol=sftp"
        fi
    } > "$demo/config/Quorvel/Pelko.conf"

    echo "Demo server on 127.0.0.1:$port (user tester, password secret); settings in $demo/config"
    if [ -n "$sshPort" ]; then
        echo "SFTP demo server on 127.0.0.1:$sshPort (profile \"SFTP Demo\", the demo's own key)"
    else
        echo "No SFTP demo: OpenSSH's sshd cannot run here as $(id -un)"
    fi
}

# Runs a command with the demo's home and settings folders.
pelko_demo_env() {
    local demo=$PELKO_DEMO_DIR
    HOME="$demo/home" XDG_CONFIG_HOME="$demo/config" XDG_DATA_HOME="$demo/data" "$@"
}

pelko_demo() {
    local binary=$1
    pelko_demo_prepare
    pelko_demo_env "$binary"
}
