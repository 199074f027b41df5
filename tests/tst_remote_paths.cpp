#include "remote/remote_paths.h"

#include <QtTest>

class TestRemotePaths : public QObject {
    Q_OBJECT
private slots:
    void pathOfARow_data();
    void pathOfARow();
};

void TestRemotePaths::pathOfARow_data() {
    QTest::addColumn<QByteArray>("base");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("link");
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("folder in /") << QByteArray("/") << QByteArray("pub") << false
                                 << QByteArray("/pub/");
    QTest::newRow("folder in /home/user")
        << QByteArray("/home/user") << QByteArray("pub") << false << QByteArray("/home/user/pub");
    QTest::newRow("folder with blanks")
        << QByteArray("/a b") << QByteArray(" c d ") << false << QByteArray("/a b/ c d ");
    QTest::newRow("no directory box entry")
        << QByteArray() << QByteArray("pub") << false << QByteArray("/pub");
    QTest::newRow("relative link in /")
        << QByteArray("/") << QByteArray("bin -> usr/bin") << true << QByteArray("/usr/bin/");
    QTest::newRow("absolute link in /")
        << QByteArray("/") << QByteArray("lib -> /usr/lib") << true << QByteArray("/usr/lib/");
    QTest::newRow("absolute link joined as a name")
        << QByteArray("/home/ftp") << QByteArray("pub -> /var/pub") << true
        << QByteArray("/home/ftp/var/pub");
    QTest::newRow("only one leading slash goes")
        << QByteArray("/") << QByteArray("x -> //srv") << true << QByteArray("//srv/");
    QTest::newRow("first arrow counts")
        << QByteArray("/") << QByteArray("a -> b -> c") << true << QByteArray("/b -> c/");
    QTest::newRow("no arrow: three characters go")
        << QByteArray("/") << QByteArray("abcdef") << true << QByteArray("/def/");
    QTest::newRow("arrow at the end")
        << QByteArray("/") << QByteArray("a ->") << true << QByteArray("//");
    QTest::newRow("short name without arrow")
        << QByteArray("/d") << QByteArray("ab") << true << QByteArray("/d/");
    QTest::newRow("bytes kept") << QByteArray("/d\xe9") << QByteArray("l -> caf\xe9") << true
                                << QByteArray("/d\xe9/caf\xe9");
}

void TestRemotePaths::pathOfARow() {
    QFETCH(QByteArray, base);
    QFETCH(QByteArray, name);
    QFETCH(bool, link);
    QFETCH(QByteArray, path);
    const std::string entry = link ? RemoteLinkTarget(name.toStdString()) : name.toStdString();
    QCOMPARE(QByteArray::fromStdString(JoinRemotePath(base.toStdString(), entry)), path);
}

QTEST_APPLESS_MAIN(TestRemotePaths)
#include "tst_remote_paths.moc"
