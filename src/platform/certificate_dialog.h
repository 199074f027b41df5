#pragma once

#include "certificate_info.h"

#include <QString>
#include <functional>

class QWidget;

// Asks the user in a modal dialog whether to trust a server certificate that could not be
// verified. server is the "host:port" the dialog names. True only when the user chose to trust
// the certificate for this server; closing the dialog in any other way trusts nothing.
bool AskTrustCertificate(QWidget* parent, const QString& server, const CertificateInfo& info);

// Replaces the dialog, so that tests can answer it without a user. An empty handler restores the
// real dialog.
using CertificateDialogHandler = std::function<bool(const QString& server, const CertificateInfo&)>;
void SetCertificateDialogHandler(CertificateDialogHandler handler);
