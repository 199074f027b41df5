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

// The longest texts a profile's fields take when typed. Profile names stay short: they name the
// stored profiles.
namespace ProfileLimit {
constexpr int NAME = 40;
constexpr int HOST = 255; // room for a full DNS name
constexpr int LOGIN = 255;
constexpr int PATH = 4096;
} // namespace ProfileLimit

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

// Whether a profile of that name is stored, "Current" included; letter case does not count.
bool ProfileExists(const QString& name);

// Removes Hosts/<name> with its password, and "Current" too where it is a copy of that profile,
// so that no password of a deleted profile stays behind. Empty, or why it could not be removed.
QString DeleteProfile(const QString& name);

// Stores the profile <from> again as <to>, its password protected as every password is. Empty,
// or why the password could not be stored protected (SaveProfile's text).
QString DuplicateProfile(const QString& from, const QString& to);
