#pragma once

#include "engine/cancel_signal.h"
#include "engine/remote_session.h"
#include "engine/socket_watch.h"

#include <atomic>
#include <functional>
#include <libssh/libssh.h>
#include <libssh/sftp.h>

// SFTP (version 3, as OpenSSH serves it) over libssh with blocking calls. libssh waits on its
// socket by itself: the socket watch ends such a wait when the server is silent past the limit
// or the call is cancelled, by shutting the socket down; the session is closed then.
class CSftpSession : public IRemoteSession {
public:
    CSftpSession(SessionSettings settings, SessionLog log);
    ~CSftpSession() override;

    SessionResult Connect() override;
    bool IsConnected() const override;
    SessionResult CurrentFolder(std::string& path) override;
    SessionResult List(const std::string& path, std::vector<RemoteRow>& rows) override;
    SessionResult Retrieve(const std::string& remote, const std::string& local, bool text,
                           std::uint64_t offset, std::optional<std::uint64_t> size,
                           const Progress& progress) override;
    SessionResult Send(const std::string& local, const std::string& remote, bool text,
                       std::uint64_t offset, const Progress& progress) override;
    SessionResult MakeFolder(const std::string& path) override;
    SessionResult Remove(const std::string& path, bool folder) override;
    SessionResult Rename(const std::string& from, const std::string& to) override;
    SessionResult Size(const std::string& path, std::uint64_t& size) override;
    SessionResult ModifiedTime(const std::string& path, std::int64_t& seconds) override;
    SessionResult SetTime(const std::string& path, std::int64_t seconds) override;
    void Cancel() override;
    void ClearCancel() override;
    void Close() override;

private:
    // The steps of Connect (sftp_login.cpp).
    SessionResult OpenConnection();
    SessionResult StartSsh();
    SessionResult LogIn();
    SessionResult StartSftp();
    SessionResult EnterStartFolder();
    // How one way of logging in ended: a result once the login is settled (in or lost),
    // nothing when the next way is to be tried.
    std::optional<SessionResult> Tried(const char* method, int answer);
    int AnswerPasswordPrompts();

    // Runs one operation once the session is ready for it, under the socket watch.
    SessionResult Run(const std::function<SessionResult()>& operation);
    // How a libssh call that failed ended: cancelled, silent past the limit, the connection
    // lost, or the server's status (Refused). A connection that cannot go on is closed when
    // the operation has ended.
    SessionResult Failed();
    SessionResult Cancelled();
    // Logs the server's status of the operation just made.
    SessionResult Status(bool ok);
    void Log(const QString& line) const;
    // "SFTP: <what> <path>"
    void LogOperation(const char* what, const std::string& path) const;
    std::string Absolute(const std::string& path) const;

    // Transfers (sftp_transfers.cpp).
    SessionResult RetrieveFile(const std::string& remote, const std::string& local, bool text,
                               std::uint64_t offset, std::optional<std::uint64_t> size,
                               const Progress& progress);
    SessionResult SendFile(const std::string& local, const std::string& remote,
                           std::uint64_t offset, const Progress& progress);

    // Listings (sftp_listing.cpp).
    SessionResult ReadFolder(const std::string& path, std::vector<RemoteRow>& rows);
    std::string LinkName(const std::string& folder, const std::string& name);

    const SessionSettings m_settings;
    const SessionLog m_log;
    CCancelSignal m_cancel;
    CSocketWatch m_watch;
    std::atomic<bool> m_bCut{false}; // Cancel shut the socket down: the connection is gone
    bool m_bLost = false;            // a call failed in a way the connection cannot go on from
    int m_nSocket = -1;              // the connection libssh works on
    ssh_session m_ssh = nullptr;
    sftp_session m_sftp = nullptr;
    std::string m_strFolder; // where the session is: the start folder, absolute
};
