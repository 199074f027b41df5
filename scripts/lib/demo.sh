# Used by scripts/run --demo: a local FTP server with a sample tree, and Pelko started with a
# throw-away settings folder that holds a profile "Demo" for it.

pelko_demo() {
    local binary=$1
    # Global, for the exit trap.
    PELKO_DEMO_DIR=$(mktemp -d /tmp/pelko-demo.XXXXXX)
    PELKO_DEMO_SERVER=""
    trap '[ -n "$PELKO_DEMO_SERVER" ] && kill "$PELKO_DEMO_SERVER" 2>/dev/null; rm -rf "$PELKO_DEMO_DIR"' EXIT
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

    /usr/bin/python3 "$PELKO_ROOT/tests/support/ftp_server.py" --root "$root" \
        --tls-cert "$demo/server.pem" > "$demo/port" 2> "$demo/server.log" &
    PELKO_DEMO_SERVER=$!
    local tries=0
    until [ -s "$demo/port" ]; do
        tries=$((tries + 1))
        if [ "$tries" -gt 100 ] || ! kill -0 "$PELKO_DEMO_SERVER" 2>/dev/null; then
            echo "The demo server did not start:" >&2
            cat "$demo/server.log" >&2
            return 1
        fi
        sleep 0.1
    done
    local port
    port=$(head -n 1 "$demo/port")

    mkdir -p "$demo/config/Quorvel" "$demo/data"
    {
        echo "[Hosts]"
        local group
        for group in Current Demo; do
            echo "$group\\Profile=Demo"
            echo "$group\\Host%20Address=127.0.0.1:$port"
            echo "$group\\User=tester"
            echo "$group\\Pass=secret"
            echo "$group\\Remote%20Directory=/"
            echo "$group\\Local%20Directory=$demo/local"
            echo "$group\\Passive=1"
            echo "$group\\Encryption=auto"
        done
    } > "$demo/config/Quorvel/Pelko.conf"

    echo "Demo server on 127.0.0.1:$port (user tester, password secret); settings in $demo/config"
    XDG_CONFIG_HOME="$demo/config" XDG_DATA_HOME="$demo/data" "$binary"
}
