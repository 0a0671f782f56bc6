#pragma once

// The Firebird server of this machine, as told from the kernel's table of listening sockets: on
// a port above 1024 any local user may listen, so only a socket owned by root or by the system
// user a Firebird server runs as is taken for the server. Nothing is sent anywhere to find it.

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace local_server {

// One listening TCP socket that a client on this machine reaches on the loopback.
struct Listener {
    bool ipv6 = false;
    bool wildcard = false; // bound to every address, not to the loopback one alone
    uid_t owner = 0;
};

// The listening sockets on `port` that the loopback reaches, from the text of /proc/net/tcp
// (ipv6 false) or /proc/net/tcp6 (ipv6 true).
std::vector<Listener> Listening(std::string_view procNetTcp, bool ipv6, int port);

// The same, asked of the kernel's socket diagnostics (netlink), which look at the listening
// sockets alone; nothing when that interface does not answer for the family. The text tables walk
// every connection slot there is, milliseconds of the kernel's time on a machine with much
// memory, at every connection's start.
std::optional<std::vector<Listener>> ListeningNow(bool ipv6, int port);

// The address to reach a trusted listener at, in the client library's form ("127.0.0.1" or
// "[::1]"), from the listeners of both tables; empty when none is trusted. A listener of another
// user is never chosen, and the address named is the trusted socket's own, so that a socket that
// someone else holds on the other loopback address is never reached.
std::optional<std::string> TrustedAddress(const std::vector<Listener>& listeners,
                                          const std::vector<uid_t>& trusted);

// root, and the firebird system user where there is one.
std::vector<uid_t> TrustedOwners();

// Asks this machine, each family through its socket diagnostics or else its text table: the
// trusted server's address on `port`, if any.
std::optional<std::string> FindServer(int port);

} // namespace local_server
