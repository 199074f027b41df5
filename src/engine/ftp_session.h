#pragma once

#include "engine/cancel_signal.h"
#include "engine/data_pump.h"
#include "engine/ftp_control.h"
#include "engine/remote_session.h"
#include "transfer/server_features.h"

#include <functional>
#include <memory>

class CFtpDataConnection;
class CTlsContext;
class CTransferFile;

// FTP and explicit FTPS (RFC 959, 2428, 3659, 4217) with blocking calls: every wait polls its
// sockets together with the cancel signal, within the settings' time limit.
class CFtpSession : public IRemoteSession {
public:
    CFtpSession(SessionSettings settings, SessionLog log);
    ~CFtpSession() override;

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
    // The steps of Connect (ftp_login.cpp).
    SessionResult OpenConnection();
    SessionResult Greet();
    SessionResult SecureControlConnection();
    SessionResult LogIn();
    SessionResult ProtectDataConnections();
    SessionResult ReadFeatures();
    SessionResult EnterStartFolder();
    // A part of TLS that the server lacks: Require stops the login, Auto goes on with a warning.
    SessionResult WithoutTls(const QString& missing, const QString& warning);

    // Runs one operation once the session is ready for it, and settles the connection after it.
    SessionResult Run(const std::function<SessionResult()>& operation);
    // After an operation that gave up: the replies still owed are read briefly, without regard
    // to the cancel signal; a connection still out of step then is closed.
    void Settle();
    SessionResult SetType(bool text);
    // The server's size of the file now, where it offers SIZE.
    SessionResult AskSize(const std::string& path, std::uint64_t& size);
    std::optional<std::uint64_t> ServerSize(const std::string& path);

    // Transfers (ftp_transfers.cpp).
    SessionResult RetrieveFile(const std::string& remote, const std::string& local, bool text,
                               std::uint64_t offset, std::optional<std::uint64_t> size,
                               const Progress& progress);
    SessionResult SendFile(const std::string& local, const std::string& remote, bool text,
                           std::uint64_t offset, const Progress& progress);
    SessionResult PrepareData(CFtpDataConnection& data);
    // Sends the transfer command and makes the data connection once the server accepts it.
    SessionResult StartTransfer(CFtpDataConnection& data, CDataPump& pump, const char* command,
                                const std::string& argument);
    // After the bytes: the data connection ended and the final reply read; a transfer that did
    // not complete is cut and aborted (ABOR).
    SessionResult EndTransfer(CFtpDataConnection& data, CDataPump& pump, SessionResult moved,
                              bool sending);

    // Listings (ftp_listing.cpp).
    // PWD: the folder the server names, empty where its reply names none.
    SessionResult Pwd(std::string& folder);
    SessionResult ListInFolder(const std::string& path, std::vector<RemoteRow>& rows);
    SessionResult ReceiveListing(const char* command, const std::string& argument, bool mlsd,
                                 std::vector<RemoteRow>& rows);

    const SessionSettings m_settings;
    CCancelSignal m_cancel;
    CFtpControl m_control;
    std::unique_ptr<CTlsContext> m_pTlsContext;
    bool m_bProtectData = false;
    ServerFeatures m_features;
    char m_cType = 0; // the TYPE in force, 'A' or 'I'; 0 before the first
    bool m_bEpsvRefused = false;
    CDataPump::Buffers m_dataBuffers;
};
