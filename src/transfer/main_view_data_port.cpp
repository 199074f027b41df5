// The data port: PORT or EPRT, the server's connection to it, passive connections, and the data
// connection's news.

#include "session/main_view.h"

#include "net/socket_address.h"
#include "net/tls_transport.h"
#include "session/log_text.h"
#include "transfer/data_port_rules.h"
#include "transfer/transfer_file.h"
#include "transfer/transfer_rules.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <string>

namespace {

// Blocks of a data connection: large, so that a fast connection costs few events.
constexpr int DATA_BLOCK_SIZE = 256 * 1024;
// Data a server may send before it has accepted the transfer; beyond it the transfer fails.
constexpr std::size_t MAX_HELD_BYTES = 16u << 20;

QString AddressText(const sockaddr_storage& address) {
    return QString::fromStdString(SocketAddressText(address));
}

} // namespace

bool CMainView::OpenDataPort() {
    LogInAgainIfDue();
    if (!m_pControlSocket)
        return false;
    if (m_bPassive)
        return OpenPassiveConnection();
    // The port listens only where the server reaches us: the control connection's address.
    sockaddr_storage local = Ipv4SocketAddress(m_dwLocalAddr, 0);
    sockaddr_storage control{};
    if (m_pControlSocket->GetSockName(&control) == SOCKET_DONE)
        local = control;
    if (!m_pListenSocket) {
        m_pListenSocket = new CStreamSocket(this, WM_LISTEN_NOTIFY);
        if (m_pListenSocket->OpenListener(local) != SOCKET_DONE) {
            m_strStatus = QStringLiteral("Listen socket creation failed");
            AddLog(m_strStatus);
            delete m_pListenSocket;
            m_pListenSocket = nullptr;
            return false;
        }
    }
    m_dataAddr = m_pListenSocket->m_localAddr;
    const ActivePortCommand command = PortCommandFor(local, SocketAddressPort(m_dataAddr));
    SendCommand(command.m_szCommand, command.m_strArgument);
    return ReadReply();
}

bool CMainView::OpenPassiveConnection() {
    const std::optional<std::uint16_t> port = AskPassivePort();
    return port && ConnectPassivePort(*port);
}

std::optional<std::uint16_t> CMainView::AskPassivePort() {
    sockaddr_storage peer{};
    const bool peerKnown = m_pControlSocket && m_pControlSocket->GetPeerName(&peer) == SOCKET_DONE;
    return ::AskPassivePort(
        [this](const char* command) -> std::optional<std::string> {
            SendCommand(command, "");
            ReadReply();
            return m_strReply.empty() ? std::nullopt : std::optional(m_strReply);
        },
        peerKnown ? std::optional(peer) : std::nullopt, m_bEpsvRefused,
        [this](const QString& line) { AddLog(line); });
}

bool CMainView::ConnectPassivePort(std::uint16_t port) {
    sockaddr_storage server{};
    if (m_pControlSocket->GetPeerName(&server) != SOCKET_DONE) {
        m_strStatus = QStringLiteral("Error getting server name");
        AddLog(m_strStatus);
        return false;
    }
    SetSocketAddressPort(server, port);
    m_dataAddr = server;
    m_bDataConnected = false;
    m_nDataConnectError = 0;
    m_pDataSocket = new CStreamSocket(this, WM_DATA_NOTIFY, DATA_BLOCK_SIZE);
    if (m_pDataSocket->Open(server.ss_family) != SOCKET_DONE ||
        m_pDataSocket->ConnectAddr(server) != SOCKET_DONE) {
        m_nDataConnectError = m_pDataSocket->m_nLastError;
    } else {
        const unsigned session = m_control.Session();
        const bool ended = m_control.WaitUntil(
            [this] { return m_bDataConnected || m_nDataConnectError != 0 || !m_pDataSocket; });
        if (session != m_control.Session())
            return false;
        if (ended && m_bDataConnected && (!m_bProtectData || StartDataTls()))
            return true;
    }
    if (m_nDataConnectError != 0)
        LogWithError(QStringLiteral("Couldn't connect to data port %1").arg(port),
                     m_nDataConnectError);
    CloseDataConnection();
    return false;
}

void CMainView::OnListenNotify(WPARAM code, LPARAM) {
    if (code != SOCK_ACCEPT || !m_pListenSocket)
        return;
    if (m_pDataSocket) {
        m_strStatus = QStringLiteral("Already servicing a client");
        AddLog(m_strStatus);
        UpdateStatusBar();
        return;
    }
    auto* data = new CStreamSocket(this, WM_DATA_NOTIFY, DATA_BLOCK_SIZE);
    if (m_pListenSocket->Accept(data) != SOCKET_DONE) {
        delete data;
        m_strStatus = QStringLiteral("Error accepting connection from server");
        AddLog(m_strStatus);
        UpdateStatusBar();
        return;
    }
    // Only the server may connect: anyone else is turned away and the port keeps waiting.
    sockaddr_storage server{};
    if (!m_pControlSocket || m_pControlSocket->GetPeerName(&server) != SOCKET_DONE ||
        !SameHost(server, data->m_peerAddr)) {
        AddLog(
            QStringLiteral("Refused a data connection from %1").arg(AddressText(data->m_peerAddr)));
        data->Close();
        delete data;
        return;
    }
    m_pDataSocket = data;
    m_strStatus = QStringLiteral("Accepted server connection");
    UpdateStatusBar();
    CloseListenSocket();
    if (m_bProtectData && !StartDataTls())
        FailTransfer(QStringLiteral("TLS on the data connection failed"));
}

void CMainView::OnDataNotify(WPARAM code, LPARAM lParam) {
    switch (code) {
    case SOCK_FILE_SENT:
        m_nBytesSent += static_cast<std::uint64_t>(lParam);
        ShowTransferProgress(m_nBytesSent, "sent", false);
        break;
    case SOCK_FILE_DONE:
    case SOCK_FILE_FAILED:
        OnFileSendEnded(code, lParam);
        break;
    case SOCK_TLS_FAILED:
        OnDataTlsFailed();
        break;
    case SOCK_SEND_FAILED:
        AddLog(QStringLiteral("Error sending data (%1)").arg(LogTextFromBytes(m_strTransferFile)));
        FailTransfer(QStringLiteral("the data connection failed"));
        break;
    case SOCK_RECEIVED:
        TakeDataBlocks();
        break;
    case SOCK_HANDED_ON:
        m_nBytesReceived += static_cast<std::uint64_t>(lParam);
        ShowReceivedCount();
        break;
    case SOCK_HAND_ON_FAILED:
        FailTransfer(QStringLiteral("the local file cannot be written"));
        break;
    case SOCK_CONNECT_FAILED:
        m_nDataConnectError = int(lParam);
        break;
    case SOCK_CONNECTED: {
        if (m_bPassive) {
            m_bDataConnected = true;
            m_strStatus = QStringLiteral("Connected to data port %1 of %2")
                              .arg(SocketAddressPort(m_dataAddr))
                              .arg(AddressText(m_dataAddr));
            UpdateStatusBar();
            break;
        }
        sockaddr_storage server{};
        if (!m_pControlSocket || m_pControlSocket->GetPeerName(&server) != SOCKET_DONE) {
            m_strStatus = QStringLiteral("Error getting server name");
            AddLog(m_strStatus);
            break;
        }
        m_strStatus = QStringLiteral("Server %1 connected to data port %2")
                          .arg(AddressText(server))
                          .arg(SocketAddressPort(m_dataAddr));
        UpdateStatusBar();
        break;
    }
    case SOCK_CLOSED:
        OnDataClosed(int(lParam));
        break;
    default:
        break;
    }
}

void CMainView::TakeDataBlocks() {
    StartReceiveThread();
    int length = 0;
    bool took = false;
    while (m_pDataSocket) {
        char* block = m_pDataSocket->TakeReceived(&length);
        if (!block)
            break;
        took = true;
        const auto size = static_cast<std::size_t>(length);
        m_nBytesReceived += size;
        if (m_strTransferMode == QLatin1String("Receiving File") && m_pFile) {
            if (!m_bTransferAccepted) {
                // Held until the server has said yes: a refused retrieve leaves the file alone.
                m_nHeldBytes += size;
                if (m_nHeldBytes > MAX_HELD_BYTES)
                    FailTransfer(QStringLiteral("the server sent data before accepting"));
                else
                    m_heldBlocks.emplace_back(block, size);
            } else {
                ShowTransferProgress(m_nBytesReceived, "received", false);
                if (!WriteFileBlock(block, size))
                    FailTransfer(QStringLiteral("the local file cannot be written"));
            }
        } else if (m_strTransferMode == QLatin1String("Receiving List")) {
            ShowReceivedCount();
            AppendListingBlock(std::string_view(block, size));
        }
        std::free(block);
    }
    // The socket tells of every block, and the first call takes them all: only that one may
    // need to hand over.
    if (took)
        HandBlocksToFile();
}

void CMainView::HandBlocksToFile() {
    // Once the server has accepted and every earlier block is written, the receive thread
    // writes the file itself: the data then never waits for the window.
    if (!m_pDataSocket || !m_pFile || !m_bTransferAccepted || m_bTransferFailed ||
        m_strTransferMode != QLatin1String("Receiving File"))
        return;
    CTransferFile* file = m_pFile.get(); // outlives the data connection, which stops the thread
    // A binary file takes the bytes as they come, so they can move into it inside the kernel.
    const int fileFd = !file->IsText() && file->Create() ? file->Fd() : -1;
    m_pDataSocket->HandReceivedTo(
        [file](const char* data, std::size_t length) { return file->Write(data, length); }, fileFd);
}

void CMainView::StartReceiveThread() {
    // Once a retrieve's or listing's data flows, it is read on a thread of its own, so that
    // the connection never waits for the window's event loop. Where that thread cannot be
    // made, reading simply goes on in the event loop.
    const bool receiving = m_strTransferMode == QLatin1String("Receiving File") ||
                           m_strTransferMode == QLatin1String("Receiving List");
    if (!m_pDataSocket || !receiving || m_bReceiveThreadTried)
        return;
    m_bReceiveThreadTried = true;
    // Refusals in other states mean that reading has ended or never needs a thread.
    if (m_pDataSocket->ReceiveOnThread() == SOCKET_CALL_FAILED)
        AddLog(
            QStringLiteral("Reading the data connection on its own thread failed (%1); "
                           "reading it in the window instead")
                .arg(QString::fromLatin1(m_pWinSock->ErrorText(m_pDataSocket->m_nLastError, ""))));
}

void CMainView::OnDataClosed(int error) {
    const CTlsTransport* dataTls = m_pDataSocket ? m_pDataSocket->Tls() : nullptr;
    if (dataTls && dataTls->EndedWithoutCloseNotify())
        AddLog(QStringLiteral("The server closed the data connection without ending TLS (no "
                              "close_notify): the data may be incomplete"));
    if (error != 0) {
        m_bTransferFailed = true;
        m_strTransferError = dataTls && !dataTls->Error().isEmpty()
                                 ? dataTls->Error()
                                 : QString::fromLatin1(m_pWinSock->ErrorText(error, ""));
    }
    if (m_strTransferMode == QLatin1String("Receiving List"))
        FillRemoteList();
    CloseDataConnection();
    m_strStatus = QStringLiteral("Data connection closed");
    UpdateStatusBar();
    CloseListenSocket();
}

void CMainView::CutDataConnection() {
    if (m_pDataSocket && m_strTransferMode == QLatin1String("Sending File"))
        m_pDataSocket->Abort();
    CloseDataConnection();
}

void CMainView::CloseDataConnection() {
    if (m_pDataSocket) {
        m_pDataSocket->Close();
        delete m_pDataSocket;
        m_pDataSocket = nullptr;
    }
    m_bDataEnded = true;
}

void CMainView::CloseListenSocket() {
    if (m_pListenSocket) {
        m_pListenSocket->CloseListener();
        delete m_pListenSocket;
        m_pListenSocket = nullptr;
    }
}

void CMainView::BeginDataTransfer(bool accepted) {
    m_bDataEnded = false;
    m_bReceiveThreadTried = false;
    m_bTransferAccepted = accepted;
    m_bTransferFailed = false;
    m_strTransferError.clear();
    m_heldBlocks.clear();
    m_nHeldBytes = 0;
}

void CMainView::AcceptTransfer() {
    m_bTransferAccepted = true;
    for (const std::string& block : m_heldBlocks) {
        if (!m_bTransferFailed && !WriteFileBlock(block.data(), block.size()))
            FailTransfer(QStringLiteral("the local file cannot be written"));
    }
    m_heldBlocks.clear();
    m_nHeldBytes = 0;
}

void CMainView::FailTransfer(const QString& reason) {
    if (!m_bTransferFailed) {
        m_bTransferFailed = true;
        m_strTransferError = reason;
    }
    CutDataConnection();
    CloseListenSocket();
}

bool CMainView::AwaitTransferEnd() {
    // The final reply may come before the end of the data, or, when the server could not open
    // the data connection, instead of it.
    if (!m_control.WaitUntil([this] { return m_bDataEnded || m_control.Replies().HasLine(); }))
        return false;
    if (!ReadReply()) {
        CloseDataConnection();
        CloseListenSocket();
        return false;
    }
    if (!m_control.WaitUntil([this] { return m_bDataEnded; }))
        return false;
    return !m_bTransferFailed;
}

void CMainView::ShowTransferProgress(std::uint64_t moved, const char* verb, bool now) {
    const std::uint64_t count = m_nTransferOffset + moved;
    ShowJobProgress(count);
    m_nProgressPercent = TransferPercent(count, m_nTransferSize);
    m_strStatus = QStringLiteral("%1 of %2 bytes %3, %4% done")
                      .arg(count)
                      .arg(m_nTransferSize)
                      .arg(QLatin1String(verb))
                      .arg(m_nProgressPercent);
    if (now)
        UpdateStatusBar();
    else
        UpdateStatusBarSoon();
}
