# SSH clients that ask a board's ssh:// line for what it does not give, driven by
# the end-to-end tests: each case prints "refused" for every request the node must
# refuse, and "served" once the shell that the flood and the storm open beside
# their requests reads the terminal question. Exit code 0 when every expectation held.
#   ssh_bad_clients.py PORT CASE    CASE: nopty exec subsystem forward flood storm
import socket
import sys
import time

import paramiko

PORT = int(sys.argv[1])
CASE = sys.argv[2]


def connect():
    for _ in range(250):
        try:
            sock = socket.create_connection(("127.0.0.1", PORT), timeout=10)
            break
        except OSError:
            time.sleep(0.04)
    transport = paramiko.Transport(sock)
    transport.start_client(timeout=10)
    transport.auth_none("guest")
    return transport


def refused(action):
    try:
        action()
    except (paramiko.SSHException, EOFError):
        print("refused")
        return True
    print("allowed")
    return False


def greeted(channel, timeout=15):
    seen = b""
    end = time.time() + timeout
    channel.settimeout(0.5)
    while time.time() < end and b"Your choice?" not in seen:
        try:
            data = channel.recv(65536)
        except socket.timeout:
            continue
        if not data:
            break
        seen += data
    if b"Your choice?" in seen:
        print("served")
        return True
    print("not served: %r" % seen[-200:])
    return False


def shell(transport, width=80, height=24):
    channel = transport.open_session()
    channel.get_pty(term="xterm", width=width, height=height)
    channel.invoke_shell()
    return channel


def main():
    t = connect()
    ok = True
    if CASE == "nopty":
        # The board is a terminal program: a shell without a pty is refused.
        ok = refused(lambda: t.open_session().invoke_shell())
    elif CASE == "exec":
        ok = refused(lambda: t.open_session().exec_command("cat /etc/passwd"))
    elif CASE == "subsystem":
        ok = refused(lambda: t.open_session().invoke_subsystem("sftp"))
    elif CASE == "forward":
        ok = refused(lambda: t.request_port_forward("127.0.0.1", 0))
        ok = refused(lambda: t.open_channel("direct-tcpip", ("127.0.0.1", PORT), ("127.0.0.1", 1))) and ok
    elif CASE == "flood":
        channel = shell(t)
        for _ in range(200):
            ok = refused(lambda: t.open_session(timeout=10)) and ok
        ok = greeted(channel) and ok
        t.close()
        return ok
    elif CASE == "storm":
        channel = shell(t)
        sizes = 0
        sent = 0
        while sent < 1 << 20:  # a megabyte of window changes
            channel.resize_pty(width=20 + sizes % 200, height=10 + sizes % 90)
            sizes += 1
            sent += 48  # the request's bytes on the wire, near enough
        ok = greeted(channel)
        t.close()
        return ok
    else:
        print("unknown case")
        return False
    t.close()
    return ok


sys.exit(0 if main() else 1)
