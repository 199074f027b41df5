/*
 * Table-driven checks of how remote paths are built. JoinRemotePath joins a folder path and an
 * entry name. RemoteFilePath joins a base path and a relative file path. Link rows first pass the
 * listed name through RemoteLinkName and then join the result like any other name.
 */
#include "remote/remote_paths.h"

#include <QtTest>

class TestRemotePaths : public QObject {
    Q_OBJECT
private slots:
    void pathOfARow_data();
    void pathOfARow();
    void pathOfAFile_data();
    void pathOfAFile();
};

// Each row gives a folder path, an entry name as listed, whether the entry is a link, and the path
// expected back. Joining "pub" to "/" is expected to end in a slash, but joining it to
// "/home/user" is not. An empty base still yields a leading slash.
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
    QTest::newRow("link by its own name")
        << QByteArray("/") << QByteArray("bin -> usr/bin") << true << QByteArray("/bin/");
    QTest::newRow("link to a path with a slash")
        << QByteArray("/home/ftp") << QByteArray("current -> releases/app.tar") << true
        << QByteArray("/home/ftp/current");
    QTest::newRow("link to an absolute target")
        << QByteArray("/home/ftp") << QByteArray("pub -> /var/pub") << true
        << QByteArray("/home/ftp/pub");
    // Only the first " -> " splits a link's name, so "a -> b -> c" keeps just "a".
    QTest::newRow("first arrow counts")
        << QByteArray("/") << QByteArray("a -> b -> c") << true << QByteArray("/a/");
    QTest::newRow("no arrow: the whole name")
        << QByteArray("/") << QByteArray("abcdef") << true << QByteArray("/abcdef/");
    // An arrow with no blank after it does not split the name, so "a ->" is joined whole as "/d/a
    // ->".
    QTest::newRow("arrow without a blank after it is part of the name")
        << QByteArray("/d") << QByteArray("a ->") << true << QByteArray("/d/a ->");
    QTest::newRow("bytes kept") << QByteArray("/d\xe9") << QByteArray("caf\xe9 -> l") << true
                                << QByteArray("/d\xe9/caf\xe9");
}

void TestRemotePaths::pathOfARow() {
    QFETCH(QByteArray, base);
    QFETCH(QByteArray, name);
    QFETCH(bool, link);
    QFETCH(QByteArray, path);
    // A link's listed name is cut to its own name before joining; other names reach JoinRemotePath
    // unchanged.
    const std::string entry = link ? RemoteLinkName(name.toStdString()) : name.toStdString();
    QCOMPARE(QByteArray::fromStdString(JoinRemotePath(base.toStdString(), entry)), path);
}

// RemoteFilePath is expected to put one slash between base and relative path, to add none when the
// base already ends in one, and to return the relative path alone when the base is empty.
void TestRemotePaths::pathOfAFile_data() {
    QTest::addColumn<QByteArray>("base");
    QTest::addColumn<QByteArray>("relative");
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("file in /") << QByteArray("/") << QByteArray("f1") << QByteArray("/f1");
    QTest::newRow("file in a folder below")
        << QByteArray("/home/user") << QByteArray("docs/a b.txt")
        << QByteArray("/home/user/docs/a b.txt");
    QTest::newRow("base ending with a slash")
        << QByteArray("/pub/") << QByteArray("x") << QByteArray("/pub/x");
    QTest::newRow("no base") << QByteArray() << QByteArray("d/x") << QByteArray("d/x");
}

void TestRemotePaths::pathOfAFile() {
    QFETCH(QByteArray, base);
    QFETCH(QByteArray, relative);
    QFETCH(QByteArray, path);
    QCOMPARE(QByteArray::fromStdString(RemoteFilePath(base.toStdString(), relative.toStdString())),
             path);
}

// Runs the slots without creating any application object.
QTEST_APPLESS_MAIN(TestRemotePaths)
#include "tst_remote_paths.moc"
