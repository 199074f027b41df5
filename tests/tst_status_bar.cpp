#include "dialog_driver.h"
#include "view_log.h"

#include "app/main_frame.h"
#include "session/main_view.h"
#include "session/status_panes.h"

#include <QAccessible>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <QtTest>

namespace {

// What an accessibility event told: the kind, the widget and the widget's accessible name then.
struct Announcement {
    QAccessible::Event m_type;
    QObject* m_pObject;
    QString m_strName;
};

QList<Announcement>& Announcements() {
    static QList<Announcement> announcements;
    return announcements;
}

QAccessibleInterface* Accessible(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

// The name changes announced for the object.
QStringList NamesAnnounced(QObject* object) {
    QStringList names;
    for (const Announcement& announcement : Announcements()) {
        if (announcement.m_pObject == object && announcement.m_type == QAccessible::NameChanged)
            names << announcement.m_strName;
    }
    return names;
}

} // namespace

// Widgets hand every accessibility event to this function, which gives it to the desktop's
// accessibility bridge while a screen reader listens. The offscreen platform has no bridge, and
// an update handler is only called while one is active, so this program takes the events here
// instead, where the widgets library sends them.
void QAccessible::updateAccessibility(QAccessibleEvent* event) {
    QAccessibleInterface* accessible = event->accessibleInterface();
    Announcements() << Announcement{event->type(), event->object(),
                                    accessible ? accessible->text(QAccessible::Name) : QString()};
}

class TestStatusBar : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void panesReadWhatTheyShow();
    void changedTextIsAnnouncedOnce_data();
    void changedTextIsAnnouncedOnce();

private:
    std::unique_ptr<ConnectDialogDriver> m_pDriver;
};

void TestStatusBar::init() {
    m_pDriver = std::make_unique<ConnectDialogDriver>(&ConnectDialogDriver::Cancel);
    Announcements().clear();
}

void TestStatusBar::cleanup() {
    m_pDriver.reset();
}

void TestStatusBar::panesReadWhatTheyShow() {
    CStatusPanes panes;
    const QString texts[3] = {QStringLiteral("Hi"), QString(), QStringLiteral("oh")};
    const QString purposes[3] = {QStringLiteral("Status"), QString(), QStringLiteral("Bytes")};
    for (int pane = 0; pane < 3; ++pane) {
        QAccessibleInterface* accessible = Accessible(panes.Pane(pane));
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), texts[pane]);
        QCOMPARE(accessible->text(QAccessible::Description), purposes[pane]);
    }
    // Pane 1 shows the progress bar over it, and it is the bar that is read.
    QAccessibleInterface* progress = Accessible(panes.Progress());
    QCOMPARE(progress->role(), QAccessible::ProgressBar);
    QCOMPARE(progress->text(QAccessible::Name), QStringLiteral("Transfer progress"));
    QCOMPARE(progress->parent()->object(), panes.Pane(1));
}

void TestStatusBar::changedTextIsAnnouncedOnce_data() {
    QTest::addColumn<int>("pane");
    QTest::addColumn<QString>("text");
    QTest::newRow("transfer complete") << 0 << "Transfer complete.";
    QTest::newRow("transfer failed")
        << 0 << "Transfer of R&D notes.txt failed (550 No such file or directory)";
    QTest::newRow("bytes received") << 2 << "Bytes received: 476";
}

// The view sets its status texts and updates the status bar, as a transfer does; each change of
// a pane's text is announced once, with the text as the pane's name, and an update that leaves
// the text as it was announces nothing.
void TestStatusBar::changedTextIsAnnouncedOnce() {
    QFETCH(int, pane);
    QFETCH(QString, text);
    CMainFrame frame;
    CMainView* view = frame.View();
    QTRY_COMPARE(m_pDriver->Opened(), 1);
    // Start-up settles first: the dialog's answer and the local host's lookup, in either order,
    // each set the status, and the last one is painted.
    QTRY_VERIFY(
        !LogLines(view).filter(QRegularExpression("^Local Host (name:|lookup failed)")).isEmpty());
    QTRY_COMPARE(frame.StatusPanes()->PaneText(0), view->m_strStatus);
    QLabel* label = frame.StatusPanes()->Pane(pane);
    Announcements().clear();
    (pane == 0 ? view->m_strStatus : view->m_strBytes) = text;
    view->UpdateStatusBar();
    QCOMPARE(NamesAnnounced(label), QStringList{text});
    QCOMPARE(Accessible(label)->text(QAccessible::Name), text);
    view->UpdateStatusBar();
    QCOMPARE(NamesAnnounced(label), QStringList{text});
    // The other text pane did not change and announced nothing.
    QCOMPARE(NamesAnnounced(frame.StatusPanes()->Pane(2 - pane)), QStringList());
}

QTEST_MAIN(TestStatusBar)
#include "tst_status_bar.moc"
