/*
 * Checks how IsServerPath tells database names on a server from local file names. Each row pairs
 * the raw bytes of a name with the expected answer, and the test does nothing but compare, so no
 * host or file needs to exist.
 */
#include "ServerPath.h"

#include <QTest>

// Which names go to a server: a host name or bracketed address, maybe a port or service, then
// a colon. Everything else is a file here, whatever colons it holds.
class TestServerPath : public QObject {
    Q_OBJECT
private slots:
    void names_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("server");
        QTest::newRow("host and Unix path") << QByteArray("loja1:/dados/loja.fb") << true;
        QTest::newRow("host and Windows path") << QByteArray("loja1:C:\\Sorvala\\LOJA.FB") << true;
        // One slash before the colon sets off a port number or, in the next row, a service name.
        QTest::newRow("host with port") << QByteArray("loja1/3050:C:\\LOJA.FB") << true;
        QTest::newRow("host with service") << QByteArray("loja1/gds_db:/x.fb") << true;
        QTest::newRow("dotted host") << QByteArray("srv.loja-1.local:/x.fb") << true;
        QTest::newRow("IPv4 address") << QByteArray("192.168.0.10:/x.fb") << true;
        QTest::newRow("IPv6 address") << QByteArray("[::1]:/x.fb") << true;
        QTest::newRow("IPv6 address and port") << QByteArray("[fe80::1]/3051:/x.fb") << true;
        // A single letter counts as a host, so a drive path is not taken for a local file.
        QTest::newRow("one letter, as a drive") << QByteArray("C:\\LOJA.FB") << true;
        QTest::newRow("underscore first") << QByteArray("_srv:/x.fb") << true;
        QTest::newRow("host and nothing") << QByteArray("loja1:") << true;
        QTest::newRow("absolute path") << QByteArray("/dados/loja.fb") << false;
        // The leading slash settles it: the later colon is part of a folder name.
        QTest::newRow("absolute path with colon") << QByteArray("/dados/hora 10:30/x.fb") << false;
        QTest::newRow("relative path") << QByteArray("loja.fb") << false;
        // A host name holds no blank, so this colon belongs to the file name.
        QTest::newRow("relative path, blank before the colon")
            << QByteArray("hora 10:30/x.fb") << false;
        QTest::newRow("dot first") << QByteArray("./a:b.fb") << false;
        QTest::newRow("parent folder") << QByteArray("../a:b.fb") << false;
        QTest::newRow("two slashes before the colon") << QByteArray("a/b/c:d.fb") << false;
        QTest::newRow("empty port") << QByteArray("loja1/:/x.fb") << false;
        QTest::newRow("port with a dot") << QByteArray("loja1/30.5:/x.fb") << false;
        QTest::newRow("colon first") << QByteArray(":/x.fb") << false;
        QTest::newRow("dash first") << QByteArray("-x:/y.fb") << false;
        QTest::newRow("empty brackets") << QByteArray("[]:/x.fb") << false;
        QTest::newRow("unclosed bracket") << QByteArray("[::1:/x.fb") << false;
        // Brackets are for addresses: fe80::1 passes above, loja does not.
        QTest::newRow("letters in brackets") << QByteArray("[loja]:/x.fb") << false;
        QTest::newRow("bracket and no colon") << QByteArray("[::1]/x.fb") << false;
        // The two bytes are á in UTF-8; only ASCII letters count in a host name.
        QTest::newRow("accented host") << QByteArray("loj\xc3\xa1:/x.fb") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void names() {
        QFETCH(QByteArray, name);
        QFETCH(bool, server);
        // The name goes in as a pointer and a length, so its end does not hang on a terminating
        // zero.
        QCOMPARE(server_path::IsServerPath({name.constData(), std::size_t(name.size())}), server);
    }
};

QTEST_APPLESS_MAIN(TestServerPath)
#include "test_server_path.moc"
