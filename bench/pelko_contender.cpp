#include "pelko_contender.h"

#include "bench_timing.h"
#include "connect_answer.h"
#include "dialog_driver.h"
#include "event_loop.h"
#include "list_rows.h"

#include "app/main_frame.h"
#include "filelist/file_list_view.h"
#include "platform/certificate_dialog.h"
#include "platform/message_box.h"
#include "platform/replaceable_dialog.h"
#include "queue/exists_dialog.h"
#include "queue/queue_settings.h"
#include "session/log_view.h"
#include "session/main_view.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

const char* const FAILURE_PREFIX = "Transfer of ";
constexpr int LOGIN_TIMEOUT_MS = 30000;

// One Pelko window logged in to the site, with localFolder on the left and remoteFolder on the
// right; it closes its session and goes away with the object.
class PelkoSession {
public:
    PelkoSession(const FtpSite& site, const std::string& localFolder,
                 const std::string& remoteFolder, DataMode mode)
        : m_driver(Confirm(
              {QStringLiteral("Bench"),
               QStringLiteral("%1:%2")
                   .arg(QString::fromStdString(site.m_strHost))
                   .arg(site.m_nPort),
               QString::fromStdString(site.m_strUser), QString::fromStdString(site.m_strPassword),
               QString::fromStdString(remoteFolder), QString::fromStdString(localFolder),
               mode == DataMode::Passive, site.m_bTls ? Encryption::Require : Encryption::Plain})) {
        SetMessageBoxHandler(
            [this](const QString& text, const QString&) { m_strMessage = text.toStdString(); });
        // The bench's server has a self-signed certificate, which the user trusts when asked.
        SetCertificateDialogHandler([](const QString&, const CertificateInfo&) { return true; });
        // A copy left by an earlier round (a send cut by Close) is replaced, as the user says.
        DialogReplacement<ExistsDialogReplacement>() = [](const ExistsQuestion&) {
            return ExistsAnswer{ExistsAction::Overwrite, false};
        };
        // This table times one file inside the button's action, on the browsing connection;
        // bench_queue times the queue.
        SetTransfersOnBrowsingConnection(true);
        m_frame = std::make_unique<CMainFrame>();
    }

    ~PelkoSession() {
        if (View()->m_pConnect->text() == QStringLiteral("Close"))
            View()->OnConnect();
        m_frame.reset();
        SetCertificateDialogHandler({});
        DialogReplacement<ExistsDialogReplacement>() = {};
        SetMessageBoxHandler({});
    }

    CMainView* View() const { return m_frame->View(); }

    // Waits until the login and its listing are done; what went wrong otherwise.
    Failure AwaitLogin() {
        CMainView* view = View();
        if (!WaitFor([view] { return view->m_pRetrieve->isEnabled(); }, LOGIN_TIMEOUT_MS))
            return "Pelko did not log in: " + Status();
        return std::nullopt;
    }

    // The status texts and a message box's text, for a failure report.
    std::string Status() const {
        std::string text = View()->m_strStatus.toStdString();
        if (!m_strMessage.empty())
            text += " (message: " + m_strMessage + ")";
        return text;
    }

    // Pelko logs every transfer that fails; a send ends with a listing, so its status text
    // is the listing's.
    Failure ExpectNoFailureLogged() const {
        for (const QString& line : View()->m_pLog->Lines()) {
            if (line.startsWith(QLatin1String(FAILURE_PREFIX)))
                return "Pelko logged \"" + line.toStdString() + "\"";
        }
        return std::nullopt;
    }

private:
    ConnectDialogDriver m_driver;
    std::unique_ptr<CMainFrame> m_frame;
    std::string m_strMessage;
};

// Logged in, in binary mode, with remoteName the only row selected.
Failure ReadyToRetrieve(PelkoSession& session, const std::string& remoteName) {
    if (auto failure = session.AwaitLogin())
        return failure;
    session.View()->OnBinary();
    SelectRemote(session.View(), {QByteArray::fromStdString(remoteName)});
    if (session.View()->m_pRemoteList->SelectedRows().isEmpty())
        return "Pelko does not list " + remoteName;
    return std::nullopt;
}

void Report(PelkoResponsiveness* responsiveness, const EventLoopGaps& gaps) {
    if (responsiveness)
        responsiveness->m_nLongestGapMs =
            std::max(responsiveness->m_nLongestGapMs, gaps.LongestMs());
}

// Pelko sends a file of the folder it shows under its own name: a hard link in outbox gives
// localPath the name the bench wants on the server without copying it. send presses Send.
Failure SendWithPelko(const FtpSite& site, const std::string& outbox, const std::string& localPath,
                      const std::string& remoteName, DataMode mode,
                      const std::function<void(CMainView*)>& send) {
    QDir().mkpath(QString::fromStdString(outbox));
    const std::string staged = outbox + "/" + remoteName;
    QFile::remove(QString::fromStdString(staged));
    if (::link(localPath.c_str(), staged.c_str()) != 0)
        return "cannot link " + localPath + " into " + outbox;
    PelkoSession session(site, outbox, "/", mode);
    Failure failure = session.AwaitLogin();
    CMainView* view = session.View();
    if (!failure) {
        SelectLocal(view, {QByteArray::fromStdString(remoteName)});
        if (view->m_pLocalList->SelectedRows().isEmpty())
            failure = "Pelko does not show " + staged;
    }
    if (!failure) {
        view->OnBinary();
        send(view);
        failure = session.ExpectNoFailureLogged();
    }
    QFile::remove(QString::fromStdString(staged));
    return failure;
}

// Posts a click on Close once progress() has reached afterBytes, the way a user's click
// arrives: behind whatever the event loop has queued; then runs the transfer and measures the
// time from the click's posting to its end.
Failure TimeCloseDuring(CMainView* view, const std::function<std::uint64_t()>& progress,
                        const std::function<void()>& transfer, std::uint64_t afterBytes,
                        double& closeSeconds) {
    QElapsedTimer sinceClose;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (progress() < afterBytes)
            return;
        poll.stop();
        sinceClose.start();
        QMetaObject::invokeMethod(view->m_pConnect, &QPushButton::click, Qt::QueuedConnection);
    });
    poll.start(1);
    transfer();
    if (!sinceClose.isValid())
        return std::string("the transfer ended before Close was pressed");
    closeSeconds = double(sinceClose.nsecsElapsed()) / 1e9;
    return std::nullopt;
}

// The resident memory of this process, in bytes.
std::uint64_t ResidentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toULongLong() * std::uint64_t(::sysconf(_SC_PAGESIZE)) : 0;
}

} // namespace

Contender PelkoContender(const FtpSite& site, const std::string& scratchFolder,
                         PelkoResponsiveness* responsiveness) {
    Contender contender;
    contender.m_strName = ContenderName("Pelko", site);
    auto phase = std::make_shared<TransferPhase>();
    contender.m_pPhase = phase;
    // Pelko retrieves under the server's name into the folder it shows; the copy then moves to
    // where the bench looks for it, on the same file system.
    const std::string inbox = scratchFolder + "/pelko-inbox";
    QDir().mkpath(QString::fromStdString(inbox));
    contender.m_retrieve = [site, inbox, responsiveness, phase](const std::string& remoteName,
                                                                const std::string& localPath,
                                                                DataMode mode) -> Failure {
        PelkoSession session(site, inbox, "/", mode);
        if (auto failure = ReadyToRetrieve(session, remoteName))
            return failure;
        CMainView* view = session.View();
        EventLoopGaps gaps;
        phase->m_dSeconds = Seconds([view] { view->OnRetrieve(); });
        Report(responsiveness, gaps);
        if (auto failure = session.ExpectNoFailureLogged())
            return failure;
        if (!QFile::rename(QString::fromStdString(inbox + "/" + remoteName),
                           QString::fromStdString(localPath)))
            return std::string("Pelko's copy cannot be moved");
        return std::nullopt;
    };
    const std::string outbox = scratchFolder + "/pelko-outbox";
    contender.m_send = [site, outbox, responsiveness, phase](const std::string& localPath,
                                                             const std::string& remoteName,
                                                             DataMode mode) -> Failure {
        return SendWithPelko(site, outbox, localPath, remoteName, mode,
                             [responsiveness, phase](CMainView* view) {
                                 EventLoopGaps gaps;
                                 phase->m_dSeconds = Seconds([view] { view->OnSend(); });
                                 Report(responsiveness, gaps);
                             });
    };
    contender.m_list = [site, inbox](const std::string& remoteFolder, DataMode mode,
                                     std::size_t& entries) -> Failure {
        PelkoSession session(site, inbox, "/" + remoteFolder, mode);
        if (auto failure = session.AwaitLogin())
            return failure;
        const CRemoteListModel* rows = session.View()->m_pRemoteItems;
        entries = 0;
        for (int row = 0; row < rows->rowCount(); ++row)
            entries += rows->At(row).m_strName != ".." ? 1 : 0;
        return std::nullopt;
    };
    return contender;
}

Failure TimeCloseDuringRetrieve(const FtpSite& site, const std::string& scratchFolder,
                                const std::string& remoteName, std::uint64_t afterBytes,
                                double& closeSeconds) {
    const std::string inbox = scratchFolder + "/pelko-close";
    QDir().mkpath(QString::fromStdString(inbox));
    PelkoSession session(site, inbox, "/", DataMode::Active);
    if (auto failure = ReadyToRetrieve(session, remoteName))
        return failure;
    CMainView* view = session.View();
    Failure failure = TimeCloseDuring(
        view, [view] { return view->m_nBytesReceived; }, [view] { view->OnRetrieve(); }, afterBytes,
        closeSeconds);
    QDir(QString::fromStdString(inbox)).removeRecursively();
    return failure;
}

Failure TimeCloseDuringSend(const FtpSite& site, const std::string& scratchFolder,
                            const std::string& localPath, const std::string& remoteName,
                            std::uint64_t afterBytes, double& closeSeconds) {
    Failure closeFailure;
    bool pressed = false;
    const Failure failure =
        SendWithPelko(site, scratchFolder + "/pelko-close-send", localPath, remoteName,
                      DataMode::Active, [&](CMainView* view) {
                          closeFailure = TimeCloseDuring(
                              view, [view] { return view->m_nBytesSent; },
                              [view] { view->OnSend(); }, afterBytes, closeSeconds);
                          pressed = true;
                      });
    // Close fails the transfer on purpose: once it was pressed, only the time counts.
    return pressed ? closeFailure : failure;
}

Failure MeasureSendMemory(const FtpSite& site, const std::string& scratchFolder,
                          const std::string& localPath, const std::string& remoteName,
                          std::uint64_t& before, std::uint64_t& peak) {
    return SendWithPelko(site, scratchFolder + "/pelko-memory", localPath, remoteName,
                         DataMode::Passive, [&](CMainView* view) {
                             before = peak = ResidentBytes();
                             QTimer sample;
                             QObject::connect(&sample, &QTimer::timeout,
                                              [&] { peak = std::max(peak, ResidentBytes()); });
                             sample.start(10);
                             view->OnSend();
                             peak = std::max(peak, ResidentBytes());
                         });
}
