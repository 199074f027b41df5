#pragma once

// Pelko's own window as bench_queue drives it: logged in with its transfer queue, files added to
// the queue as the Retrieve and Send buttons add them, folders entered by a double-click.

#include "logged_in_window.h"
#include "plain_ftp_client.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <cstdint>
#include <string>

class CMainView;

// Seconds until the queue had moved every file: since the window was made (the whole session, as
// lftp's run is timed) and since the click.
struct PelkoMoveTimes {
    double m_dSession = 0;
    double m_dClick = 0;
};

class PelkoQueueWindow {
public:
    // The queue moves files on connections connections of its own, passive.
    explicit PelkoQueueWindow(int connections);
    ~PelkoQueueWindow();
    PelkoQueueWindow(const PelkoQueueWindow&) = delete;
    PelkoQueueWindow& operator=(const PelkoQueueWindow&) = delete;

    // Logs in to the bench's pyftpdlib server (user "tester"), showing localDir and remoteDir.
    [[nodiscard]] Failure LogIn(std::uint16_t port, const std::string& localDir,
                                const std::string& remoteDir);
    CMainView* View() const { return m_pView; }

    // Retrieves the remote rows of these names, or sends the local ones, and waits until the
    // queue has moved every file; a failure unless it held files done ones and no other.
    [[nodiscard]] Failure Move(bool retrieve, const QList<QByteArray>& names, std::size_t files,
                               PelkoMoveTimes& times);
    // Retrieves the remote file of this name through the queue; returns its item's id, 0 if
    // none was added.
    std::uint64_t StartRetrieve(const QByteArray& name);
    // Waits until the item moves and has its first bytes there.
    [[nodiscard]] Failure AwaitMoving(std::uint64_t id);
    // Whether the item is still moving.
    bool IsMoving(std::uint64_t id) const;
    // Waits until nothing waits or moves.
    [[nodiscard]] Failure AwaitQueueIdle();
    // Removes the finished items from the queue; a failure unless every item ended done.
    [[nodiscard]] Failure ClearDoneQueue();
    // Double-clicks the remote row of this name and waits until the folder at path is listed
    // and the window free again: entries rows besides "..", unless entries is negative.
    [[nodiscard]] Failure OpenRemoteRow(const QByteArray& name, const QString& path,
                                        int entries = -1);

private:
    // What the window asked or said that the bench did not expect.
    std::string Surprises() const;

    QElapsedTimer m_made;
    LoggedInWindow m_window;
    CMainView* m_pView = nullptr;
    std::string m_strMessage;  // the last message box's text
    std::string m_strQuestion; // the target of an exists question, which a new target never gets
};
