/*
 * Looks for a Firebird server on this machine by reading the kernel's socket tables and judging
 * each listener by the user who owns it. FindServer passes each table's text through Listening,
 * which keeps the sockets on the wanted port, and gives the joined list to TrustedAddress to
 * choose from. Nothing is cached, so the answer is a snapshot: the server may be gone by the time
 * a caller connects.
 */
#include "LocalServer.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <pwd.h>

namespace local_server {

namespace {

// The state is printed in hexadecimal: 0A is 10, TCP_LISTEN.
constexpr std::string_view kListenState = "0A";
// The addresses as the table prints them: 32-bit words in the machine's byte order.
constexpr std::string_view kLoopback4 = "0100007F";
constexpr std::string_view kAny4 = "00000000";
// The last word is the bytes 00 00 00 01 of ::1 as a little-endian machine prints them.
constexpr std::string_view kLoopback6 = "00000000000000000000000001000000";
constexpr std::string_view kAny6 = "00000000000000000000000000000000";

// Runs of spaces count as one separator, and trailing spaces add no empty field. The views point
// into the given line, whose text must outlive them.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && line[at] == ' ')
            ++at;
        const std::size_t end = std::min(line.find(' ', at), line.size());
        if (end > at)
            fields.push_back(line.substr(at, end - at));
        at = end;
    }
    return fields;
}

// The whole text must be a number that fits the type: empty text, trailing characters and overflow
// all give false. In base 16, "0BEA" gives port 3050.
template <typename Number> bool Parse(std::string_view text, Number& out, int base) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out, base);
    return error == std::errc() && end == text.data() + text.size();
}

// A file that cannot be opened reads as empty text, which Listening turns into no listeners.
std::string ReadAll(const char* path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

} // namespace

std::vector<Listener> Listening(std::string_view table, bool ipv6, int port) {
    std::vector<Listener> found;
    std::size_t at = table.find('\n'); // the heading
    while (at != std::string_view::npos && at < table.size()) {
        const std::size_t end = std::min(table.find('\n', at + 1), table.size());
        const std::vector<std::string_view> fields = Fields(table.substr(at + 1, end - at - 1));
        // Moved on before the checks, so that a skipped line cannot be read again forever.
        at = end;
        // sl local_address rem_address st tx:rx tr:when retrnsmt uid ...
        if (fields.size() < 8 || fields[3] != kListenState)
            continue;
        const std::string_view local = fields[1];
        const std::size_t colon = local.find(':');
        int localPort = 0;
        uid_t owner = 0;
        if (colon == std::string_view::npos || !Parse(local.substr(colon + 1), localPort, 16) ||
            localPort != port || !Parse(fields[7], owner, 10))
            continue;
        const std::string_view address = local.substr(0, colon);
        const bool loopback = address == (ipv6 ? kLoopback6 : kLoopback4);
        const bool any = address == (ipv6 ? kAny6 : kAny4);
        // A socket bound to some other address of the machine does not answer on the loopback, so
        // it is left out.
        if (loopback || any)
            found.push_back({ipv6, any, owner});
    }
    return found;
}

// With root alone accepted, an IPv4 listener of user 1000 and an IPv6 one of user 0 give "[::1]":
// the family comes from the accepted socket itself.
std::optional<std::string> TrustedAddress(const std::vector<Listener>& listeners,
                                          const std::vector<uid_t>& trusted) {
    const auto isTrusted = [&](const Listener& listener) {
        return std::find(trusted.begin(), trusted.end(), listener.owner) != trusted.end();
    };
    // IPv4 first: the address a server's default configuration answers on, here and in the
    // stores' older servers.
    for (const bool ipv6 : {false, true})
        for (const Listener& listener : listeners)
            if (listener.ipv6 == ipv6 && isTrusted(listener))
                return std::string(ipv6 ? "[::1]" : "127.0.0.1");
    return std::nullopt;
}

std::vector<uid_t> TrustedOwners() {
    std::vector<uid_t> owners{0};
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    // An unknown user is no error: the call returns 0 and leaves found null. Either way root stays
    // the only owner.
    if (getpwnam_r("firebird", &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        owners.push_back(found->pw_uid);
    return owners;
}

std::optional<std::string> FindServer(int port) {
    // The table's text is a temporary that lasts for the call; the listeners hold no views into
    // it.
    std::vector<Listener> listeners = Listening(ReadAll("/proc/net/tcp"), false, port);
    const std::vector<Listener> six = Listening(ReadAll("/proc/net/tcp6"), true, port);
    listeners.insert(listeners.end(), six.begin(), six.end());
    return TrustedAddress(listeners, TrustedOwners());
}

} // namespace local_server
