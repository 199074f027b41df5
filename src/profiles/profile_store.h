#pragma once

#include <QString>
#include <QStringList>

// How a session protects its connections: "Encryption" in the stored profile.
enum class Encryption {
    Auto,    // "auto": TLS when the server offers it, else plain FTP with a warning
    Require, // "require": no login without TLS
    Plain,   // "plain": no TLS; also what a profile stored without the value means
};

// What the server speaks: "Protocol" in the stored profile.
enum class Protocol {
    Ftp,  // "ftp"; also what a profile stored without the value means
    Sftp, // "sftp": SFTP over SSH, port 22 unless the host names another
};

// What is needed to connect and log in to one server.
struct HostProfile {
    QString m_strProfile;
    QString m_strHost;
    QString m_strUser;
    QString m_strPass;
    QString m_strRemoteDir;
    QString m_strLocalDir;
    // Data connections made by the client (EPSV/PASV) rather than by the server (PORT).
    bool m_bPassive = false;
    Encryption m_encryption = Encryption::Plain;
    Protocol m_protocol = Protocol::Ftp;
};

// The profile confirmed last is kept under this name too.
inline const QString CURRENT_PROFILE = QStringLiteral("Current");

// Writes the nine values ("Passive": "1" or "0") under Hosts/<name>; an existing group whose name
// differs only in letter case is the same profile and keeps its first spelling. The password is
// stored protected, never in the clear. Where it cannot be protected, no "Pass" is stored, the
// password is kept in memory for this run only, and the text says why; empty when it was stored.
QString SaveProfile(const QString& name, const HostProfile& profile);

// Reads Hosts/<name>; every value that is missing or cannot be read gives the default. A
// password that this run could not store protected is read from memory.
HostProfile LoadProfile(const QString& name, const QString& defaultValue);

// The names of the stored profiles, "Current" left out.
QStringList EnumProfiles();
