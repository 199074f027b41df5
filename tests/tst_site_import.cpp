/*
 * Tests the import of a site manager XML list into host profiles. ParseSiteManager turns the bytes
 * into imported profiles, skipped sites each with a reason, and notes on what an imported site
 * lost; when the XML is refused, it returns only an error. ReadSiteManager adds checks on the file
 * itself before parsing, and DecodeServerPath turns a stored server path into a slash path. Every
 * mapping row parses the same list, which holds one site per case, and Find gathers what the
 * result says about one name. A site whose name matches an existing profile or an earlier imported
 * site, regardless of case, is skipped.
 */
#include "profiles/site_import.h"

#include <QTemporaryDir>
#include <QtTest>

// Registers both enums with the meta-type system so they can serve as columns of the mapsEachSite
// data table.
Q_DECLARE_METATYPE(Encryption)
Q_DECLARE_METATYPE(Protocol)

namespace {

// A site list as FileZilla writes it, with one site for each case. "c2VjcmV0IHfDtnJk" is
// "secret wörd" in base64.
const QByteArray SITE_LIST = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes" ?>
<FileZilla3 version="3.66.5" platform="linux">
  <Servers>
    <Server>
      <Host>ftp.example.com</Host><Port>21</Port><Protocol>0</Protocol><Type>0</Type>
      <User>anna</User><Pass>plain &amp; secret</Pass><Logontype>1</Logontype>
      <PasvMode>MODE_DEFAULT</PasvMode><Name>Plain</Name>
      <LocalDir>/home/anna/site</LocalDir><RemoteDir>1 0 4 home 4 anna</RemoteDir>
    </Server>
    <Server>
      <Host>ftp.example.org</Host><Port>2121</Port><Protocol>0</Protocol>
      <User>bob</User><Pass encoding="base64">c2VjcmV0IHfDtnJk</Pass><Logontype>1</Logontype>
      <PasvMode>MODE_ACTIVE</PasvMode><Name>Encoded</Name>
      <RemoteDir>1 0 6 my dir 3 sub</RemoteDir>
    </Server>
    <Server>
      <Host>sftp.example.com</Host><Port>22</Port><Protocol>1</Protocol>
      <User>deploy</User><Pass encoding="base64">c3VwZXJzZWNyZXQxMjM=</Pass><Logontype>1</Logontype>
      <Name>Shell</Name>
    </Server>
    <Server>
      <Host>sftp.example.com</Host><Port>2222</Port><Protocol>1</Protocol>
      <User>deploy</User><Logontype>2</Logontype><Name>Shell on 2222</Name>
    </Server>
    <Server>
      <Host>secure.example.com</Host><Port>21</Port><Protocol>4</Protocol>
      <User>carol</User><Pass>tls-pw</Pass><Logontype>1</Logontype><Name>Explicit</Name>
    </Server>
    <Server>
      <Host>secure.example.com</Host><Port>990</Port><Protocol>3</Protocol>
      <User>carol</User><Pass>tls-pw</Pass><Logontype>1</Logontype><Name>Implicit</Name>
    </Server>
    <Server>
      <Host>old.example.com</Host><Port>21</Port><Protocol>6</Protocol>
      <User>dave</User><Logontype>1</Logontype><Name>Insecure</Name>
    </Server>
    <Server>
      <Host>2001:db8::5</Host><Port>2121</Port><Protocol>0</Protocol>
      <User>eve</User><Logontype>1</Logontype><Name>Six</Name>
    </Server>
    <Server>
      <Host>::1</Host><Port>21</Port><Protocol>0</Protocol><Logontype>1</Logontype>
      <Name>Six on 21</Name>
    </Server>
    <Server>
      <Host>mirror.example.com</Host><Port>21</Port><Protocol>0</Protocol>
      <User>someone</User><Pass>unused</Pass><Logontype>0</Logontype><Name>Anonymous</Name>
    </Server>
    <Folder expanded="1">Clients
      <Server>
        <Host>acme.example.com</Host><Protocol>0</Protocol><User>acme</User>
        <Logontype>1</Logontype><Name>Acme</Name>
      </Server>
      <Folder>Old/Archive
        <Server>
          <Host>legacy.example.com</Host><Protocol>0</Protocol><Logontype>1</Logontype>
          Legacy site
        </Server>
      </Folder>
    </Folder>
    <Server>
      <Host>taken.example.com</Host><Protocol>0</Protocol><Name>Taken</Name>
    </Server>
    <Server>
      <Host>again.example.com</Host><Protocol>0</Protocol><Name>PLAIN</Name>
    </Server>
    <Server>
      <Host>locked.example.com</Host><Protocol>0</Protocol><User>frank</User>
      <Pass encoding="crypt" pubkey="abc">0123abcd</Pass><Logontype>1</Logontype><Name>Locked</Name>
    </Server>
    <Server>
      <Host>bad.example.com</Host><Port>70000</Port><Protocol>0</Protocol><Name>Bad port</Name>
    </Server>
    <Server>
      <Host>bucket.example.com</Host><Protocol>7</Protocol><Name>Cloud</Name>
    </Server>
    <Server>
      <Protocol>0</Protocol><Name>Nowhere</Name>
    </Server>
    <Server>
      <Host>unnamed.example.com</Host><Protocol>0</Protocol><Name>&#x81;</Name>
    </Server>
  </Servers>
</FileZilla3>
)";

// Everything the import says about one site name: the profile if it was imported, the skip reason
// if it was skipped (empty otherwise), and each note in order.
struct Imported {
    std::optional<HostProfile> m_profile;
    QString m_strSkipped;
    QStringList m_notes;
};

// Scans profiles, skipped sites and notes for an exact, case-sensitive match on the name. If a
// name appears more than once, the last profile and the last reason win, while every note is kept.
Imported Find(const SiteImport& import, const QString& name) {
    Imported found;
    for (const HostProfile& profile : import.m_profiles) {
        if (profile.m_strProfile == name)
            found.m_profile = profile;
    }
    for (const SiteNote& skipped : import.m_skipped) {
        if (skipped.m_strName == name)
            found.m_strSkipped = skipped.m_strText;
    }
    for (const SiteNote& note : import.m_notes) {
        if (note.m_strName == name)
            found.m_notes << note.m_strText;
    }
    return found;
}

// Wraps one server named 'deep' in depth nested folders, each named f. For example, depth 2 gives
// <Folder>f<Folder>f<Server>…</Server></Folder></Folder>. Depth 32 is read; depth 40 is refused as
// too deep.
QString NestedFolders(int depth) {
    return QStringLiteral("<FileZilla3><Servers>") + QString("<Folder>f").repeated(depth) +
           QStringLiteral("<Server><Host>h</Host><Name>deep</Name></Server>") +
           QString("</Folder>").repeated(depth) + QStringLiteral("</Servers></FileZilla3>");
}

} // namespace

class TestSiteImport : public QObject {
    Q_OBJECT
private slots:
    void mapsEachSite_data();
    void mapsEachSite();
    void keepsTheOrderAndCountOfTheFile();
    void refusesWhatIsNoSiteList_data();
    void refusesWhatIsNoSiteList();
    void readsFilesWithinLimits_data();
    void readsFilesWithinLimits();
    void decodesServerPaths_data();
    void decodesServerPaths();
};

void TestSiteImport::mapsEachSite_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("pass");
    QTest::addColumn<QString>("remoteDir");
    QTest::addColumn<bool>("passive");
    QTest::addColumn<Encryption>("encryption");
    QTest::addColumn<Protocol>("protocol");
    QTest::addColumn<QString>("skipped"); // the reason, or empty when imported
    QTest::addColumn<QString>("note");    // what was left out of an imported site
    // Each row is named after its site, and that name is also the first column, the profile name
    // Find looks for.
    const auto row = [](const char* name) -> QTestData& {
        return QTest::newRow(name) << QString(name);
    };
    // Port 21 is left off the host, and the server path '1 0 4 home 4 anna' becomes /home/anna.
    // MODE_DEFAULT maps to passive, and the &amp; entity yields 'plain & secret'.
    row("Plain") << "ftp.example.com"
                 << "anna"
                 << "plain & secret"
                 << "/home/anna" << true << Encryption::Auto << Protocol::Ftp << ""
                 << "";
    // Port 2121 stays on the host as host:2121, the base64 password is decoded, and MODE_ACTIVE
    // turns passive off.
    row("Encoded") << "ftp.example.org:2121"
                   << "bob"
                   << "secret wörd"
                   << "/my dir/sub" << false << Encryption::Auto << Protocol::Ftp << ""
                   << "";
    // Protocol 1 maps to SFTP, port 22 is dropped from the host, and the base64 password is
    // decoded.
    row("Shell") << "sftp.example.com"
                 << "deploy"
                 << "supersecret123"
                 << "" << true << Encryption::Auto << Protocol::Sftp << ""
                 << "";
    // With no Pass element the password is empty, and port 2222 stays on the host.
    row("Shell on 2222") << "sftp.example.com:2222"
                         << "deploy"
                         << ""
                         << "" << true << Encryption::Auto << Protocol::Sftp << ""
                         << "";
    // Protocol 4 maps to FTP with encryption required.
    row("Explicit") << "secure.example.com"
                    << "carol"
                    << "tls-pw"
                    << "" << true << Encryption::Require << Protocol::Ftp << ""
                    << "";
    // Protocol 3 is skipped with a reason. For skipped rows only the reason and the notes are
    // compared, not the profile columns.
    row("Implicit") << ""
                    << ""
                    << ""
                    << "" << false << Encryption::Plain << Protocol::Ftp
                    << "implicit FTP over TLS is not supported"
                    << "";
    // Protocol 6 maps to FTP with plain, unencrypted connections.
    row("Insecure") << "old.example.com"
                    << "dave"
                    << ""
                    << "" << true << Encryption::Plain << Protocol::Ftp << ""
                    << "";
    // An IPv6 address is bracketed before its port: [2001:db8::5]:2121.
    row("Six") << "[2001:db8::5]:2121"
               << "eve"
               << ""
               << "" << true << Encryption::Auto << Protocol::Ftp << ""
               << "";
    // With port 21 the address is still bracketed but no port is added; with no User element the
    // user is empty.
    row("Six on 21") << "[::1]"
                     << ""
                     << ""
                     << "" << true << Encryption::Auto << Protocol::Ftp << ""
                     << "";
    // Logontype 0 imports as user 'anonymous' with no password, whatever the User and Pass
    // elements held.
    row("Anonymous") << "mirror.example.com"
                     << "anonymous"
                     << ""
                     << "" << true << Encryption::Auto << Protocol::Ftp << ""
                     << "";
    // A site inside a folder is named 'folder - site'.
    row("Clients - Acme") << "acme.example.com"
                          << "acme"
                          << ""
                          << "" << true << Encryption::Auto << Protocol::Ftp << ""
                          << "";
    // A slash would nest the stored profile; the site's name is the text beside its values.
    row("Clients - Old-Archive - Legacy site")
        << "legacy.example.com"
        << ""
        << ""
        << "" << true << Encryption::Auto << Protocol::Ftp << ""
        << "";
    // 'Taken' matches the existing profile 'taken' regardless of case and is skipped.
    row("Taken") << ""
                 << ""
                 << ""
                 << "" << false << Encryption::Plain << Protocol::Ftp
                 << "a profile of this name exists already"
                 << "";
    // 'PLAIN' collides with 'Plain', imported earlier in the same list, so names imported earlier
    // in the run count as taken too.
    row("PLAIN") << ""
                 << ""
                 << ""
                 << "" << false << Encryption::Plain << Protocol::Ftp
                 << "a profile of this name exists already"
                 << "";
    // A password under the crypt encoding is left out, and the site is imported with a note saying
    // so.
    row("Locked") << "locked.example.com"
                  << "frank"
                  << ""
                  << "" << true << Encryption::Auto << Protocol::Ftp << ""
                  << "its password is encrypted with FileZilla's master password and was left "
                     "out";
    // Port 70000 lies outside 1 to 65535, so the site is skipped with a reason that quotes the
    // port.
    row("Bad port") << ""
                    << ""
                    << ""
                    << "" << false << Encryption::Plain << Protocol::Ftp
                    << "its port (70000) is not a number from 1 to 65535"
                    << "";
    // Protocol 7 is not one of the mapped protocols, so the site is skipped.
    row("Cloud") << ""
                 << ""
                 << ""
                 << "" << false << Encryption::Plain << Protocol::Ftp
                 << "its protocol (7) is neither FTP nor SFTP"
                 << "";
    // A site with no Host element is skipped.
    row("Nowhere") << ""
                   << ""
                   << ""
                   << "" << false << Encryption::Plain << Protocol::Ftp << "it has no host"
                   << "";
    // A name of control characters only is left with nothing a profile could be called.
    row("(a site without a name)")
        << ""
        << ""
        << ""
        << "" << false << Encryption::Plain << Protocol::Ftp << "it has no usable name"
        << "";
}

void TestSiteImport::mapsEachSite() {
    QFETCH(QString, name);
    QFETCH(QString, host);
    QFETCH(QString, user);
    QFETCH(QString, pass);
    QFETCH(QString, remoteDir);
    QFETCH(bool, passive);
    QFETCH(Encryption, encryption);
    QFETCH(Protocol, protocol);
    QFETCH(QString, skipped);
    QFETCH(QString, note);
    // Every row parses the full list with a single existing profile, 'taken'.
    const SiteImport import = ParseSiteManager(SITE_LIST, {"taken"});
    QVERIFY2(import.m_strError.isEmpty(), qPrintable(import.m_strError));
    const Imported found = Find(import, name);
    QCOMPARE(found.m_strSkipped, skipped);
    // Notes must be exactly the one expected note, or none at all.
    QCOMPARE(found.m_notes, note.isEmpty() ? QStringList() : QStringList{note});
    // A site is either imported or skipped, never both.
    QCOMPARE(found.m_profile.has_value(), skipped.isEmpty());
    if (!found.m_profile)
        return;
    const HostProfile& profile = *found.m_profile;
    QCOMPARE(profile.m_strHost, host);
    QCOMPARE(profile.m_strUser, user);
    QCOMPARE(profile.m_strPass, pass);
    QCOMPARE(profile.m_strRemoteDir, remoteDir);
    // Only Plain has a LocalDir; every other imported site gets an empty local folder.
    QCOMPARE(profile.m_strLocalDir, name == "Plain" ? QStringLiteral("/home/anna/site") : "");
    QCOMPARE(profile.m_bPassive, passive);
    QCOMPARE(profile.m_encryption, encryption);
    QCOMPARE(profile.m_protocol, protocol);
}

void TestSiteImport::keepsTheOrderAndCountOfTheFile() {
    const SiteImport import = ParseSiteManager(SITE_LIST, {"taken"});
    // The list holds 19 sites: 12 imported and 7 skipped, kept in the file's order. Locked is the
    // last profile because every site after it is skipped.
    QCOMPARE(import.m_profiles.size() + import.m_skipped.size(), std::size_t(19));
    QCOMPARE(import.m_profiles.size(), std::size_t(12));
    QCOMPARE(import.m_profiles.front().m_strProfile, QStringLiteral("Plain"));
    QCOMPARE(import.m_profiles.back().m_strProfile, QStringLiteral("Locked"));
}

// Each row gives input that must be refused as a whole, along with the start of the expected error
// text.
void TestSiteImport::refusesWhatIsNoSiteList_data() {
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("error"); // the start of the reason
    // Half the list breaks off mid-document; empty input gives the same error.
    QTest::newRow("cut off") << SITE_LIST.left(SITE_LIST.size() / 2) << "Premature end of document";
    QTest::newRow("tags crossed") << QByteArray("<FileZilla3><Servers><Server></Servers>")
                                  << "Opening and ending tag mismatch";
    QTest::newRow("empty") << QByteArray() << "Premature end of document";
    // A well-formed document whose root element has another name is refused on its root alone.
    QTest::newRow("another program's list")
        << QByteArray("<site-manager><site hostname=\"h\"/></site-manager>")
        << "its root element is <site-manager>, not <FileZilla3>";
    // Forty nested folders exceed the nesting limit, while readsFilesWithinLimits accepts 32.
    QTest::newRow("folders nested too deeply")
        << NestedFolders(40).toUtf8() << "folders are nested too deeply";
    // Each of b, c and e repeats the entity before it several times, so the length multiplies at
    // every level. The reader stops at its expansion limit before any site is read.
    QTest::newRow("an entity that grows without bound")
        << QByteArray("<!DOCTYPE d [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
                      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                      "<!ENTITY e \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
                      "<FileZilla3><Servers><Server><Host>&e;</Host></Server></Servers>"
                      "</FileZilla3>")
        << "Entity expands to more characters than the entity expansion limit";
}

void TestSiteImport::refusesWhatIsNoSiteList() {
    QFETCH(QByteArray, xml);
    QFETCH(QString, error);
    const SiteImport import = ParseSiteManager(xml, {});
    // A refused document yields an error and no imported or skipped sites, even when part of it
    // could have been read.
    QVERIFY(!import.m_strError.isEmpty());
    QVERIFY2(import.m_strError.startsWith(error), qPrintable(import.m_strError));
    QVERIFY(import.m_profiles.empty());
    QVERIFY(import.m_skipped.empty());
}

void TestSiteImport::readsFilesWithinLimits_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("error"); // with %1 for the path; empty when it is read
    QTest::newRow("a site list") << "list"
                                 << "";
    // Thirty-two nested folders are within the limit and read normally.
    QTest::newRow("folders nested as deep as allowed") << "deep"
                                                       << "";
    QTest::newRow("no file") << "missing"
                             << "There is no file %1.";
    QTest::newRow("a folder") << "folder"
                              << "%1 is not a file.";
    // Padding the list with SITE_LIST_LIMIT blanks puts it over the limit whatever the list's own
    // size; the message gives that limit as 16 MiB.
    QTest::newRow("larger than a site list") << "large"
                                             << "%1 is larger than 16 MiB: it is not a "
                                                "FileZilla site list.";
    QTest::newRow("broken XML")
        << "broken"
        << "%1 is not a FileZilla site list: Premature end of document (line 1, "
           "column 21).";
}

void TestSiteImport::readsFilesWithinLimits() {
    QFETCH(QString, what);
    QFETCH(QString, error);
    // Each row works in its own temporary folder, which is removed when the test returns.
    QTemporaryDir folder;
    const QString path = folder.filePath("sitemanager.xml");
    QByteArray bytes = SITE_LIST;
    // The missing and folder rows keep the list bytes but never write them.
    if (what == "deep")
        bytes = NestedFolders(32).toUtf8();
    else if (what == "large")
        bytes = SITE_LIST + QByteArray(SITE_LIST_LIMIT, ' ');
    else if (what == "broken")
        bytes = "<FileZilla3><Servers>";
    // A folder is made at the file's path, so the reader finds a directory there.
    if (what == "folder")
        QVERIFY(QDir().mkpath(path));
    else if (what != "missing") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }
    const SiteImport import = ReadSiteManager(path, {});
    // The error must match exactly, with the path filled in, and must be empty when the file is
    // read.
    QCOMPARE(import.m_strError, error.isEmpty() ? QString() : error.arg(path));
    // Profiles are present exactly when the file was read.
    QCOMPARE(import.m_profiles.empty(), !error.isEmpty());
}

void TestSiteImport::decodesServerPaths_data() {
    QTest::addColumn<QString>("encoded");
    QTest::addColumn<QString>("path");
    // As these rows show it, the encoded form is two leading numbers followed by each segment as
    // its length and then that many characters. Anything inconsistent decodes to an empty string.
    QTest::newRow("two segments") << "1 0 4 home 4 user"
                                  << "/home/user";
    // With no segments, the path decodes to the root /.
    QTest::newRow("the root") << "1 0"
                              << "/";
    // The length 6 lets a segment contain a blank: 'my dir'.
    QTest::newRow("blanks inside a segment") << "1 0 6 my dir 3 sub"
                                             << "/my dir/sub";
    // Server type 0 decodes the same way as type 1.
    QTest::newRow("default server type") << "0 0 3 pub"
                                         << "/pub";
    // A path with a DOS prefix, here C:, yields no path.
    QTest::newRow("a DOS prefix") << "3 2 C: 4 data"
                                  << "";
    // A length of 9 runs past the 4 characters that are left.
    QTest::newRow("segment longer than the text") << "1 0 9 home"
                                                  << "";
    // Length 2 takes 'ho' and leaves 'me' where the next number should be.
    QTest::newRow("segment shorter than its text") << "1 0 2 home"
                                                   << "";
    QTest::newRow("negative length") << "1 0 -4 home"
                                     << "";
    // A zero-length segment is refused, even when a valid segment follows it.
    QTest::newRow("empty segment") << "1 0 0  4 home"
                                   << "";
    QTest::newRow("not numbers") << "home/user"
                                 << "";
}

void TestSiteImport::decodesServerPaths() {
    QFETCH(QString, encoded);
    QFETCH(QString, path);
    QCOMPARE(DecodeServerPath(encoded), path);
}

QTEST_MAIN(TestSiteImport)
#include "tst_site_import.moc"
