/*
 * Works out which loopback address, if any, has a listening socket on a given port whose owner is
 * on the accepted list. FindServer gathers sockets for each address family, from the kernel's
 * netlink answer or, when that gives nullopt, by parsing the /proc text. Both sources fill the
 * same Listener records, so TrustedAddress chooses without knowing which one was used. Nothing is
 * kept between calls: each search opens its own socket or file and reads the state afresh.
 */
#include "LocalServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace local_server {

namespace {

// TCP_LISTEN is 10, which the table prints as two hexadecimal digits.
constexpr std::string_view kListenState = "0A";
// The addresses as the table prints them: 32-bit words in the machine's byte order.
constexpr std::string_view kLoopback4 = "0100007F";
constexpr std::string_view kAny4 = "00000000";
// Only the last word of ::1 is set: its bytes 00 00 00 01, read as a little-endian word, print as
// 01000000.
constexpr std::string_view kLoopback6 = "00000000000000000000000001000000";
constexpr std::string_view kAny6 = "00000000000000000000000000000000";

// Splits on runs of spaces, so column padding gives no empty fields. The views point into `line`
// and last only as long as its text.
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

// Succeeds only when the whole text is a number that fits: "0BEA" in base 16 gives 3050, while "",
// "12x" and an overflowing value all fail.
template <typename Number> bool Parse(std::string_view text, Number& out, int base) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out, base);
    return error == std::errc() && end == text.data() + text.size();
}

// Reads to the end of the stream because /proc files report no size. A file that cannot be opened
// gives an empty string, which Listening turns into an empty list.
std::string ReadAll(const char* path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A netlink socket, closed however its scope is left.
class DiagSocket {
public:
    DiagSocket() : fd_(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {}
    ~DiagSocket() {
        if (fd_ >= 0)
            close(fd_);
    }
    DiagSocket(const DiagSocket&) = delete;
    DiagSocket& operator=(const DiagSocket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Appends `socket` when it listens on `port` at the loopback address or at every address.
void Take(const inet_diag_msg& socket, bool ipv6, int port, std::vector<Listener>& found) {
    // The port arrives in network byte order, hence ntohs before comparing.
    if (socket.idiag_state != TCP_LISTEN || ntohs(socket.id.idiag_sport) != port)
        return;
    // Also in network byte order, hence htonl on the constants below. IPv4 uses the first word
    // alone.
    const std::uint32_t* address = socket.id.idiag_src;
    const bool any =
        address[0] == 0 && (!ipv6 || (address[1] == 0 && address[2] == 0 && address[3] == 0));
    const bool loopback =
        ipv6 ? address[0] == 0 && address[1] == 0 && address[2] == 0 && address[3] == htonl(1)
             : address[0] == htonl(INADDR_LOOPBACK);
    if (loopback || any)
        found.push_back({ipv6, any, socket.idiag_uid});
}

} // namespace

std::vector<Listener> Listening(std::string_view table, bool ipv6, int port) {
    std::vector<Listener> found;
    std::size_t at = table.find('\n'); // the heading
    while (at != std::string_view::npos && at < table.size()) {
        const std::size_t end = std::min(table.find('\n', at + 1), table.size());
        const std::vector<std::string_view> fields = Fields(table.substr(at + 1, end - at - 1));
        // Moved on before the checks, so that a skipped line still advances the loop. `at` rests
        // on the newline before the next line; after a final newline one empty line is read and
        // dropped for having too few fields.
        at = end;
        // sl local_address rem_address st tx:rx tr:when retrnsmt uid ...
        if (fields.size() < 8 || fields[3] != kListenState)
            continue;
        const std::string_view local = fields[1];
        // For example "0100007F:0BEA": address before the colon, port in hexadecimal after it. The
        // uid in field 7 is decimal.
        const std::size_t colon = local.find(':');
        int localPort = 0;
        uid_t owner = 0;
        if (colon == std::string_view::npos || !Parse(local.substr(colon + 1), localPort, 16) ||
            localPort != port || !Parse(fields[7], owner, 10))
            continue;
        const std::string_view address = local.substr(0, colon);
        const bool loopback = address == (ipv6 ? kLoopback6 : kLoopback4);
        const bool any = address == (ipv6 ? kAny6 : kAny4);
        if (loopback || any)
            found.push_back({ipv6, any, owner});
    }
    return found;
}

// An empty list is a full answer with no match; nullopt means the answer can't be relied on, and
// sends FindServer to the text table.
std::optional<std::vector<Listener>> ListeningNow(bool ipv6, int port) {
    const int family = ipv6 ? AF_INET6 : AF_INET;
    const DiagSocket diag;
    if (diag.fd() < 0)
        return std::nullopt;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } ask{};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    ask.header.nlmsg_seq = 1;
    ask.request.sdiag_family = static_cast<std::uint8_t>(family);
    ask.request.sdiag_protocol = IPPROTO_TCP;
    // A bit mask with one bit per state, so the kernel leaves out connections in other states.
    ask.request.idiag_states = 1U << TCP_LISTEN;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(diag.fd(), &ask, sizeof ask, 0, reinterpret_cast<const sockaddr*>(&kernel),
               sizeof kernel) != static_cast<ssize_t>(sizeof ask))
        return std::nullopt;
    std::vector<Listener> found;
    constexpr auto aligned = [](std::size_t size) {
        // Rounds up to the netlink alignment of 4: 88 stays 88, 89 becomes 92.
        return (size + NLMSG_ALIGNTO - 1) & ~std::size_t{NLMSG_ALIGNTO - 1};
    };
    constexpr std::size_t headerSize = aligned(sizeof(nlmsghdr));
    std::vector<char> buffer(32768);
    for (;;) {
        sockaddr_nl from{};
        socklen_t fromLength = sizeof from;
        const ssize_t length = recvfrom(diag.fd(), buffer.data(), buffer.size(), 0,
                                        reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (length < 0 && errno == EINTR)
            continue;
        // Only the kernel's answer counts.
        if (length <= 0 || from.nl_pid != 0)
            return std::nullopt;
        const auto size = static_cast<std::size_t>(length);
        std::size_t at = 0;
        while (at < size) {
            nlmsghdr header{};
            if (size - at < sizeof header)
                return std::nullopt;
            std::memcpy(&header, buffer.data() + at, sizeof header);
            // A length below the header's could leave `at` standing still forever; one beyond the
            // received bytes would make the copies below read past them.
            if (header.nlmsg_len < sizeof header || header.nlmsg_len > size - at)
                return std::nullopt;
            const std::size_t next = at + aligned(header.nlmsg_len);
            if (header.nlmsg_seq != ask.header.nlmsg_seq) {
                at = next;
                continue;
            }
            // A dump that the kernel's tables changed under is not taken.
            if (header.nlmsg_flags & NLM_F_DUMP_INTR)
                return std::nullopt;
            // The only way out with a result: a dump may span several datagrams, and a list cut
            // off before this mark is discarded.
            if (header.nlmsg_type == NLMSG_DONE)
                return found;
            inet_diag_msg socket{};
            // A kernel error message also ends here, as its type differs.
            if (header.nlmsg_type != SOCK_DIAG_BY_FAMILY ||
                header.nlmsg_len < headerSize + sizeof socket)
                return std::nullopt;
            std::memcpy(&socket, buffer.data() + at + headerSize, sizeof socket);
            at = next;
            if (socket.idiag_family == family)
                Take(socket, ipv6, port, found);
        }
    }
}

std::optional<std::string> TrustedAddress(const std::vector<Listener>& listeners,
                                          const std::vector<uid_t>& trusted) {
    // Compares owners only, not the wildcard flag. With uid 1000 on IPv4, uid 0 on IPv6 and {0}
    // accepted, the result is "[::1]".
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
    // A missing user is no error: the call returns 0 and leaves `found` null, so both are checked.
    // The uid is copied out before `buffer`, which holds the entry's strings, goes away.
    if (getpwnam_r("firebird", &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        owners.push_back(found->pw_uid);
    return owners;
}

std::optional<std::string> FindServer(int port) {
    std::vector<Listener> listeners;
    for (const bool ipv6 : {false, true}) {
        std::optional<std::vector<Listener>> found = ListeningNow(ipv6, port);
        // Decided per family, so one may come from netlink and the other from text. `found` holds
        // a list from here on.
        if (!found)
            found = Listening(ReadAll(ipv6 ? "/proc/net/tcp6" : "/proc/net/tcp"), ipv6, port);
        listeners.insert(listeners.end(), found->begin(), found->end());
    }
    return TrustedAddress(listeners, TrustedOwners());
}

} // namespace local_server
