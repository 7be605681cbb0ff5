#!/usr/bin/env bash
# Follows the set-up steps of docs/operation.md ("Setting up a board, step by step")
# in a scratch prefix as a fresh system user that it creates and removes: the
# directories, the two nodes' QUILLOAK.CNF and the SysOp's record exactly as the
# page writes them (read out of the page, with /srv/quilloak, 0.0.0.0 and port 2323
# moved to the prefix, 127.0.0.1 and a free port), two nodes started by hand as
# that user, and a caller who logs on as the SysOp by telnet. Needs root.
# Usage: bash scripts/setup-check.sh [path/to/quilloak]
set -euo pipefail
cd "$(dirname "$0")/.."
binary=$(readlink -f "${1:-build/quilloak}")
doc=docs/operation.md
if [ "$(id -u)" -ne 0 ]; then
  echo "setup-check: needs root (it creates a user); skipped"
  exit 0
fi

user="qosetup$$"
prefix=$(mktemp -d /tmp/qo-setup-XXXXXX)
chmod 755 "$prefix"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  userdel "$user" 2>/dev/null || true
  rm -rf "$prefix"
}
trap cleanup EXIT
fail() {
  echo "setup-check: FAILED: $*"
  for f in "$prefix"/data/QUILOAK?.LOG "$prefix"/node?.err; do [ -f "$f" ] && { echo "--- $f"; cat "$f"; }; done
  exit 1
}
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')

# The page's text with the scratch prefix, loopback and the free port in place.
place() { sed -e "s#/srv/quilloak#$prefix#g" -e "s#0\.0\.0\.0#127.0.0.1#g" -e "s#2323#$port#g"; }
# The indented lines of the code blocks that follow the line matching $1, up to the
# next line of text.
block() {
  awk -v start="$1" '
    function indent(line) { match(line, /^ */); return RLENGTH }
    index($0, start) { on = 1; next }
    !on { next }
    !NF { next }
    !width { if (indent($0) < 4) next; width = indent($0) }
    indent($0) < width { exit }
    { print substr($0, width + 1) }' "$doc"
}

# Step 1: the user and the directories.
steps1=$(block "A user and the directories" | place)
[ -n "$steps1" ] || fail "step 1 not found in $doc"
steps1=${steps1//useradd --system --home-dir $prefix --shell \/usr\/sbin\/nologin quilloak/useradd --system --home-dir $prefix --shell /usr/sbin/nologin $user}
steps1=${steps1//quilloak:quilloak/$user:$user}
echo "$steps1" | grep -q "useradd" || fail "step 1 has no useradd"
bash -euc "$steps1" || fail "step 1 did not run"

# Step 2: QUILLOAK.CNF for node 1, and node 2 with NODE=2.
cnf=$(block "; /srv/quilloak/node1/QUILLOAK.CNF" | place)
echo "$cnf" | grep -q "^NODE=1" || fail "step 2's configuration not found in $doc"
printf '%s\r\n' "$cnf" > "$prefix/node1/QUILLOAK.CNF"
printf '%s\r\n' "${cnf/NODE=1/NODE=2}" > "$prefix/node2/QUILLOAK.CNF"
chown "$user:$user" "$prefix"/node?/QUILLOAK.CNF
runuser -u "$user" -- "$binary" -C "$prefix/node1" --check-config >/dev/null 2>&1 || {
  runuser -u "$user" -- "$binary" -C "$prefix/node1" --check-config || true
  fail "--check-config refused the documented configuration"
}

# The stdio node of the socket unit, as its section writes it.
stdio=$(block "That directory's \`QUILLOAK.CNF\` gives a node number" | place)
echo "$stdio" | grep -q "^COM1_DEVICE=stdio" || fail "the stdio node's configuration not found in $doc"
[ -d "$prefix/stdio" ] || fail "step 1 did not make the stdio node's directory"
printf '%s\r\n' "$stdio" > "$prefix/stdio/QUILLOAK.CNF"
chown "$user:$user" "$prefix/stdio/QUILLOAK.CNF"
runuser -u "$user" -- "$binary" -C "$prefix/stdio" --check-config >/dev/null 2>&1 || {
  runuser -u "$user" -- "$binary" -C "$prefix/stdio" --check-config || true
  fail "--check-config refused the documented stdio configuration"
}

# Step 3: the SysOp's record, imported as the node's user.
record=$(block "so bring it in" | awk '/^BEGIN-CALLER/,/^END-CALLER/')
import=$(block "so bring it in" | grep -- "--import-callers" | place)
[ -n "$record" ] && [ -n "$import" ] || fail "step 3 not found in $doc"
printf '%s\n' "$record" > "$prefix/sysop.txt"
chown "$user:$user" "$prefix/sysop.txt"
(cd "$prefix" && runuser -u "$user" -- ${import/quilloak/$binary}) >/dev/null || fail "step 3's import failed"
rm "$prefix/sysop.txt"
owner=$(stat -c %U "$prefix/data/USRSFIL.DAT" 2>/dev/null || true)
[ "$owner" = "$user" ] || fail "the caller file belongs to '$owner', not $user"

# Step 5: start both nodes by hand as the user.
for n in 1 2; do
  runuser -u "$user" -- "$binary" -C "$prefix/node$n" </dev/null >/dev/null 2>"$prefix/node$n.err" &
  pids+=($!)
done
for _ in $(seq 100); do
  [ "$(cat "$prefix"/data/QUILOAK?.LOG 2>/dev/null | grep -c ' Online ')" -ge 2 ] && break
  sleep 0.1
done
[ "$(cat "$prefix"/data/QUILOAK?.LOG 2>/dev/null | grep -c ' Online ')" -ge 2 ] || fail "the two nodes did not come online"

# A caller logs on as the SysOp (name and password of the documented record) by telnet.
sysop=$(echo "$cnf" | sed -n 's/^SYSOP=//p' | tr -d '\r')
password=$(echo "$record" | sed -n 's/.*PASSWORD *\[\(.*\)\].*/\1/p')
python3 - "$port" "$sysop" "$password" <<'PY' || fail "the SysOp could not log on by telnet"
import socket, sys, time
port, name, password = int(sys.argv[1]), sys.argv[2], sys.argv[3]
s = socket.create_connection(("127.0.0.1", port), timeout=20)
seen = b""
def await_text(text, answer=None, limit=30):
    global seen
    end = time.time() + limit
    while text.encode() not in seen:
        if time.time() > end:
            sys.stderr.write("did not see %r; got:\n%s\n" % (text, seen.decode("cp437", "replace")))
            sys.exit(1)
        chunk = s.recv(4096)
        if not chunk:
            sys.stderr.write("closed before %r; got:\n%s\n" % (text, seen.decode("cp437", "replace")))
            sys.exit(1)
        seen += chunk
    seen = seen[seen.index(text.encode()) + len(text):]
    if answer is not None:
        s.sendall(answer.encode())
await_text("Your choice?  ", "1")
await_text("name:  ", name + ";" + password + "\r")
await_text("Welcome ")
s.close()
PY

# The databases check clean as the user.
runuser -u "$user" -- "$binary" -C "$prefix/node1" --check-db >/dev/null || fail "--check-db after the log-on"
echo "setup-check: the documented set-up ran as user $user: two nodes online, the SysOp logged on by telnet"
