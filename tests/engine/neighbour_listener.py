"""A listener of another local user's on the port a victim's client names: it records every
connection and every byte that reaches it, and either stays silent or relays to a server of its
own. Ready once the file named by --ready exists.

    neighbour_listener.py --port P --log FILE --ready FILE [--relay PORT]
"""
import argparse
import socket
import threading


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--ready", required=True)
    parser.add_argument("--relay", type=int)
    args = parser.parse_args()
    lock = threading.Lock()

    def record(text):
        with lock, open(args.log, "a", encoding="utf-8") as log:
            log.write(text + "\n")

    def pump(source, target, name):
        while True:
            try:
                data = source.recv(65536)
            except OSError:
                data = b""
            if not data:
                break
            record(f"{name} {len(data)} bytes")
            if target is None:
                continue
            try:
                target.sendall(data)
            except OSError:
                break
        for end in (source, target):
            if end is not None:
                try:
                    end.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

    def serve(listener):
        while True:
            client, peer = listener.accept()
            record(f"connection from {peer[0]}")
            server = None
            if args.relay:
                server = socket.create_connection(("127.0.0.1", args.relay))
                threading.Thread(target=pump, args=(server, client, "from-server"),
                                 daemon=True).start()
            threading.Thread(target=pump, args=(client, server, "from-client"),
                             daemon=True).start()

    listeners = []
    for family, address in ((socket.AF_INET, "127.0.0.1"), (socket.AF_INET6, "::1")):
        listener = socket.socket(family, socket.SOCK_STREAM)
        # The port may still hold connections of a server killed a moment ago (TIME_WAIT); a
        # listener on it would still be refused.
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        if family == socket.AF_INET6:
            listener.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
        listener.bind((address, args.port))
        listener.listen(16)
        listeners.append(listener)
    open(args.log, "a", encoding="utf-8").close()
    open(args.ready, "w", encoding="utf-8").close()
    threads = [threading.Thread(target=serve, args=(l,), daemon=True) for l in listeners]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()


if __name__ == "__main__":
    main()
