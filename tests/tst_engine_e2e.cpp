#include "file_bytes.h"
#include "ftp_server_process.h"
#include "loopback_peer.h"
#include "passive_port.h"
#include "scripted_ftp_server.h"
#include "session_lines.h"
#include "test_certificate.h"

#include "engine/remote_session.h"
#include "engine/report_post.h"
#include "engine/transfer_worker.h"
#include "engine/worker_report.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <utime.h>

namespace {

// One mebibyte, 1048576 bytes. Sizes built from it, such as 3 * MIB + 17 = 3145745, give files of
// several mebibytes with a few bytes over.
constexpr qsizetype MIB = 1 << 20;

// A worker's report as its receiver took it.
struct Report {
    // Which report this is; the fields below are read according to it.
    WorkerReport::Kind m_kind;
    std::uint64_t m_nTask;
    // The byte count that Progress reports carry.
    std::uint64_t m_nBytes;
    WorkerReport::Outcome m_outcome;
    QString m_strText;
    // The protocol lines that a Log report carries, in the order they were logged.
    QStringList m_lines;
    // Number of the worker that posted the report, as its post was made with.
    int m_nWorker;
};

// The receiver of transfer workers: keeps every report in order.
class ReportTaker : public QObject {
public:
    // Kept in arrival order. A pointer from Find stays valid only while no report is added, since
    // push_back may reallocate the vector.
    std::vector<Report> m_reports;
    // Called with the stored copy right after each report is kept, on the thread that delivers the
    // event. workerCancel uses it to cancel from inside the wait.
    std::function<void(const Report&)> m_onReport;

    // Takes only events of WorkerReport's type and hands any other to QObject. The fields are
    // copied out because the event object does not outlive its delivery, and returning true marks
    // it handled.
    bool event(QEvent* event) override {
        if (event->type() != WorkerReport::EventType())
            return QObject::event(event);
        const auto* report = static_cast<WorkerReport*>(event);
        m_reports.push_back({report->m_kind, report->m_nTask, report->m_nBytes, report->m_outcome,
                             report->m_strText, report->m_lines, report->m_nWorker});
        if (m_onReport)
            m_onReport(m_reports.back());
        return true;
    }
    // Returns the first report of the kind, or null. Task 0 acts as a wildcard: Find(Finished)
    // matches any task, Find(Finished, 41) only task 41, so tests use nonzero ids.
    const Report* Find(WorkerReport::Kind kind, std::uint64_t task = 0) const {
        for (const Report& report : m_reports) {
            if (report.m_kind == kind && (task == 0 || report.m_nTask == task))
                return &report;
        }
        return nullptr;
    }
    // Every Log line of every report received so far.
    QStringList Lines() const { return LinesBefore(m_reports.size()); }
    // The lines of the first reports, up to end.
    QStringList LinesBefore(std::size_t end) const {
        // End is an index into m_reports: reports 0 to end - 1 are read, so end 0 gives an empty
        // list.
        QStringList lines;
        for (std::size_t i = 0; i < end; ++i) {
            if (m_reports[i].m_kind == WorkerReport::Kind::Log)
                lines << m_reports[i].m_lines;
        }
        return lines;
    }
    // The lines that came before the report, which must be one of these.
    QStringList LinesBefore(const Report* report) const {
        // The pointer difference gives the report's index, which holds only for a pointer into
        // m_reports, such as one from Find.
        return LinesBefore(static_cast<std::size_t>(report - m_reports.data()));
    }
    // The byte counts of the task's Progress reports, in arrival order, for checks that they grow
    // and end at the file's size.
    std::vector<std::uint64_t> Progress(std::uint64_t task) const {
        std::vector<std::uint64_t> counts;
        for (const Report& report : m_reports) {
            if (report.m_kind == WorkerReport::Kind::Progress && report.m_nTask == task)
                counts.push_back(report.m_nBytes);
        }
        return counts;
    }
};

// Plain, passive and a 20 s limit unless a test changes them. The password set here is the one
// tests check never shows up in the log.
SessionSettings SettingsFor(quint16 port, Encryption encryption = Encryption::Plain,
                            bool passive = true) {
    SessionSettings settings;
    settings.m_strHost = "127.0.0.1";
    settings.m_nPort = port;
    settings.m_strUser = "tester";
    settings.m_strPass = "secret";
    settings.m_bPassive = passive;
    settings.m_encryption = encryption;
    settings.m_nTimeoutSeconds = 20;
    return settings;
}

// Turns a path into the std::string that the engine takes, using toStdString, which encodes UTF-8.
std::string Bytes(const QString& path) {
    return path.toStdString();
}

// The first row with exactly that name, or null when none has it.
const RemoteRow* RowNamed(const std::vector<RemoteRow>& rows, const std::string& name) {
    for (const RemoteRow& row : rows) {
        if (row.m_item.m_strName == name)
            return &row;
    }
    return nullptr;
}

QStringList Names(const std::vector<RemoteRow>& rows) {
    // Sorted, so that comparisons do not depend on the order the server listed in.
    QStringList names;
    for (const RemoteRow& row : rows)
        names << QString::fromStdString(row.m_item.m_strName);
    names.sort();
    return names;
}

std::int64_t ModifiedSeconds(const QString& path) {
    struct stat info {};
    // The file's modification time in seconds, or -1 when stat fails, so a missing file differs
    // from any positive time.
    return ::stat(Bytes(path).c_str(), &info) == 0 ? info.st_mtime : -1;
}

bool SetModifiedSeconds(const QString& path, std::int64_t seconds) {
    // Sets access and modification time both to the given seconds.
    const utimbuf times{seconds, seconds};
    return ::utime(Bytes(path).c_str(), &times) == 0;
}

// A substring match, so "PORT " finds a full PORT line with its address.
bool AnyLineHas(const QStringList& lines, const QString& part) {
    for (const QString& line : lines) {
        if (line.contains(part))
            return true;
    }
    return false;
}

// Calls Cancel from a thread of its own once the transfer has moved its first bytes.
class CancelWhenMoving {
public:
    // The thread starts at once and waits until the progress callback has seen bytes or the
    // destructor has set done; it calls Cancel only in the first case.
    explicit CancelWhenMoving(IRemoteSession& session)
        : m_thread([this, &session] {
              std::unique_lock lock(m_mutex);
              // The predicate covers a notify that came before the wait began and any spurious
              // wakeup.
              m_moving.wait(lock, [this] { return m_bMoving || m_bDone; });
              if (m_bMoving)
                  session.Cancel();
          }) {}
    // Setting done lets the thread leave even if no bytes ever moved; the join comes before the
    // members it uses are destroyed.
    ~CancelWhenMoving() {
        {
            const std::lock_guard lock(m_mutex);
            m_bDone = true;
        }
        m_moving.notify_all();
        m_thread.join();
    }
    // The callback holds this, so it must not be called after the canceller is gone. A call with 0
    // bytes is ignored, so Cancel comes only once data has moved.
    IRemoteSession::Progress Progress() {
        return [this](std::uint64_t bytes) {
            if (bytes == 0)
                return;
            {
                const std::lock_guard lock(m_mutex);
                m_bMoving = true;
            }
            m_moving.notify_all();
        };
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_moving;
    bool m_bMoving = false;
    bool m_bDone = false;
    // Declared last: members are built in declaration order, so the mutex, condition and flags
    // exist before the thread starts using them.
    std::thread m_thread;
};

} // namespace

// Each test slot runs between init and cleanup; rows of a _data slot run the slot once each.
class TestEngineEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void roundTrip_data();
    void roundTrip();
    void certificate_data();
    void certificate();
    void tlsShortfall_data();
    void tlsShortfall();
    void startFolder_data();
    void startFolder();
    void listing_data();
    void listing();
    void resumeFromOffset_data();
    void resumeFromOffset();
    void textLineEnds_data();
    void textLineEnds();
    void folderOperations();
    void lineBreakRefused();
    void fileFacts_data();
    void fileFacts();
    void silentServer();
    void pasvAddressNotFollowed();
    void activePortTakesOnlyTheServer();
    void cancelDuringTransfer_data();
    void cancelDuringTransfer();
    void reportPostKeepsEveryLineInOrder_data();
    void reportPostKeepsEveryLineInOrder();
    void workerMovesFiles_data();
    void workerMovesFiles();
    void workerUnavailable_data();
    void workerUnavailable();
    void workerResumesAfterReset_data();
    void workerResumesAfterReset();
    void workerGivesUp();
    void workerCancel();
    void workerEndsWithSilentServer();

private:
    std::unique_ptr<IRemoteSession> Session(const SessionSettings& settings) {
        // Every session logs into m_pLog, which is how tests read the protocol lines.
        return CreateFtpSession(settings, m_pLog->Log());
    }
    // A path in the current test's own temporary folder.
    QString Local(const QString& name) const { return m_pLocal->filePath(name); }
    // A worker whose session logs into the receiver's reports.
    std::unique_ptr<CTransferWorker> Worker(const SessionSettings& settings,
                                            ReportTaker& receiver) {
        // A worker numbered 1. It is handed a factory that makes the FTP session from the
        // SessionLog the worker provides, and it reports to receiver.
        return std::make_unique<CTransferWorker>(
            1, [&settings](SessionLog log) { return CreateFtpSession(settings, std::move(log)); },
            &receiver);
    }
    // Runs the task and waits for its end; the Finished or Unavailable report.
    const Report* RunToEnd(CTransferWorker& worker, ReportTaker& receiver,
                           const TransferTask& task) {
        // False means the worker did not take the task, and the caller gets null.
        if (!worker.Run(task))
            return nullptr;
        const auto ended = [&receiver, &task] {
            return receiver.Find(WorkerReport::Kind::Finished, task.m_nId) ||
                   receiver.Find(WorkerReport::Kind::Unavailable, task.m_nId);
        };
        // qWaitFor runs the event loop, which is what delivers the posted reports to receiver;
        // null after 120000 ms, two minutes, without an end.
        if (!QTest::qWaitFor(ended, 120000))
            return nullptr;
        const Report* finished = receiver.Find(WorkerReport::Kind::Finished, task.m_nId);
        // A Finished report is preferred over an Unavailable one for the same task.
        return finished ? finished : receiver.Find(WorkerReport::Kind::Unavailable, task.m_nId);
    }

    // Lives for the whole test case and holds server.pem; the none.pem and none paths that init
    // names are never written here.
    QTemporaryDir m_certificates;
    QString m_strCertificate;
    // Made again in init and reset in cleanup, so no local file carries over between tests.
    std::unique_ptr<QTemporaryDir> m_pLocal;
    std::unique_ptr<SessionLines> m_pLog;
};

void TestEngineEndToEnd::initTestCase() {
    m_strCertificate = m_certificates.filePath("server.pem");
    QVERIFY(MakeCertificate(m_strCertificate, "IP:127.0.0.1"));
}

void TestEngineEndToEnd::init() {
    // The trust store is the test's: only what a row puts there is vouched for.
    qputenv("SSL_CERT_FILE", m_certificates.filePath("none.pem").toLocal8Bit());
    // With both the file and the folder of the store pointing at nothing, the system's
    // certificates are not consulted.
    qputenv("SSL_CERT_DIR", m_certificates.filePath("none").toLocal8Bit());
    m_pLocal = std::make_unique<QTemporaryDir>();
    // A fresh log per test, so Lines holds only the current test's lines.
    m_pLog = std::make_unique<SessionLines>();
}

void TestEngineEndToEnd::cleanup() {
    // Removes the temporary folder with every file the test left in it.
    m_pLocal.reset();
}

void TestEngineEndToEnd::roundTrip_data() {
    QTest::addColumn<Encryption>("encryption");
    QTest::addColumn<bool>("passive");
    // Both data connection modes and all three encryption settings, with TLS covered once passive
    // and once active.
    QTest::newRow("plain, passive") << Encryption::Plain << true;
    QTest::newRow("plain, active") << Encryption::Plain << false;
    QTest::newRow("TLS required, passive") << Encryption::Require << true;
    QTest::newRow("TLS if offered, active") << Encryption::Auto << false;
}

// A file goes up and comes back byte for byte, the listing shows it, and the log shows every
// line but the password.
void TestEngineEndToEnd::roundTrip() {
    QFETCH(Encryption, encryption);
    QFETCH(bool, passive);
    // Auto counts as TLS here because this server always offers it.
    const bool tls = encryption != Encryption::Plain;
    FtpServerProcess server;
    if (tls)
        server.UseTls(m_strCertificate);
    QVERIFY(server.Start());
    SessionSettings settings = SettingsFor(server.Port(), encryption, passive);
    if (tls)
        settings.m_strTrustedFingerprint = PemFingerprint(m_strCertificate);
    const std::unique_ptr<IRemoteSession> session = Session(settings);
    QVERIFY(!session->IsConnected());
    const SessionResult connected = session->Connect();
    QVERIFY2(connected.Ok(), qPrintable(connected.m_strReason));
    QVERIFY(session->IsConnected());

    // 3145745 bytes of data.
    const QByteArray content = RandomBytes(3 * MIB + 17);
    QVERIFY(WriteFile(Local("up.bin"), content));
    std::uint64_t sentCount = 0;
    // Local path, remote path, text mode off, offset 0, then the progress callback; it keeps the
    // last count, which must equal the whole size.
    const SessionResult sent =
        session->Send(Bytes(Local("up.bin")), "/up.bin", false, 0,
                      [&sentCount](std::uint64_t bytes) { sentCount = bytes; });
    QVERIFY2(sent.Ok(), qPrintable(sent.m_strReason));
    QCOMPARE(ReadFile(server.Root() + "/up.bin"), content);
    QCOMPARE(sentCount, std::uint64_t(content.size()));

    std::uint64_t receivedCount = 0;
    const SessionResult received =
        session->Retrieve("/up.bin", Bytes(Local("down.bin")), false, 0, content.size(),
                          [&receivedCount](std::uint64_t bytes) { receivedCount = bytes; });
    QVERIFY2(received.Ok(), qPrintable(received.m_strReason));
    QCOMPARE(ReadFile(Local("down.bin")), content);
    QCOMPARE(receivedCount, std::uint64_t(content.size()));

    std::vector<RemoteRow> rows;
    const SessionResult listed = session->List("/", rows);
    // On failure, prints the reason together with the whole log.
    QVERIFY2(listed.Ok(), qPrintable(listed.m_strReason + "\n" + m_pLog->Lines().join("\n")));
    const RemoteRow* row = RowNamed(rows, "up.bin");
    QVERIFY(row);
    QCOMPARE(row->m_item.m_nSize, std::uint64_t(content.size()));
    QCOMPARE(row->m_item.m_nKind, KIND_FILE);
    QVERIFY(session->IsConnected());
    session->Close();
    QVERIFY(!session->IsConnected());

    // The commands the server received, in order.
    const QStringList commands = server.Commands();
    QVERIFY(commands.contains("QUIT"));
    QCOMPARE(commands.contains("AUTH TLS"), tls);
    QCOMPARE(commands.contains("PROT P"), tls);
    // PORT shows only in active mode and EPSV only in passive.
    QCOMPARE(AnyLineHas(commands, "PORT "), !passive);
    QCOMPARE(commands.contains("EPSV"), passive);
    if (tls) {
        // Every data connection resumed the control connection's TLS session; the send's ended
        // with close_notify, so that the server could tell its end from a cut.
        QCOMPARE(server.DataConnections().size(), 3);
        QCOMPARE(server.DataConnections().first(), QString("reused=1 close_notify=1"));
        for (const QString& line : server.DataConnections())
            QVERIFY2(line.startsWith("reused=1"), qPrintable(line));
    }
    const QStringList lines = m_pLog->Lines();
    // The password line is logged with five asterisks in place of the password.
    QVERIFY(lines.contains("PASS *****"));
    QVERIFY(lines.contains("USER tester"));
    QVERIFY(!AnyLineHas(lines, "secret"));
    QCOMPARE(AnyLineHas(lines, "TLS connection established"), tls);
}

void TestEngineEndToEnd::certificate_data() {
    QTest::addColumn<bool>("storeVouches");
    QTest::addColumn<QString>("fingerprint"); // "server": the server's own
    QTest::addColumn<bool>("accepted");
    QTest::newRow("the trust store vouches for it") << true << "" << true;
    QTest::newRow("its fingerprint is trusted") << false << "server" << true;
    QTest::newRow("another fingerprint is trusted") << false << "00:11:22" << false;
    // Nothing vouches: neither the store nor a fingerprint.
    QTest::newRow("nothing vouches for it") << false << "" << false;
}

// A certificate that the trust store does not vouch for is taken only when its fingerprint is
// the one trusted; otherwise nothing of the login is sent.
void TestEngineEndToEnd::certificate() {
    QFETCH(bool, storeVouches);
    QFETCH(QString, fingerprint);
    QFETCH(bool, accepted);
    if (storeVouches)
        qputenv("SSL_CERT_FILE", m_strCertificate.toLocal8Bit());
    FtpServerProcess server;
    server.UseTls(m_strCertificate);
    QVERIFY(server.Start());
    SessionSettings settings = SettingsFor(server.Port(), Encryption::Require);
    settings.m_strTrustedFingerprint =
        fingerprint == "server" ? PemFingerprint(m_strCertificate) : fingerprint;
    const std::unique_ptr<IRemoteSession> session = Session(settings);
    const SessionResult connected = session->Connect();
    QCOMPARE(connected.Ok(), accepted);
    QCOMPARE(session->IsConnected(), accepted);
    if (!accepted) {
        // A refused certificate gives Refused with a reason, not Lost.
        QCOMPARE(connected.m_kind, SessionResult::Kind::Refused);
        QVERIFY2(connected.m_strReason.contains("not the one trusted"),
                 qPrintable(connected.m_strReason));
    }
    // USER shows only when the certificate was accepted, so a refusal sends none of the login.
    QCOMPARE(AnyLineHas(server.Commands(), "USER"), accepted);
}

void TestEngineEndToEnd::tlsShortfall_data() {
    QTest::addColumn<bool>("tlsServer"); // else a server without TLS
    QTest::addColumn<Encryption>("encryption");
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<QString>("text"); // the log's warning, or the reason of the refusal
    QTest::newRow("no TLS, if offered")
        << false << Encryption::Auto << true
        << "TLS not available; the password will be sent unencrypted";
    QTest::newRow("no TLS, required")
        << false << Encryption::Require << false
        << "the server does not support TLS, and this profile requires TLS";
    QTest::newRow("PROT refused, if offered")
        << true << Encryption::Auto << true
        << "The server does not encrypt data connections; files will be sent unencrypted";
    QTest::newRow("PROT refused, required")
        << true << Encryption::Require << false
        << "the server does not encrypt data connections, and this profile requires TLS";
}

// A server without a part of TLS: Auto goes on with a warning, Require stops before it matters
// (no password without TLS on the control connection).
void TestEngineEndToEnd::tlsShortfall() {
    QFETCH(bool, tlsServer);
    QFETCH(Encryption, encryption);
    QFETCH(bool, loggedIn);
    QFETCH(QString, text);
    FtpServerProcess server;
    if (tlsServer) {
        server.UseTls(m_strCertificate);
        // A TLS server that refuses PROT, so only the data connections lack encryption.
        server.AddOptions({"--refuse-prot"});
    }
    QVERIFY(server.Start());
    QVERIFY(WriteFile(server.Root() + "/f.bin", "plain data"));
    SessionSettings settings = SettingsFor(server.Port(), encryption);
    settings.m_strTrustedFingerprint = PemFingerprint(m_strCertificate);
    const std::unique_ptr<IRemoteSession> session = Session(settings);
    const SessionResult connected = session->Connect();
    QCOMPARE(connected.Ok(), loggedIn);
    // In "PROT refused, required" USER was still sent, since the PROT refusal comes after login,
    // while "no TLS, required" stops before USER.
    QCOMPARE(AnyLineHas(server.Commands(), "USER"), loggedIn || tlsServer);
    if (!loggedIn) {
        QCOMPARE(connected.m_strReason, text);
        QVERIFY(!session->IsConnected());
        return;
    }
    // In the Auto rows the warning appears in the log word for word.
    QVERIFY(m_pLog->Lines().contains(text));
    const SessionResult received =
        session->Retrieve("/f.bin", Bytes(Local("f.bin")), false, 0, 10, {});
    QVERIFY2(received.Ok(), qPrintable(received.m_strReason));
    QCOMPARE(ReadFile(Local("f.bin")), QByteArray("plain data"));
}

void TestEngineEndToEnd::startFolder_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("loggedIn");
    QTest::newRow("a folder that exists") << "/start" << true;
    QTest::newRow("a folder that does not") << "/missing" << false;
}

void TestEngineEndToEnd::startFolder() {
    QFETCH(QString, folder);
    QFETCH(bool, loggedIn);
    FtpServerProcess server;
    QVERIFY(server.Start());
    // Made after start; only "start" exists, "missing" never does.
    QVERIFY(QDir(server.Root()).mkdir("start"));
    SessionSettings settings = SettingsFor(server.Port());
    settings.m_strStartDir = Bytes(folder);
    const std::unique_ptr<IRemoteSession> session = Session(settings);
    const SessionResult connected = session->Connect();
    QCOMPARE(connected.Ok(), loggedIn);
    QCOMPARE(session->IsConnected(), loggedIn);
    // CWD to the start folder is the last command in both rows, so a refused CWD ends the login
    // with nothing after it.
    QCOMPARE(server.Commands().last(), "CWD " + folder);
    if (!loggedIn) {
        QCOMPARE(connected.m_kind, SessionResult::Kind::Refused);
        return;
    }
    std::string current;
    // After a good start folder the session reports it as its current folder.
    QVERIFY(session->CurrentFolder(current).Ok());
    QCOMPARE(QString::fromStdString(current), folder);
}

void TestEngineEndToEnd::listing_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("mlsd");
    QTest::newRow("MLSD") << QStringList() << true;
    // The server hides MLSD and MLST, so the session must fall back to LIST.
    QTest::newRow("LIST") << QStringList{"--without", "MLSD", "--without", "MLST"} << false;
}

// A folder's rows with their kinds and sizes, ".." left out; LIST is made in the folder, and
// the session goes back where it was.
void TestEngineEndToEnd::listing() {
    QFETCH(QStringList, options);
    QFETCH(bool, mlsd);
    FtpServerProcess server;
    server.AddOptions(options);
    QVERIFY(server.Start());
    QVERIFY(WriteFile(server.Root() + "/a.bin", QByteArray(10, 'a')));
    QVERIFY(WriteFile(server.Root() + "/with blank.dat", "abc"));
    QVERIFY(QDir(server.Root()).mkpath("sub/inner"));
    QVERIFY(WriteFile(server.Root() + "/sub/b.txt", "12345"));
    const std::unique_ptr<IRemoteSession> session = Session(SettingsFor(server.Port()));
    QVERIFY(session->Connect().Ok());

    std::vector<RemoteRow> rows;
    QVERIFY(session->List("/", rows).Ok());
    // The listing leaves ".." out; names are sorted for the comparison.
    QCOMPARE(Names(rows), QStringList({"a.bin", "sub", "with blank.dat"}));
    QCOMPARE(RowNamed(rows, "a.bin")->m_item.m_nSize, std::uint64_t(10));
    QCOMPARE(RowNamed(rows, "sub")->m_item.m_nKind, KIND_DIRECTORY);
    // An empty path lists the current folder, here "/".
    QVERIFY(session->List("", rows).Ok()); // the folder the session is in
    QCOMPARE(Names(rows), QStringList({"a.bin", "sub", "with blank.dat"}));
    QVERIFY(session->List("/sub", rows).Ok());
    QCOMPARE(Names(rows), QStringList({"b.txt", "inner"}));
    QCOMPARE(RowNamed(rows, "b.txt")->m_item.m_nSize, std::uint64_t(5));
    QCOMPARE(RowNamed(rows, "inner")->m_item.m_nKind, KIND_DIRECTORY);

    const SessionResult missing = session->List("/nothing", rows);
    // A missing folder is Refused, clears the rows and keeps the connection.
    QCOMPARE(missing.m_kind, SessionResult::Kind::Refused);
    QVERIFY(rows.empty());
    QVERIFY(session->IsConnected());

    const QStringList commands = server.Commands();
    if (mlsd) {
        QVERIFY(commands.contains("MLSD /sub"));
        QVERIFY(!commands.contains("LIST"));
    } else {
        // With LIST the session changes into the folder first, so the last CWD /sub comes before
        // the last LIST.
        const qsizetype list = commands.lastIndexOf("LIST");
        const qsizetype there = commands.lastIndexOf("CWD /sub");
        QVERIFY(there >= 0 && there < list);
        // The first CWD after the LIST must go back to "/"; value(0) gives an empty string when
        // none came, which fails the comparison.
        QCOMPARE(commands.mid(list + 1).filter("CWD").value(0), QString("CWD /"));
    }
}

void TestEngineEndToEnd::resumeFromOffset_data() {
    QTest::addColumn<bool>("retrieve");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("store"); // how a send resumes
    // Store is empty for a retrieve, whose command is always RETR.
    QTest::newRow("retrieve") << true << QStringList() << "";
    QTest::newRow("send with REST") << false << QStringList() << "STOR /f.bin";
    QTest::newRow("send where REST is unknown")
        << false << QStringList{"--without", "REST"} << "APPE /f.bin";
}

// The part that is there already stays; the rest comes after it, byte for byte.
void TestEngineEndToEnd::resumeFromOffset() {
    QFETCH(bool, retrieve);
    QFETCH(QStringList, options);
    QFETCH(QString, store);
    FtpServerProcess server;
    server.AddOptions(options);
    QVERIFY(server.Start());
    // 2097157 bytes.
    const QByteArray content = RandomBytes(2 * MIB + 5, 11);
    // The first 700001 bytes are already at the target.
    const qsizetype offset = 700001;
    const QString remote = server.Root() + "/f.bin";
    QVERIFY(WriteFile(retrieve ? remote : Local("f.bin"), content));
    // The source holds the whole content, the target only its first offset bytes.
    QVERIFY(WriteFile(retrieve ? Local("f.bin") : remote, content.left(offset)));
    const std::unique_ptr<IRemoteSession> session = Session(SettingsFor(server.Port()));
    QVERIFY(session->Connect().Ok());
    std::uint64_t first = 0;
    // Keeps only the first count reported.
    const IRemoteSession::Progress progress = [&first](std::uint64_t bytes) {
        if (first == 0)
            first = bytes;
    };
    const SessionResult moved =
        retrieve ? session->Retrieve("/f.bin", Bytes(Local("f.bin")), false, offset, content.size(),
                                     progress)
                 : session->Send(Bytes(Local("f.bin")), "/f.bin", false, offset, progress);
    QVERIFY2(moved.Ok(), qPrintable(moved.m_strReason));
    QCOMPARE(ReadFile(retrieve ? Local("f.bin") : remote), content);
    QVERIFY(first > std::uint64_t(offset)); // counts the file's bytes, the resumed part too
    const QStringList commands = server.Commands();
    // REST with the offset is expected in every row but APPE's.
    if (store != "APPE /f.bin")
        QVERIFY(commands.contains(QString("REST %1").arg(offset)));
    QVERIFY(commands.contains(retrieve ? "RETR /f.bin" : store));
}

void TestEngineEndToEnd::textLineEnds_data() {
    QTest::addColumn<bool>("retrieve");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QByteArray>("target");
    // The server sends LF as CR LF; the local text file has CR LF line ends.
    QTest::newRow("retrieve") << true << QByteArray("a\nb\r\nc\n") << QByteArray("a\r\nb\r\nc\r\n");
    // Sent as it is; the server makes its own line ends of CR LF.
    QTest::newRow("send") << false << QByteArray("x\r\ny\r\nz") << QByteArray("x\ny\nz");
}

void TestEngineEndToEnd::textLineEnds() {
    QFETCH(bool, retrieve);
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, target);
    FtpServerProcess server;
    QVERIFY(server.Start());
    const QString remote = server.Root() + "/t.txt";
    QVERIFY(WriteFile(retrieve ? remote : Local("t.txt"), source));
    const std::unique_ptr<IRemoteSession> session = Session(SettingsFor(server.Port()));
    QVERIFY(session->Connect().Ok());
    const SessionResult moved =
        retrieve ? session->Retrieve("/t.txt", Bytes(Local("t.txt")), true, 0, source.size(), {})
                 : session->Send(Bytes(Local("t.txt")), "/t.txt", true, 0, {});
    QVERIFY2(moved.Ok(), qPrintable(moved.m_strReason));
    // In the retrieve row "b\r\n" stays one CR LF: the 7 source bytes become 9, not 10.
    QCOMPARE(ReadFile(retrieve ? Local("t.txt") : remote), target);
    QVERIFY(server.Commands().contains("TYPE A"));
}

// Folders are made, renamed and removed; a refusal leaves the session as it was.
void TestEngineEndToEnd::folderOperations() {
    FtpServerProcess server;
    QVERIFY(server.Start());
    QVERIFY(WriteFile(server.Root() + "/f.txt", "x"));
    const std::unique_ptr<IRemoteSession> session = Session(SettingsFor(server.Port()));
    QVERIFY(session->Connect().Ok());
    const QDir root(server.Root());
    QVERIFY(session->MakeFolder("/made").Ok());
    QVERIFY(root.exists("made"));
    // Making a folder that exists is Refused.
    QCOMPARE(session->MakeFolder("/made").m_kind, SessionResult::Kind::Refused);
    QVERIFY(session->Rename("/made", "/renamed").Ok());
    QVERIFY(!root.exists("made"));
    QVERIFY(root.exists("renamed"));
    // The second argument tells a folder (true) from a file (false).
    QVERIFY(session->Remove("/renamed", true).Ok());
    QVERIFY(!root.exists("renamed"));
    QVERIFY(session->Remove("/f.txt", false).Ok());
    QVERIFY(!root.exists("f.txt"));
    const SessionResult missing = session->Remove("/f.txt", false);
    QCOMPARE(missing.m_kind, SessionResult::Kind::Refused);
    // The reason starts with the server's reply code 550.
    QVERIFY(missing.m_strReason.startsWith("550"));
    QVERIFY(session->IsConnected());
    // After refusals the session still works.
    QVERIFY(session->MakeFolder("/again").Ok());
}

// A name with a line break never reaches the server: it could carry a command of its own.
void TestEngineEndToEnd::lineBreakRefused() {
    FtpServerProcess server;
    QVERIFY(server.Start());
    QVERIFY(WriteFile(server.Root() + "/keep", "x"));
    const std::unique_ptr<IRemoteSession> session = Session(SettingsFor(server.Port()));
    QVERIFY(session->Connect().Ok());
    // The CR LF would end the MKD line, leaving DELE /keep as a command of its own.
    const SessionResult made = session->MakeFolder("/a\r\nDELE /keep");
    QCOMPARE(made.m_kind, SessionResult::Kind::Refused);
    QVERIFY(session->IsConnected());
    QVERIFY(session->MakeFolder("/b").Ok());
    QVERIFY(QFileInfo::exists(server.Root() + "/keep"));
    // No DELE reached the server, and the file it names is still there.
    QVERIFY(!AnyLineHas(server.Commands(), "DELE"));
}

void TestEngineEndToEnd::fileFacts_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("offered");
    QTest::newRow("SIZE, MDTM and MFMT") << QStringList() << true;
    // Hides SIZE, MDTM and MFMT all three.
    QTest::newRow("none of them") << QStringList{"--without", "SIZE",      "--without",
                                                 "MDTM",      "--without", "MFMT"}
                                  << false;
}

// Size, time and setting the time, where the server offers them; Unsupported, without asking,
// where it does not.
void TestEngineEndToEnd::fileFacts() {
    QFETCH(QStringList, options);
    QFETCH(bool, offered);
    FtpServerProcess server;
    server.AddOptions(options);
    QVERIFY(server.Start());
    const QString file = server.Root() + "/f.bin";
    QVERIFY(WriteFile(file, QByteArray(12345, 'f')));
    // The remote file's modification time is set to 1600000000 seconds.
    QVERIFY(SetModifiedSeconds(file, 1600000000));
    const std::unique_ptr<IRemoteSession> session = Session(SettingsFor(server.Port()));
    QVERIFY(session->Connect().Ok());
    std::uint64_t size = 0;
    std::int64_t seconds = 0;
    const SessionResult sized = session->Size("/f.bin", size);
    const SessionResult timed = session->ModifiedTime("/f.bin", seconds);
    // Asks for 1500000000 seconds, which only a server with MFMT can apply.
    const SessionResult set = session->SetTime("/f.bin", 1500000000);
    if (offered) {
        QVERIFY(sized.Ok() && timed.Ok() && set.Ok());
        QCOMPARE(size, std::uint64_t(12345));
        QCOMPARE(seconds, std::int64_t(1600000000));
        QCOMPARE(ModifiedSeconds(file), std::int64_t(1500000000));
        QCOMPARE(session->Size("/missing", size).m_kind, SessionResult::Kind::Refused);
    } else {
        for (const SessionResult& result : {sized, timed, set})
            QCOMPARE(result.m_kind, SessionResult::Kind::Unsupported);
        // The time stays as set before the session.
        QCOMPARE(ModifiedSeconds(file), std::int64_t(1600000000));
        const QStringList commands = server.Commands();
        QVERIFY(!AnyLineHas(commands, "SIZE") && !AnyLineHas(commands, "MDTM") &&
                !AnyLineHas(commands, "MFMT"));
    }
    QVERIFY(session->IsConnected());
}

// A server that stops answering ends the connection after the time limit.
void TestEngineEndToEnd::silentServer() {
    LoopbackPeer peer;
    // The peer greets, then reads lines and never answers, until the connection closes and
    // ReadLine gives an empty string.
    peer.Run([](int fd) {
        LoopbackPeer::Send(fd, "220 Hello\r\n");
        while (!LoopbackPeer::ReadLine(fd).empty()) {
        }
    });
    SessionSettings settings = SettingsFor(peer.Port());
    // A 1 s limit, which the reason below names as "1 s".
    settings.m_nTimeoutSeconds = 1;
    const std::unique_ptr<IRemoteSession> session = Session(settings);
    const SessionResult connected = session->Connect();
    // Silence ends as Lost, and the session is no longer connected.
    QCOMPARE(connected.m_kind, SessionResult::Kind::Lost);
    QCOMPARE(connected.m_strReason, QString("no data from the server for 1 s"));
    QVERIFY(!session->IsConnected());
}

// A server without EPSV is asked for PASV, once it has said so; the data connection goes to the
// control connection's peer whatever address PASV names.
void TestEngineEndToEnd::pasvAddressNotFollowed() {
    PassivePort port;
    ScriptedServer script;
    // Answers EPSV, PASV and RETR itself and returns false for any other line, true for those
    // three.
    script.answer = [&port](int fd, const std::string& line) {
        const std::string verb = line.substr(0, 4);
        if (verb == "EPSV") {
            LoopbackPeer::Send(fd, "500 Unknown command\r\n");
        } else if (verb == "PASV") {
            port.Open();
            LoopbackPeer::Send(fd, "227 Entering Passive Mode (10,1,2,3," +
                                       std::to_string(port.m_nPort >> 8) + "," +
                                       std::to_string(port.m_nPort & 0xFF) + ")\r\n");
        } else if (verb == "RETR") {
            LoopbackPeer::Send(fd, "150 Here\r\n");
            port.SendOverConnection("the data");
            LoopbackPeer::Send(fd, "226 Done\r\n");
        } else {
            return false;
        }
        return true;
    };
    LoopbackPeer peer;
    peer.Run([&script](int fd) { script.Serve(fd); });
    const std::unique_ptr<IRemoteSession> session = Session(SettingsFor(peer.Port()));
    QVERIFY(session->Connect().Ok());
    // Two retrieves: EPSV is asked once and PASV twice, so the session remembers the refusal.
    for (const char* name : {"one", "two"}) {
        const SessionResult received =
            session->Retrieve(name, Bytes(Local(name)), false, 0, std::nullopt, {});
        QVERIFY2(received.Ok(), qPrintable(received.m_strReason));
        QCOMPARE(ReadFile(Local(name)), QByteArray("the data"));
    }
    session->Close();
    // Join after Close, so script.received holds every command before it is counted.
    peer.Join();
    QVERIFY(m_pLog->Lines().contains(
        "The server named 10.1.2.3 for its data port; connecting to 127.0.0.1 instead"));
    const auto count = [&script](const std::string& command) {
        return std::count(script.received.begin(), script.received.end(), command);
    };
    QCOMPARE(count("EPSV"), 1);
    QCOMPARE(count("PASV"), 2);
}

// The active data port takes a connection from the server's address only; any other is closed
// and logged, and the port goes on waiting.
void TestEngineEndToEnd::activePortTakesOnlyTheServer() {
    ScriptedServer script;
    // Called for a retrieve with the control socket and the address of the session's active data
    // port.
    script.retrieve = [](int control, const sockaddr_in& port, const std::string&) {
        LoopbackPeer::Send(control, "150 Here\r\n");
        const int stranger = ScriptedServer::ConnectTo(port, "127.0.0.2");
        LoopbackPeer::ReadToEnd(stranger); // until Pelko has closed it
        ::close(stranger);
        // Only after that connection is closed does the real data come, from the server's own
        // address.
        const int data = ScriptedServer::ConnectTo(port);
        LoopbackPeer::Send(data, "the data");
        ::close(data);
        LoopbackPeer::Send(control, "226 Done\r\n");
    };
    LoopbackPeer peer;
    peer.Run([&script](int fd) { script.Serve(fd); });
    const std::unique_ptr<IRemoteSession> session =
        Session(SettingsFor(peer.Port(), Encryption::Plain, false));
    QVERIFY(session->Connect().Ok());
    const SessionResult received =
        session->Retrieve("f", Bytes(Local("f")), false, 0, std::nullopt, {});
    QVERIFY2(received.Ok(), qPrintable(received.m_strReason));
    QCOMPARE(ReadFile(Local("f")), QByteArray("the data"));
    QVERIFY(m_pLog->Lines().contains("Refused a data connection from 127.0.0.2"));
    session->Close();
}

void TestEngineEndToEnd::cancelDuringTransfer_data() {
    QTest::addColumn<bool>("retrieve");
    QTest::addColumn<QStringList>("options");
    // The limit slows the transfer, so there is time to cancel in its middle.
    QTest::newRow("retrieve") << true << QStringList{"--send-limit", "200000"};
    QTest::newRow("send") << false << QStringList{"--receive-limit", "200000"};
}

// Cancel from another thread ends a long transfer as Cancelled: its data connection cut, ABOR
// sent, and the session either in step for the next command or closed. A file that a retrieve
// would replace stays as it was.
void TestEngineEndToEnd::cancelDuringTransfer() {
    QFETCH(bool, retrieve);
    QFETCH(QStringList, options);
    FtpServerProcess server;
    server.AddOptions(options);
    QVERIFY(server.Start());
    // 20971520 bytes.
    const QByteArray content = RandomBytes(20 * MIB, 3);
    QVERIFY(WriteFile(retrieve ? server.Root() + "/big.bin" : Local("big.bin"), content));
    // An existing local file that the retrieve row names as its target.
    QVERIFY(WriteFile(Local("old.bin"), "the old file"));
    const std::unique_ptr<IRemoteSession> session = Session(SettingsFor(server.Port()));
    QVERIFY(session->Connect().Ok());
    SessionResult moved;
    {
        // The canceller lives only around the transfer: its destructor joins its thread before the
        // result is read.
        CancelWhenMoving canceller(*session);
        moved = retrieve ? session->Retrieve("/big.bin", Bytes(Local("old.bin")), false, 0,
                                             content.size(), canceller.Progress())
                         : session->Send(Bytes(Local("big.bin")), "/big.bin", false, 0,
                                         canceller.Progress());
    }
    QCOMPARE(moved.m_kind, SessionResult::Kind::Cancelled);
    QVERIFY(server.Commands().contains("ABOR"));
    QCOMPARE(ReadFile(Local("old.bin")), QByteArray("the old file"));
    // Later calls end at once until the cancel is cleared.
    std::uint64_t size = 0;
    // Size is Cancelled without asking the server while the cancel stands.
    QCOMPARE(session->Size("/big.bin", size).m_kind, SessionResult::Kind::Cancelled);
    session->ClearCancel();
    // Cancel may have closed the session; it is connected again before going on.
    if (!session->IsConnected()) {
        const SessionResult again = session->Connect();
        QVERIFY2(again.Ok(), qPrintable(again.m_strReason));
    }
    std::vector<RemoteRow> rows;
    QVERIFY(session->List("/", rows).Ok());
    // big.bin is listed in both rows: the retrieve's source and the send's target.
    QVERIFY(RowNamed(rows, "big.bin"));
}

void TestEngineEndToEnd::workerMovesFiles_data() {
    QTest::addColumn<bool>("retrieve");
    QTest::addColumn<bool>("keepTime");
    // A source time of 0 lets the worker find the time out itself.
    QTest::addColumn<qint64>("sourceTime"); // 0: the worker learns it
    QTest::newRow("retrieve, the server's time asked") << true << true << qint64(0);
    QTest::newRow("retrieve, the time given") << true << true << qint64(1400000000);
    QTest::newRow("send, the local time kept") << false << true << qint64(0);
    QTest::newRow("retrieve, time not kept") << true << false << qint64(0);
}

// A worker connects at its first task, moves the file, tells its progress and keeps the
// source's time where asked to.
void TestEngineEndToEnd::workerMovesFiles() {
    QFETCH(bool, retrieve);
    QFETCH(bool, keepTime);
    QFETCH(qint64, sourceTime);
    FtpServerProcess server;
    QVERIFY(server.Start());
    const QByteArray content = RandomBytes(5 * MIB + 3, 5);
    const QString source = retrieve ? server.Root() + "/w.bin" : Local("w.bin");
    const QString target = retrieve ? Local("w.bin") : server.Root() + "/w.bin";
    QVERIFY(WriteFile(source, content));
    // The source's time is set to 1300000000 seconds, the time the worker keeps unless it is given
    // one.
    QVERIFY(SetModifiedSeconds(source, 1300000000));
    ReportTaker receiver;
    const std::unique_ptr<CTransferWorker> worker = Worker(SettingsFor(server.Port()), receiver);
    // The number given to the constructor in Worker.
    QCOMPARE(worker->Number(), 1);
    TransferTask task;
    task.m_nId = 41;
    task.m_bRetrieve = retrieve;
    task.m_strLocal = Bytes(Local("w.bin"));
    task.m_strRemote = "/w.bin";
    // The size is known, so progress can be checked against it.
    task.m_nSize = content.size();
    task.m_bSizeKnown = true;
    task.m_nSourceTime = sourceTime;
    task.m_bKeepTime = keepTime;
    const Report* end = RunToEnd(*worker, receiver, task);
    QVERIFY(end);
    QVERIFY2(end->m_outcome == WorkerReport::Outcome::Done, qPrintable(end->m_strText));
    QVERIFY(!worker->IsBusy());
    QCOMPARE(ReadFile(target), content);
    QVERIFY(receiver.Find(WorkerReport::Kind::Connected));
    const std::vector<std::uint64_t> progress = receiver.Progress(41);
    QVERIFY(!progress.empty());
    QVERIFY(std::is_sorted(progress.begin(), progress.end()));
    QCOMPARE(progress.back(), std::uint64_t(content.size()));
    // Not kept gives -1; a given time wins over the source's. For "retrieve, the time given" it is
    // 1400000000, not the 1300000000 the file has.
    const std::int64_t expected = !keepTime ? -1 : sourceTime != 0 ? sourceTime : 1300000000;
    if (expected > 0)
        QCOMPARE(ModifiedSeconds(target), expected);
    else
        QVERIFY(ModifiedSeconds(target) != 1300000000);
    const QStringList lines = receiver.Lines();
    QVERIFY(lines.contains("PASS *****"));
    QVERIFY(!AnyLineHas(lines, "secret"));
    // The transfer's lines, its final reply's too, come before the report of its end.
    const QStringList before = receiver.LinesBefore(end);
    // The log lines before the end report include the transfer command and, after it, the 226
    // reply.
    QVERIFY(before.contains(retrieve ? "RETR /w.bin" : "STOR /w.bin"));
    QVERIFY(
        AnyLineHas(before.mid(before.indexOf(retrieve ? "RETR /w.bin" : "STOR /w.bin")), "226"));
}

void TestEngineEndToEnd::reportPostKeepsEveryLineInOrder_data() {
    QTest::addColumn<QString>("then");
    QTest::newRow("a report follows") << "report";
    QTest::newRow("nothing follows") << "nothing";
    QTest::newRow("the connection ends") << "end";
}

// A worker's log lines reach the window in batches, all of them, in order, ahead of the report
// that follows them, and without one they come all the same.
void TestEngineEndToEnd::reportPostKeepsEveryLineInOrder() {
    QFETCH(QString, then);
    ReportTaker receiver;
    // A post to receiver under worker number 2.
    auto post = std::make_unique<CReportPost>(&receiver, 2);
    const QStringList lines{"RETR /a", "150 Opening", "226 Done"};
    for (const QString& line : lines)
        post->AddLine(line);
    if (then == "report")
        post->Post(new WorkerReport(WorkerReport::Kind::Finished, 2, 9));
    if (then == "end")
        post.reset();
    // QTRY_COMPARE runs the event loop until all three lines have arrived in order, or times out.
    QTRY_COMPARE(receiver.Lines(), lines);
    for (const Report& report : receiver.m_reports)
        QCOMPARE(report.m_nWorker, 2);
    if (then == "report") {
        QTRY_VERIFY(receiver.Find(WorkerReport::Kind::Finished, 9));
        // The Finished report comes after every Log report.
        QCOMPARE(receiver.m_reports.back().m_kind, WorkerReport::Kind::Finished);
    }
}

void TestEngineEndToEnd::workerUnavailable_data() {
    QTest::addColumn<QString>("why");
    QTest::newRow("too many connections (421)") << "421";
    QTest::newRow("login refused (530)") << "530";
    QTest::newRow("connection refused") << "refused";
}

// A server that takes no connection for a worker ends it with Unavailable for its task, which
// never started, so that the queue goes on with fewer connections.
void TestEngineEndToEnd::workerUnavailable() {
    QFETCH(QString, why);
    FtpServerProcess server;
    if (why == "421")
        server.AddOptions({"--max-cons-per-ip", "1"});
    QVERIFY(server.Start());
    QVERIFY(WriteFile(server.Root() + "/u.bin", "unused"));
    // The browsing connection holds the only one the server allows.
    const std::unique_ptr<IRemoteSession> browsing = Session(SettingsFor(server.Port()));
    QVERIFY(browsing->Connect().Ok());
    SessionSettings settings = SettingsFor(server.Port());
    if (why == "530")
        settings.m_strPass = "not the password";
    if (why == "refused")
        settings.m_nPort = ClosedLoopbackPort();
    ReportTaker receiver;
    const std::unique_ptr<CTransferWorker> worker = Worker(settings, receiver);
    TransferTask task;
    task.m_nId = 7;
    task.m_strLocal = Bytes(Local("u.bin"));
    task.m_strRemote = "/u.bin";
    const Report* end = RunToEnd(*worker, receiver, task);
    QVERIFY(end);
    QCOMPARE(end->m_kind, WorkerReport::Kind::Unavailable);
    QVERIFY(!receiver.Find(WorkerReport::Kind::Finished));
    QVERIFY(!receiver.Find(WorkerReport::Kind::Connected));
    // No local file is made for a task that never started.
    QVERIFY(!QFileInfo::exists(Local("u.bin")));
    QVERIFY(!worker->IsBusy());
    task.m_nId = 8;
    // After Unavailable the worker takes no further task.
    QVERIFY(!worker->Run(task));
    if (why != "refused")
        QVERIFY2(end->m_strText.startsWith(why), qPrintable(end->m_strText));
}

void TestEngineEndToEnd::workerResumesAfterReset_data() {
    QTest::addColumn<bool>("retrieve");
    QTest::addColumn<bool>("text");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("binary retrieve")
        << true << false << QStringList{"--abort-downloads-after", "1048576", "--abort-once"};
    QTest::newRow("binary send") << false << false
                                 << QStringList{"--abort-uploads-after", "1048576", "--abort-once"};
    QTest::newRow("text retrieve")
        << true << true << QStringList{"--abort-downloads-after", "65536", "--abort-once"};
}

// A data connection reset in the middle of a file: the worker goes on from what the target
// holds (a text file from its start), and the file arrives whole.
void TestEngineEndToEnd::workerResumesAfterReset() {
    QFETCH(bool, retrieve);
    QFETCH(bool, text);
    QFETCH(QStringList, options);
    FtpServerProcess server;
    server.AddOptions(options);
    QVERIFY(server.Start());
    QByteArray content = RandomBytes(4 * MIB + 1, 9);
    // "a line of text\n" is 15 bytes, so 600000 in all, cut once after 65536.
    if (text)
        content = QByteArray("a line of text\n").repeated(40000);
    const QString source = retrieve ? server.Root() + "/r.bin" : Local("r.bin");
    const QString target = retrieve ? Local("r.bin") : server.Root() + "/r.bin";
    QVERIFY(WriteFile(source, content));
    ReportTaker receiver;
    const std::unique_ptr<CTransferWorker> worker = Worker(SettingsFor(server.Port()), receiver);
    TransferTask task;
    task.m_nId = 3;
    task.m_bRetrieve = retrieve;
    task.m_bText = text;
    task.m_strLocal = Bytes(Local("r.bin"));
    task.m_strRemote = "/r.bin";
    task.m_nSize = content.size();
    task.m_bSizeKnown = true;
    task.m_bKeepTime = false;
    const Report* end = RunToEnd(*worker, receiver, task);
    QVERIFY(end);
    QVERIFY2(end->m_outcome == WorkerReport::Outcome::Done, qPrintable(end->m_strText));
    // A text target gets CR LF for each LF.
    QCOMPARE(ReadFile(target), text ? QByteArray(content).replace("\n", "\r\n") : content);
    // Before the retry the log says the worker waits 1 s.
    QVERIFY(AnyLineHas(receiver.Lines(), "trying again in 1 s"));
    const QStringList commands = server.Commands();
    // The command twice: the cut try and the retry.
    QCOMPARE(commands.count(retrieve ? "RETR /r.bin" : "STOR /r.bin"), 2);
    const QStringList rests = commands.filter("REST ");
    if (text) {
        // A text file starts over from its beginning, so no REST is sent.
        QVERIFY(rests.isEmpty());
    } else {
        QCOMPARE(rests.size(), 1);
        // "REST " is 5 characters; what follows is the offset, which must be past 0.
        QVERIFY(rests.first().mid(5).toLongLong() > 0);
    }
}

// A file whose connection drops every time fails after three retries, with the reason.
void TestEngineEndToEnd::workerGivesUp() {
    FtpServerProcess server;
    // Without --abort-once, every download is cut after 65536 bytes.
    server.AddOptions({"--abort-downloads-after", "65536"});
    QVERIFY(server.Start());
    const QByteArray content = RandomBytes(MIB, 4);
    QVERIFY(WriteFile(server.Root() + "/g.bin", content));
    ReportTaker receiver;
    const std::unique_ptr<CTransferWorker> worker = Worker(SettingsFor(server.Port()), receiver);
    TransferTask task;
    task.m_nId = 5;
    task.m_strLocal = Bytes(Local("g.bin"));
    task.m_strRemote = "/g.bin";
    task.m_nSize = content.size();
    task.m_bKeepTime = false;
    const Report* end = RunToEnd(*worker, receiver, task);
    QVERIFY(end);
    QCOMPARE(end->m_outcome, WorkerReport::Outcome::Failed);
    QVERIFY(!end->m_strText.isEmpty());
    // The first try and three retries.
    QCOMPARE(server.Commands().count("RETR /g.bin"), 1 + 3);
    const QStringList lines = receiver.Lines();
    // A wait of 4 s is logged but none of 8 s, so no wait follows the last retry.
    QVERIFY(AnyLineHas(lines, "trying again in 4 s"));
    QVERIFY(!AnyLineHas(lines, "trying again in 8 s"));
    // The worker goes on with the next task.
    QVERIFY(!worker->IsBusy());
}

// Cancel ends a worker's task at once as Cancelled; the worker then moves the next one.
void TestEngineEndToEnd::workerCancel() {
    FtpServerProcess server;
    server.AddOptions({"--send-limit", "100000"});
    QVERIFY(server.Start());
    QVERIFY(WriteFile(server.Root() + "/slow.bin", RandomBytes(20 * MIB, 6)));
    QVERIFY(WriteFile(server.Root() + "/small.bin", "small"));
    ReportTaker receiver;
    const std::unique_ptr<CTransferWorker> worker = Worker(SettingsFor(server.Port()), receiver);
    // Runs as the receiver takes each report during the wait, and cancels the task at its first
    // Progress with bytes.
    receiver.m_onReport = [&worker](const Report& report) {
        if (report.m_kind == WorkerReport::Kind::Progress && report.m_nBytes > 0)
            worker->Cancel(report.m_nTask);
    };
    TransferTask task;
    task.m_nId = 11;
    task.m_strLocal = Bytes(Local("slow.bin"));
    task.m_strRemote = "/slow.bin";
    task.m_bKeepTime = false;
    const Report* end = RunToEnd(*worker, receiver, task);
    QVERIFY(end);
    QCOMPARE(end->m_outcome, WorkerReport::Outcome::Cancelled);
    // Cleared, so the second task is not cancelled too.
    receiver.m_onReport = {};
    task.m_nId = 12;
    task.m_strLocal = Bytes(Local("small.bin"));
    task.m_strRemote = "/small.bin";
    end = RunToEnd(*worker, receiver, task);
    QVERIFY(end);
    QVERIFY2(end->m_outcome == WorkerReport::Outcome::Done, qPrintable(end->m_strText));
    QCOMPARE(ReadFile(Local("small.bin")), QByteArray("small"));
}

// A worker whose server has gone silent in the middle of a task still ends when it is
// destroyed, and closes its connection.
void TestEngineEndToEnd::workerEndsWithSilentServer() {
    // Atomic because the peer's thread writes both flags while the test thread reads them.
    std::atomic<bool> silent = false;
    std::atomic<bool> closed = false;
    LoopbackPeer peer;
    peer.Run([&silent, &closed](int fd) {
        LoopbackPeer::Send(fd, "220 Hello\r\n");
        for (std::string line = LoopbackPeer::ReadLine(fd); !line.empty();
             line = LoopbackPeer::ReadLine(fd)) {
            if (silent || line.starts_with("EPSV"))
                silent = true;
            else if (line.starts_with("USER"))
                LoopbackPeer::Send(fd, "331 Password\r\n");
            else
                LoopbackPeer::Send(fd, "200 OK\r\n");
        }
        closed = true;
    });
    SessionSettings settings = SettingsFor(peer.Port());
    settings.m_nTimeoutSeconds = 0; // only the worker's end can end the wait
    ReportTaker receiver;
    auto worker = Worker(settings, receiver);
    TransferTask task;
    task.m_nId = 1;
    task.m_strLocal = Bytes(Local("never.bin"));
    task.m_strRemote = "/never.bin";
    QVERIFY(worker->Run(task));
    QTRY_VERIFY(silent);
    // Destroying the worker must end its session's endless wait for the EPSV reply.
    worker.reset();
    // The peer's loop ends once ReadLine gives an empty string, that is, once the worker's
    // connection is closed.
    QTRY_VERIFY(closed);
    // The task's Finished report arrives even though the worker is gone, and it says Cancelled.
    QTRY_VERIFY(receiver.Find(WorkerReport::Kind::Finished, 1));
    QCOMPARE(receiver.Find(WorkerReport::Kind::Finished, 1)->m_outcome,
             WorkerReport::Outcome::Cancelled);
}

// A main without GUI, whose event loop still delivers the posted worker reports.
QTEST_GUILESS_MAIN(TestEngineEndToEnd)
#include "tst_engine_e2e.moc"
