/*
 * Checks ParseHostAndPort against host fields as a user types them: with and without a port,
 * bracketed and bare IPv6 literals, names, IPv4 and malformed text. Each data row gives the field,
 * whether it parses, and for valid rows the expected host and port.
 */
#include "session/host_address.h"

#include <QtTest>

class TestHostAddress : public QObject {
    Q_OBJECT
private slots:
    void hostFields_data();
    void hostFields();
};

void TestHostAddress::hostFields_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    // An IPv6 port needs the bracket form, and a bare literal with several colons is taken whole
    // as the host. A missing port defaults to 21, and outer blanks are trimmed. The port must be
    // plain digits from 1 to 65535, so "+21", "ftp", 0 and 65536 all fail.
    QTest::newRow("IPv6 literal with a port") << "[::1]:2121" << true << "::1" << 2121;
    QTest::newRow("IPv6 literal in brackets") << "[2001:db8::1]" << true << "2001:db8::1" << 21;
    QTest::newRow("bare IPv6 literal") << "::1" << true << "::1" << 21;
    QTest::newRow("bare long IPv6 literal") << "2001:db8::1" << true << "2001:db8::1" << 21;
    QTest::newRow("name with a port") << "host:21" << true << "host" << 21;
    QTest::newRow("name with another port")
        << "ftp.example.org:2121" << true << "ftp.example.org" << 2121;
    QTest::newRow("IPv4 literal") << "1.2.3.4" << true << "1.2.3.4" << 21;
    QTest::newRow("blanks around") << "  [::1]:65535 " << true << "::1" << 65535;
    QTest::newRow("unclosed bracket") << "[::1" << false << "" << 0;
    QTest::newRow("text after the bracket") << "[::1]x" << false << "" << 0;
    QTest::newRow("colon without a port") << "[::1]:" << false << "" << 0;
    QTest::newRow("empty brackets") << "[]:21" << false << "" << 0;
    QTest::newRow("port too large") << "[::1]:65536" << false << "" << 0;
    QTest::newRow("port 0") << "host:0" << false << "" << 0;
    QTest::newRow("port not a number") << "host:ftp" << false << "" << 0;
    QTest::newRow("signed port") << "host:+21" << false << "" << 0;
}

void TestHostAddress::hostFields() {
    QFETCH(QString, field);
    QFETCH(bool, valid);
    QFETCH(QString, host);
    QFETCH(int, port);
    const std::optional<HostAndPort> parsed = ParseHostAndPort(field);
    QCOMPARE(parsed.has_value(), valid);
    // A field that fails to parse has nothing more to check, so its empty host and port 0 in the
    // data are never compared.
    if (!parsed)
        return;
    QCOMPARE(QString::fromStdString(parsed->m_strHost), host);
    QCOMPARE(parsed->m_nPort, port);
}

QTEST_MAIN(TestHostAddress)
#include "tst_host_address.moc"
