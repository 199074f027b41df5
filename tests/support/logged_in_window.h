#pragma once

#include "connect_answer.h"
#include "dialog_driver.h"

#include "app/main_frame.h"
#include "platform/settings.h"
#include "session/main_view.h"

#include <QPushButton>
#include <QtTest>
#include <memory>

// Pelko's window, logged in to a server on loopback through the Connect dialog as a user
// would (user "tester", password "secret"); closed when this goes.
class LoggedInWindow {
public:
    // The view once the login has ended with its listing; nullptr if it has not within 10 s.
    // An IPv6 address goes into the Host field in brackets.
    CMainView* LogIn(quint16 port, const QString& remoteDir, const QString& localDir,
                     bool passive = false, const QString& address = QStringLiteral("127.0.0.1")) {
        CMainView* view = Open(port, remoteDir, localDir, passive, address);
        if (!QTest::qWaitFor([view] { return view->m_pRetrieve->isEnabled(); }, 10000))
            return nullptr;
        return view;
    }

    // The view of a window whose Connect dialog will be answered; the login has not run yet.
    CMainView* Open(quint16 port, const QString& remoteDir, const QString& localDir,
                    bool passive = false, const QString& address = QStringLiteral("127.0.0.1")) {
        const QString host = address.contains(':') ? QString("[%1]:%2").arg(address).arg(port)
                                                   : QString("%1:%2").arg(address).arg(port);
        // Most tests look at one transfer on the browsing connection, as a handler runs it.
        CSettings().setValue("Options/Transfer On Browsing Connection", m_bQueue ? 0 : 1);
        m_pDriver = std::make_unique<ConnectDialogDriver>(Confirm(
            {"Files", host, "tester", "secret", remoteDir, localDir, passive, m_encryption}));
        m_pFrame = std::make_unique<CMainFrame>();
        return m_pFrame->View();
    }

    // The encryption the Connect dialog picks; plain FTP unless set before Open or LogIn.
    void UseEncryption(Encryption encryption) { m_encryption = encryption; }
    // Files go to the transfer queue and move on connections of their own; before Open or LogIn.
    void UseTransferQueue() { m_bQueue = true; }

private:
    Encryption m_encryption = Encryption::Plain;
    bool m_bQueue = false;
    // The frame goes first: the driver answers dialogs while it lives.
    std::unique_ptr<ConnectDialogDriver> m_pDriver;
    std::unique_ptr<CMainFrame> m_pFrame;
};
