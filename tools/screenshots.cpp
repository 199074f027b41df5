// Drives Pelko's window through the demo's servers as a user would and saves what it shows as
// PNG files: the Connect dialog, the certificate question, a listing on both sides and a retrieve
// moving in the transfer queue. scripts/screenshots runs it with the demo's settings folder.
//
//   pelko_screenshots OUTPUT_DIR SLOW_PROFILE
//
// SLOW_PROFILE names a profile of the settings for a server that sends slowly, so that a retrieve
// is still moving when it is grabbed.

#include "dialog_driver.h"
#include "list_rows.h"
#include "open_dialog.h"

#include "app/main_frame.h"
#include "profiles/connect_dialog.h"
#include "profiles/profile_store.h"
#include "queue/queue_pane.h"
#include "queue/transfer_queue.h"
#include "session/main_view.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <cstdio>

namespace {

// The window is the same size on every run, so that the pictures are too.
constexpr QSize WINDOW_SIZE(1200, 760);
// A login, a listing or a slow transfer's first quarter all come well within this.
constexpr int TIMEOUT_MS = 60000;
const QString TRUST_TEXT = QStringLiteral("Trust this certificate for this server");

bool Save(QWidget* widget, const QString& path) {
    if (!widget->grab().save(path, "PNG")) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        return false;
    }
    std::printf("wrote %s\n", qPrintable(path));
    return true;
}

// Answers the dialogs that open: the Connect dialog with the next profile of a list (the first
// one grabbed as it opened), the certificate question by trusting (grabbed first). Any other
// dialog is a surprise: it is noted and cancelled.
class DialogAnswerer {
public:
    DialogAnswerer(QString outputDir, QStringList profiles)
        : m_strOutputDir(std::move(outputDir)), m_profiles(std::move(profiles)) {}

    bool Failed() const { return m_bFailed; }
    int Trusted() const { return m_nTrusted; }

private:
    void Answer(QDialog* dialog) {
        if (auto* connect = dynamic_cast<CConnectDlg*>(dialog))
            AnswerConnect(connect);
        else if (QPushButton* trust = Button(dialog, TRUST_TEXT))
            AnswerCertificate(dialog, trust);
        else
            Refuse(dialog);
    }

    void AnswerConnect(CConnectDlg* dialog) {
        if (m_nConnects >= m_profiles.size())
            return Refuse(dialog);
        const int index = dialog->m_pProfile->findText(m_profiles[m_nConnects]);
        if (index < 0)
            return Refuse(dialog);
        dialog->m_pProfile->setCurrentIndex(index);
        emit dialog->m_pProfile->activated(index);
        if (m_nConnects++ == 0 && !Save(dialog, m_strOutputDir + "/connect.png"))
            m_bFailed = true;
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("1")), Qt::LeftButton);
    }

    void AnswerCertificate(QDialog* dialog, QPushButton* trust) {
        if (!Save(dialog, m_strOutputDir + "/certificate.png"))
            m_bFailed = true;
        ++m_nTrusted;
        QTest::mouseClick(trust, Qt::LeftButton);
    }

    void Refuse(QDialog* dialog) {
        const auto* box = qobject_cast<QMessageBox*>(dialog);
        std::fprintf(stderr, "unexpected dialog: %s\n",
                     qPrintable(box ? box->text() : dialog->windowTitle()));
        m_bFailed = true;
        dialog->reject();
    }

    QString m_strOutputDir;
    QStringList m_profiles;
    int m_nConnects = 0;
    int m_nTrusted = 0;
    bool m_bFailed = false;
    DialogDriver<QDialog> m_driver{[this](QDialog* dialog) { Answer(dialog); }};
};

bool Await(const char* what, const std::function<bool()>& condition) {
    if (QTest::qWaitFor(condition, TIMEOUT_MS))
        return true;
    std::fprintf(stderr, "timed out waiting until %s\n", what);
    return false;
}

// Logged in to the server at host and both lists filled, with the window free again.
bool AwaitListed(CMainView* view, const QString& host) {
    return Await("both lists are filled", [view, host] {
        return view->m_strHost == host && !view->IsBusy() && view->m_pRetrieve->isEnabled() &&
               view->m_pRemoteItems->rowCount() > 1 && view->m_pLocalItems->rowCount() > 1;
    });
}

// Starts retrieving the remote file of this name and waits until a quarter of it is there, so
// that the queue's progress shows; its id, 0 if that did not come.
std::uint64_t AwaitRetrieveUnderWay(CMainView* view, const QByteArray& name) {
    const CTransferQueue* queue = view->m_pQueue;
    const int before = queue->rowCount();
    RetrieveRows(view, {name});
    if (queue->rowCount() != before + 1) {
        std::fprintf(stderr, "the retrieve of %s was not queued\n", name.constData());
        return 0;
    }
    const std::uint64_t id = queue->index(before, 0).data(CTransferQueue::ID_ROLE).toULongLong();
    const bool underWay = Await("a quarter of the file has come", [queue, id] {
        const QueueItem* item = queue->Find(id);
        return item && item->m_state == QueueState::Moving && item->m_nMoved * 4 >= item->m_nSize;
    });
    return underWay ? id : 0;
}

QString ProfileHost(const QString& profile) {
    return LoadProfile(profile, QString()).m_strHost;
}

// The whole walk; false, with a message, at the first step that does not come.
bool TakePictures(CMainFrame& frame, DialogAnswerer& answerer, const QString& outputDir,
                  const QString& slowProfile) {
    CMainView* view = frame.View();
    // The demo's settings make the first profile the current one.
    if (!AwaitListed(view, ProfileHost(QStringLiteral("Demo"))))
        return false;
    if (answerer.Trusted() != 1) {
        std::fprintf(stderr, "the certificate question did not come\n");
        return false;
    }
    if (!Save(&frame, outputDir + "/browsing.png"))
        return false;
    view->OnConnect(); // closes this session
    QTimer::singleShot(0, view, [view] { view->OnConnect(); });
    if (!AwaitListed(view, ProfileHost(slowProfile)))
        return false;
    if (AwaitRetrieveUnderWay(view, QByteArrayLiteral("big.iso")) == 0)
        return false;
    // Painted with the latest figures, as the user sees them now.
    view->m_pQueuePane->RefreshTotals(CTransferQueue::Clock::now());
    if (!Save(&frame, outputDir + "/transfer-queue.png"))
        return false;
    view->m_pQueuePane->m_pCancelAll->trigger();
    return Await("the queue has stopped", [view] { return !view->m_pQueue->HasWork(); });
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Quorvel"));
    QApplication::setApplicationName(QStringLiteral("Pelko"));
    if (argc != 3) {
        std::fprintf(stderr, "usage: pelko_screenshots OUTPUT_DIR SLOW_PROFILE\n");
        return 2;
    }
    const QString outputDir = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const QString slowProfile = QString::fromLocal8Bit(argv[2]);
    DialogAnswerer answerer(outputDir, {QStringLiteral("Demo"), slowProfile});
    CMainFrame frame;
    frame.resize(WINDOW_SIZE);
    frame.show();
    const bool taken = TakePictures(frame, answerer, outputDir, slowProfile);
    if (frame.View()->m_bSessionOpen)
        frame.View()->OnConnect();
    return taken && !answerer.Failed() ? 0 : 1;
}
