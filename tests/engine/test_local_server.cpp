// Which listening socket is taken for this machine's Firebird server: read from the kernel's
// tables as they print, only root's or the firebird user's, reached at that socket's own address.

#include "LocalServer.h"

#include <QFile>
#include <QTest>
#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using local_server::Listener;

namespace {

// The heading names tx_queue and rx_queue apart, while a line joins the two values with a colon,
// so heading words and line fields do not pair up one to one. The IPv6 table in the tests uses
// this heading too.
const char* const kHeading4 = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when "
                              "retrnsmt   uid  timeout inode\n";

// A line of /proc/net/tcp or tcp6.
std::string Line(const char* local, const char* remote, const char* state, int uid) {
    // Split at blanks, with "0:" as the first field, the state is the fourth and `uid` the eighth.
    return std::string("   0: ") + local + ' ' + remote + ' ' + state +
           " 00000000:00000000 00:00000000 00000000 " + std::to_string(uid) +
           "        0 35393 1 00000000870da7fc 100 0 0 10 0\n";
}

constexpr const char* kAny6 = "00000000000000000000000000000000";
// The kernel prints an IPv6 address as four 32-bit words in the machine's byte order. On a
// little-endian machine the last word of ::1, bytes 00 00 00 01, therefore reads 01000000.
constexpr const char* kLoop6 = "00000000000000000000000001000000";

// A socket listening on `address` (IPv4 or IPv6 text) at a port the kernel picks.
class ListeningSocket {
public:
    // Any failure leaves the port at 0, which the caller has to check before using the object.
    explicit ListeningSocket(const char* address) {
        // Zeroed storage leaves the port at 0, which asks the kernel for a free one, and the
        // family at 0 when the text is of neither kind, so that no socket is made.
        sockaddr_storage storage{};
        socklen_t length = 0;
        auto* four = reinterpret_cast<sockaddr_in*>(&storage);
        auto* six = reinterpret_cast<sockaddr_in6*>(&storage);
        // inet_pton returns 1 only for text of the family asked for, so "::1" falls through to the
        // second branch. Both pointers look at the same storage, and only the branch that matched
        // sets the family.
        if (inet_pton(AF_INET, address, &four->sin_addr) == 1) {
            four->sin_family = AF_INET;
            length = sizeof *four;
        } else if (inet_pton(AF_INET6, address, &six->sin6_addr) == 1) {
            six->sin6_family = AF_INET6;
            length = sizeof *six;
        }
        fd_ = socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // getsockname has to follow bind: it overwrites the storage with the address in use,
        // including the port the kernel picked.
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
            listen(fd_, 1) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
            return;
        port_ = ntohs(storage.ss_family == AF_INET ? four->sin_port : six->sin6_port);
    }
    ~ListeningSocket() {
        if (fd_ >= 0)
            close(fd_);
    }
    // A copy would close the same descriptor a second time.
    ListeningSocket(const ListeningSocket&) = delete;
    ListeningSocket& operator=(const ListeningSocket&) = delete;
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A file that cannot be opened gives an empty string, which then stands for a table without lines.
std::string ReadAll(const char* path) {
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

} // namespace

// Lets a test data column and QFETCH carry the vector.
Q_DECLARE_METATYPE(std::vector<Listener>)

class TestLocalServer : public QObject {
    Q_OBJECT

private slots:
    void listening_data() {
        QTest::addColumn<bool>("ipv6");
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<QList<int>>("owners");    // of the listeners found, in order
        QTest::addColumn<QList<bool>>("wildcard"); // of the same
        const std::string heading = kHeading4;
        QTest::newRow("loopback, root")
            << false
            << QByteArray::fromStdString(heading + Line("0100007F:0BEA", "00000000:0000", "0A", 0))
            << QList<int>{0} << QList<bool>{false};
        QTest::newRow("any address, a user")
            << false
            << QByteArray::fromStdString(heading +
                                         Line("00000000:0BEA", "00000000:0000", "0A", 1001))
            << QList<int>{1001} << QList<bool>{true};
        QTest::newRow("another port, a connection, another address")
            << false
            << QByteArray::fromStdString(heading + Line("0100007F:0BEB", "00000000:0000", "0A", 0) +
                                         Line("0100007F:0BEA", "0100007F:C3FE", "01", 0) +
                                         Line("0200007F:0BEA", "00000000:0000", "0A", 0) +
                                         Line("0A00020F:0BEA", "00000000:0000", "0A", 0))
            << QList<int>{} << QList<bool>{};
        QTest::newRow("ipv6 any and loopback")
            << true
            << QByteArray::fromStdString(
                   heading + Line((std::string(kAny6) + ":0BEA").c_str(), kAny6, "0A", 109) +
                   Line((std::string(kLoop6) + ":0BEA").c_str(), kAny6, "0A", 1001))
            << QList<int>{109, 1001} << QList<bool>{true, false};
        // The first line ends before the port and the second before the owner. The third has every
        // field up to the owner, and only its port, which is not hexadecimal, rules it out.
        QTest::newRow("cut and odd lines") << false
                                           << QByteArray(kHeading4) + "   0: 0100007F\n" +
                                                  "   1: 0100007F:0BEA 00000000:0000 0A x\n" +
                                                  "   2: 0100007F:ZZZZ 00000000:0000 0A 0 0 0 0\n"
                                           << QList<int>{} << QList<bool>{};
    }
    void listening() {
        QFETCH(bool, ipv6);
        QFETCH(QByteArray, table);
        QFETCH(QList<int>, owners);
        QFETCH(QList<bool>, wildcard);
        const std::vector<Listener> found =
            local_server::Listening(table.toStdString(), ipv6, 0x0BEA);
        QList<int> foundOwners;
        QList<bool> foundWildcard;
        for (const Listener& listener : found) {
            QCOMPARE(listener.ipv6, ipv6);
            foundOwners << static_cast<int>(listener.owner);
            foundWildcard << listener.wildcard;
        }
        // Comparing whole lists checks number and order as well: an empty expected list means that
        // no listener may be found.
        QCOMPARE(foundOwners, owners);
        QCOMPARE(foundWildcard, wildcard);
    }

    void trusted_data() {
        QTest::addColumn<std::vector<Listener>>("listeners");
        QTest::addColumn<QString>("address"); // empty: none trusted
        // The numbers only have to agree with the owners that trusted() passes, which include 109
        // and leave out 1001.
        const uid_t firebird = 109, user = 1001;
        QTest::newRow("nobody") << std::vector<Listener>{} << QString();
        QTest::newRow("a user's only") << std::vector<Listener>{{false, true, user}} << QString();
        QTest::newRow("root's on IPv4")
            << std::vector<Listener>{{false, false, 0}} << QStringLiteral("127.0.0.1");
        QTest::newRow("firebird's on every IPv6 address, a user's on IPv4 loopback")
            << std::vector<Listener>{{false, false, user}, {true, true, firebird}}
            << QStringLiteral("[::1]");
        QTest::newRow("firebird's on IPv4, a user's on ::1")
            << std::vector<Listener>{{true, false, user}, {false, true, firebird}}
            << QStringLiteral("127.0.0.1");
    }
    void trusted() {
        QFETCH(std::vector<Listener>, listeners);
        QFETCH(QString, address);
        // The owners are given here instead of being looked up, so the result does not depend on
        // this machine's accounts.
        const auto found = local_server::TrustedAddress(listeners, {0, 109});
        // No address found becomes an empty string, matching the rows where none is expected.
        QCOMPARE(found ? QString::fromStdString(*found) : QString(), address);
    }

    // The kernel's socket diagnostics tell a real socket as the text tables do: family, any
    // address or the loopback one, owner; an address of the loopback range other than the
    // loopback address itself is not reached and not counted.
    void askedOfTheKernel_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("counted");
        QTest::addColumn<bool>("ipv6");
        QTest::addColumn<bool>("wildcard");
        QTest::newRow("127.0.0.1") << "127.0.0.1" << true << false << false;
        QTest::newRow("0.0.0.0") << "0.0.0.0" << true << false << true;
        QTest::newRow("::1") << "::1" << true << true << false;
        QTest::newRow("::") << "::" << true << true << true;
        QTest::newRow("127.0.0.2") << "127.0.0.2" << false << false << false;
    }
    void askedOfTheKernel() {
        QFETCH(QString, address);
        QFETCH(bool, counted);
        QFETCH(bool, ipv6);
        QFETCH(bool, wildcard);
        // The socket has to stay open through both readings below, so it lives until the end of
        // the test.
        const ListeningSocket listening(address.toLatin1().constData());
        QVERIFY(listening.Port() > 0);
        const auto asked = local_server::ListeningNow(ipv6, listening.Port());
        // No answer is different from an answer without listeners, and `asked` may be dereferenced
        // only after this check.
        QVERIFY2(asked, "the kernel's socket diagnostics did not answer");
        const std::vector<Listener> read = local_server::Listening(
            ReadAll(ipv6 ? "/proc/net/tcp6" : "/proc/net/tcp"), ipv6, listening.Port());
        // With both ends given, std::equal also fails on different lengths, and the order has to
        // match too.
        const auto same = [](const std::vector<Listener>& a, const std::vector<Listener>& b) {
            return std::equal(
                a.begin(), a.end(), b.begin(), b.end(), [](const Listener& x, const Listener& y) {
                    return x.ipv6 == y.ipv6 && x.wildcard == y.wildcard && x.owner == y.owner;
                });
        };
        QVERIFY(same(*asked, read));
        // The flag turns into a count: true is exactly one listener, false is none, as for
        // 127.0.0.2.
        QCOMPARE(asked->size(), std::size_t{counted});
        // front() needs a vector that is not empty.
        if (counted) {
            QCOMPARE(asked->front().ipv6, ipv6);
            QCOMPARE(asked->front().wildcard, wildcard);
            // A socket belongs to the effective user of the process that made it.
            QCOMPARE(asked->front().owner, geteuid());
        }
    }

    // This machine's own table: a socket this test listens on is found, with this process's
    // user as its owner, and taken for the server only when that user is root.
    void thisMachine() {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(fd >= 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        QVERIFY(bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0);
        QVERIFY(listen(fd, 1) == 0);
        QVERIFY(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0);
        // The lookup has to come before close(), while the socket is still in the kernel's table.
        const auto found = local_server::FindServer(ntohs(address.sin_port));
        close(fd);
        QCOMPARE(found.has_value(), geteuid() == 0);
        if (found)
            QCOMPARE(*found, std::string("127.0.0.1"));
        // Only the first entry is checked, since the owners after root may differ between
        // machines.
        QCOMPARE(local_server::TrustedOwners().front(), uid_t{0});
    }
};

// The tests need no window, so this main makes a QCoreApplication and runs without a display.
QTEST_GUILESS_MAIN(TestLocalServer)
#include "test_local_server.moc"
