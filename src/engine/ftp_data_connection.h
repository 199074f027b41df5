#pragma once

#include "engine/blocking_socket.h"
#include "engine/ftp_control.h"
#include "engine/remote_session.h"

#include <optional>

class CCancelSignal;
class CTlsContext;

// The data connection of one transfer or listing: passive (EPSV, or PASV) to the control
// connection's peer, or active (PORT or EPRT) at a port on the control connection's own address
// that takes a connection from the server's address only; protected by TLS where the session
// asked for that, resuming the control connection's TLS session.
class CFtpDataConnection {
public:
    CFtpDataConnection(CFtpControl& control, const CCancelSignal& cancel);

    // Before the transfer command: connects to the server's passive port, or listens and names
    // the port to the server. epsvRefused: the connection's memory of a server without EPSV.
    SessionResult Prepare(bool passive, bool& epsvRefused);
    // Once the transfer command has been accepted: takes the server's connection (active), and
    // starts TLS when tls is given. A final reply that comes meanwhile is read here: one that
    // says no ends it, a positive one (a server that connected at once and sent everything
    // already) goes to final.
    SessionResult Establish(const CTlsContext* tls, std::optional<FtpReply>& final);
    CBlockingSocket& Socket() { return m_data; }
    // Ends the connection: a send's with a reset, so that the server cannot take the part for
    // the whole file.
    void Cut(bool sending);

private:
    SessionResult PreparePassive(bool& epsvRefused);
    SessionResult PrepareActive();
    SessionResult AcceptServer(std::optional<FtpReply>& final);
    // Takes a connection waiting at the port: true once it is the server's.
    bool TakeConnection(const sockaddr_storage& server);
    SessionResult StartTls(const CTlsContext& context);

    CFtpControl& m_control;
    const CCancelSignal& m_cancel;
    CBlockingSocket m_listen;
    CBlockingSocket m_data;
};
