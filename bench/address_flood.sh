#!/usr/bin/env bash
# A flood of connections from one address against four nodes on one telnet port,
# while a caller from another address calls every 0.2 s: how many of that caller's
# calls were greeted, how many flood connections were refused, and how long the
# flood took. Run after a build: bash bench/address_flood.sh [build/quilloak] [COUNT]
set -euo pipefail
binary=${1:-build/quilloak}
count=${2:-1000}
binary=$(readlink -f "$binary")
board=$(mktemp -d /tmp/qo-flood-XXXXXX)
trap 'kill $(jobs -p) 2>/dev/null || true; sleep 0.5; rm -rf "$board"' EXIT
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$board/UPLOADS"
for n in 1 2 3 4; do
  mkdir -p "$board/NODE$n"
  printf '%s\r\n' "NODE=$n" "DATAPATH=$board" "DIRECT=Y" "BAUD=38400" "COM1_DEVICE=telnet://127.0.0.1:$port" \
    "UPLOAD=$board/UPLOADS" "BBSNAME=Flood Test" "SYSOP=FLOOD SYSOP" > "$board/NODE$n/QUILLOAK.CNF"
  "$binary" -C "$board/NODE$n" </dev/null 2>"$board/node$n.err" &
done
for _ in $(seq 100); do
  [ "$(cat "$board"/QUILOAK?.LOG 2>/dev/null | grep -c ' Online ')" -ge 4 ] && break
  sleep 0.1
done
python3 - "$port" "$count" <<'PY'
import socket, sys, threading, time
port, count = int(sys.argv[1]), int(sys.argv[2])
done = threading.Event()
result = {"greeted": 0, "tried": 0}
def other_caller():
    while not done.is_set():
        result["tried"] += 1
        try:
            s = socket.socket(); s.bind(("127.0.0.2", 0)); s.settimeout(5); s.connect(("127.0.0.1", port))
            seen = b""
            while b"Your choice?" not in seen:
                chunk = s.recv(4096)
                if not chunk: break
                seen += chunk
            if b"Your choice?" in seen: result["greeted"] += 1
            s.close()
        except OSError:
            pass
        time.sleep(0.2)
t = threading.Thread(target=other_caller); t.start()
start = time.time(); refused = answered = 0
for i in range(count):
    try:
        s = socket.socket(); s.settimeout(5); s.connect(("127.0.0.1", port))
        data = s.recv(4096)
        if b"from your address" in data: refused += 1
        else: answered += 1
        s.close()
    except OSError:
        answered += 1
elapsed = time.time() - start
done.set(); t.join()
print(f"flood: {count} connections from 127.0.0.1 in {elapsed:.2f} s, {refused} refused by the address limits, {answered} answered otherwise")
print(f"other address: {result['greeted']} of {result['tried']} calls greeted during the flood")
PY
