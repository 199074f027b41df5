#include "site_import.h"

#include "session/host_address.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <optional>

namespace {

// Folders inside folders beyond this are no one's site list.
constexpr int FOLDER_DEPTH_LIMIT = 32;

// FileZilla's numbers for the protocols of a site.
constexpr int FZ_FTP = 0;
constexpr int FZ_SFTP = 1;
constexpr int FZ_FTPS_IMPLICIT = 3;
constexpr int FZ_FTPES = 4;
constexpr int FZ_FTP_INSECURE = 6;
// Logontype: anonymous login, the one that stores no user.
constexpr int FZ_ANONYMOUS = 0;

// One <Server> as the file has it: the text of each child element, the encoding of its password
// and the text beside the children, the name in older lists.
struct SiteEntry {
    QStringList m_folders;
    QHash<QString, QString> m_values;
    QString m_strPassEncoding;
    QString m_strOwnText;
};

class SiteListReader {
public:
    explicit SiteListReader(const QByteArray& xml) : m_reader(xml) {}

    // The entries in the order of the file, or why the file is no site list.
    std::optional<std::vector<SiteEntry>> Read(QString& error) {
        std::vector<SiteEntry> entries;
        if (m_reader.readNextStartElement()) {
            if (m_reader.name() != QLatin1String("FileZilla3")) {
                error = QStringLiteral("its root element is <%1>, not <FileZilla3>")
                            .arg(m_reader.name().left(40));
                return std::nullopt;
            }
            while (m_reader.readNextStartElement()) {
                if (m_reader.name() == QLatin1String("Servers"))
                    ReadFolder(entries, 0);
                else
                    m_reader.skipCurrentElement();
            }
        }
        if (m_reader.hasError()) {
            QString reason = m_reader.errorString();
            if (reason.endsWith(QLatin1Char('.')))
                reason.chop(1);
            // One arg call: a "%2" quoted from the file must stay as it is.
            error = QStringLiteral("%1 (line %2, column %3)")
                        .arg(reason, QString::number(m_reader.lineNumber()),
                             QString::number(m_reader.columnNumber()));
            return std::nullopt;
        }
        return entries;
    }

private:
    // Reads up to the end of the element begun: each child element goes to readChild, which
    // reads it whole; the element's own text is returned.
    template <class ReadChild> QString ReadChildren(ReadChild readChild) {
        QString ownText;
        while (!m_reader.atEnd()) {
            m_reader.readNext();
            if (m_reader.isEndElement())
                break;
            if (m_reader.isCharacters())
                ownText += m_reader.text();
            else if (m_reader.isStartElement())
                readChild(m_reader.name().toString());
        }
        return ownText.trimmed();
    }

    // Reads the sites of a <Servers> or <Folder>; a folder's name is its own text, which may
    // stand before or after its sites.
    QString ReadFolder(std::vector<SiteEntry>& entries, int depth) {
        if (depth > FOLDER_DEPTH_LIMIT) {
            m_reader.raiseError(QStringLiteral("folders are nested too deeply"));
            return {};
        }
        return ReadChildren([&](const QString& child) {
            if (child == QLatin1String("Server")) {
                entries.push_back(ReadServer());
            } else if (child == QLatin1String("Folder")) {
                const std::size_t first = entries.size();
                const QString name = ReadFolder(entries, depth + 1);
                for (std::size_t i = first; i < entries.size(); ++i)
                    entries[i].m_folders.prepend(name);
            } else {
                m_reader.skipCurrentElement();
            }
        });
    }

    SiteEntry ReadServer() {
        SiteEntry entry;
        entry.m_strOwnText = ReadChildren([&](const QString& child) {
            if (child == QLatin1String("Pass"))
                entry.m_strPassEncoding = m_reader.attributes().value("encoding").toString();
            entry.m_values.insert(child,
                                  m_reader.readElementText(QXmlStreamReader::SkipChildElements));
        });
        return entry;
    }

    QXmlStreamReader m_reader;
};

// A profile name that the store keeps as one name and the dialog takes: no separators of
// groups, no control characters, no longer than a typed name.
QString ProfileName(const SiteEntry& entry) {
    QString site = entry.m_values.value(QStringLiteral("Name")).trimmed();
    if (site.isEmpty())
        site = entry.m_strOwnText;
    if (site.isEmpty())
        site = entry.m_values.value(QStringLiteral("Host")).trimmed();
    QStringList parts = entry.m_folders;
    parts.removeAll(QString());
    parts << site;
    QString name = parts.join(QStringLiteral(" - "));
    for (QChar& c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
            c = QLatin1Char('-');
        else if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    return name.simplified().left(ProfileLimit::NAME).trimmed();
}

struct ProtocolChoice {
    Protocol m_protocol;
    Encryption m_encryption;
    int m_nDefaultPort;
};

// FileZilla's protocol as Pelko's, or why the site cannot be imported.
std::optional<ProtocolChoice> ChooseProtocol(const QString& number, QString& reason) {
    bool ok = true;
    const int protocol = number.trimmed().isEmpty() ? FZ_FTP : number.trimmed().toInt(&ok);
    switch (ok ? protocol : -1) {
    case FZ_FTP:
        return ProtocolChoice{Protocol::Ftp, Encryption::Auto, FTP_PORT};
    case FZ_SFTP:
        return ProtocolChoice{Protocol::Sftp, Encryption::Auto, SSH_PORT};
    case FZ_FTPES:
        return ProtocolChoice{Protocol::Ftp, Encryption::Require, FTP_PORT};
    case FZ_FTP_INSECURE:
        return ProtocolChoice{Protocol::Ftp, Encryption::Plain, FTP_PORT};
    case FZ_FTPS_IMPLICIT:
        reason = QStringLiteral("implicit FTP over TLS is not supported");
        return std::nullopt;
    default:
        reason = QStringLiteral("its protocol (%1) is neither FTP nor SFTP").arg(number.left(20));
        return std::nullopt;
    }
}

bool IsHostName(const QString& host) {
    for (const QChar c : host) {
        if (c.isSpace() || c.category() == QChar::Other_Control || c == QLatin1Char('/') ||
            c == QLatin1Char('[') || c == QLatin1Char(']'))
            return false;
    }
    return !host.isEmpty();
}

// The Host field: host:port, an IPv6 literal in brackets, no port where it is the default.
std::optional<QString> HostField(const SiteEntry& entry, int defaultPort, QString& reason) {
    QString host = entry.m_values.value(QStringLiteral("Host")).trimmed();
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    if (host.isEmpty()) {
        reason = QStringLiteral("it has no host");
        return std::nullopt;
    }
    if (!IsHostName(host)) {
        reason = QStringLiteral("its host is not a host name or address");
        return std::nullopt;
    }
    const QString portText = entry.m_values.value(QStringLiteral("Port")).trimmed();
    bool ok = true;
    const int port = portText.isEmpty() ? defaultPort : portText.toInt(&ok);
    if (!ok || port < 1 || port > 65535) {
        reason =
            QStringLiteral("its port (%1) is not a number from 1 to 65535").arg(portText.left(20));
        return std::nullopt;
    }
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    if (port != defaultPort)
        host += QLatin1Char(':') + QString::number(port);
    return host;
}

// The password in clear for the store to protect, or nothing with a note why it is left out.
QString Password(const SiteEntry& entry, QString& note) {
    const QString stored = entry.m_values.value(QStringLiteral("Pass"));
    if (entry.m_strPassEncoding.isEmpty())
        return stored;
    if (entry.m_strPassEncoding == QLatin1String("base64")) {
        const auto decoded = QByteArray::fromBase64Encoding(
            stored.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded)
            return QString::fromUtf8(*decoded);
        note = QStringLiteral("its password is not valid base64 and was left out");
    } else if (entry.m_strPassEncoding == QLatin1String("crypt")) {
        note = QStringLiteral("its password is encrypted with FileZilla's master password and was "
                              "left out");
    } else {
        note = QStringLiteral("its password is stored in a form Pelko does not know and was left "
                              "out");
    }
    return {};
}

// FileZilla's server path, or a plain absolute path as older lists have it.
QString RemoteDirectory(const SiteEntry& entry, QString& note) {
    const QString stored = entry.m_values.value(QStringLiteral("RemoteDir")).trimmed();
    if (stored.isEmpty() || stored.startsWith(QLatin1Char('/')))
        return stored;
    const QString path = DecodeServerPath(stored);
    if (path.isEmpty())
        note = QStringLiteral("its remote folder is not in a form Pelko reads and was left out");
    return path;
}

// Why a field is too long for the dialog to take, or nothing.
QString TooLong(const HostProfile& profile) {
    const struct {
        const QString& m_strValue;
        const char* m_pszWhat;
        int m_nLimit;
    } fields[] = {
        {profile.m_strHost, "host", ProfileLimit::HOST},
        {profile.m_strUser, "user name", ProfileLimit::LOGIN},
        {profile.m_strPass, "password", ProfileLimit::LOGIN},
        {profile.m_strRemoteDir, "remote folder", ProfileLimit::PATH},
        {profile.m_strLocalDir, "local folder", ProfileLimit::PATH},
    };
    for (const auto& field : fields) {
        if (field.m_strValue.size() > field.m_nLimit)
            return QStringLiteral("its %1 is longer than %2 characters")
                .arg(QLatin1String(field.m_pszWhat))
                .arg(field.m_nLimit);
    }
    return {};
}

bool IsAnonymous(const SiteEntry& entry) {
    bool ok = false;
    const int logonType = entry.m_values.value(QStringLiteral("Logontype")).trimmed().toInt(&ok);
    return ok && logonType == FZ_ANONYMOUS;
}

// The profile of one site, or why it is skipped; notes say what was left out of it.
std::optional<HostProfile> SiteProfile(const SiteEntry& entry, const QString& name, QString& reason,
                                       QStringList& notes) {
    const auto choice = ChooseProtocol(entry.m_values.value(QStringLiteral("Protocol")), reason);
    if (!choice)
        return std::nullopt;
    const auto host = HostField(entry, choice->m_nDefaultPort, reason);
    if (!host)
        return std::nullopt;
    HostProfile profile;
    profile.m_strProfile = name;
    profile.m_strHost = *host;
    profile.m_strUser = entry.m_values.value(QStringLiteral("User"));
    QString note;
    profile.m_strPass = Password(entry, note);
    if (IsAnonymous(entry)) {
        profile.m_strUser = QStringLiteral("anonymous");
        profile.m_strPass.clear();
    }
    if (!note.isEmpty())
        notes << note;
    note.clear();
    profile.m_strRemoteDir = RemoteDirectory(entry, note);
    if (!note.isEmpty())
        notes << note;
    profile.m_strLocalDir = entry.m_values.value(QStringLiteral("LocalDir"));
    profile.m_bPassive =
        entry.m_values.value(QStringLiteral("PasvMode")).trimmed() != QLatin1String("MODE_ACTIVE");
    profile.m_encryption = choice->m_encryption;
    profile.m_protocol = choice->m_protocol;
    reason = TooLong(profile);
    if (!reason.isEmpty())
        return std::nullopt;
    return profile;
}

bool NameTaken(const QStringList& taken, const QString& name) {
    return taken.contains(name, Qt::CaseInsensitive);
}

// Reads the number at pos and steps over it and the blank after it.
std::optional<int> ReadLength(const QString& text, qsizetype& pos) {
    qsizetype end = text.indexOf(QLatin1Char(' '), pos);
    if (end < 0)
        end = text.size();
    bool ok = false;
    const int length = text.mid(pos, end - pos).toInt(&ok);
    pos = end + 1;
    return ok && length >= 0 ? std::optional<int>(length) : std::nullopt;
}

} // namespace

QString DefaultSiteManagerPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/filezilla/sitemanager.xml");
}

QString DecodeServerPath(const QString& encoded) {
    qsizetype pos = 0;
    const auto type = ReadLength(encoded, pos);
    const auto prefixLength = ReadLength(encoded, pos);
    if (!type || !prefixLength || *prefixLength != 0)
        return {}; // a prefix belongs to the paths of VMS, DOS and the like
    QStringList segments;
    while (pos < encoded.size()) {
        const auto length = ReadLength(encoded, pos);
        if (!length || *length == 0 || pos + *length > encoded.size())
            return {};
        segments << encoded.mid(pos, *length);
        pos += *length;
        if (pos < encoded.size() && encoded[pos] != QLatin1Char(' '))
            return {};
        ++pos;
    }
    return QLatin1Char('/') + segments.join(QLatin1Char('/'));
}

SiteImport ParseSiteManager(const QByteArray& xml, const QStringList& existingNames) {
    SiteImport result;
    const std::optional<std::vector<SiteEntry>> entries =
        SiteListReader(xml).Read(result.m_strError);
    if (!entries)
        return result;
    QStringList taken = existingNames;
    for (const SiteEntry& entry : *entries) {
        const QString name = ProfileName(entry);
        const QString shown = name.isEmpty() ? QStringLiteral("(a site without a name)") : name;
        QString reason;
        QStringList notes;
        std::optional<HostProfile> profile = SiteProfile(entry, name, reason, notes);
        if (profile && name.isEmpty()) // its name was made of characters a name cannot keep
            reason = QStringLiteral("it has no usable name");
        else if (profile && NameTaken(taken, name))
            reason = QStringLiteral("a profile of this name exists already");
        if (!reason.isEmpty()) {
            result.m_skipped.push_back({shown, reason});
            continue;
        }
        taken << name;
        result.m_profiles.push_back(*profile);
        for (const QString& note : notes)
            result.m_notes.push_back({shown, note});
    }
    return result;
}

SiteImport ReadSiteManager(const QString& path, const QStringList& existingNames) {
    SiteImport result;
    const QFileInfo info(path);
    QFile file(path);
    if (!info.exists())
        result.m_strError = QStringLiteral("There is no file %1.").arg(path);
    else if (!info.isFile())
        result.m_strError = QStringLiteral("%1 is not a file.").arg(path);
    else if (!file.open(QIODevice::ReadOnly))
        result.m_strError =
            QStringLiteral("%1 could not be read: %2").arg(path, file.errorString());
    if (!result.m_strError.isEmpty())
        return result;
    const QByteArray bytes = file.read(SITE_LIST_LIMIT + 1);
    if (file.error() != QFileDevice::NoError)
        result.m_strError =
            QStringLiteral("%1 could not be read: %2").arg(path, file.errorString());
    else if (bytes.size() > SITE_LIST_LIMIT)
        result.m_strError =
            QStringLiteral("%1 is larger than %2 MiB: it is not a FileZilla site list.")
                .arg(path, QString::number(SITE_LIST_LIMIT / (1024 * 1024)));
    if (!result.m_strError.isEmpty())
        return result;
    result = ParseSiteManager(bytes, existingNames);
    if (!result.m_strError.isEmpty())
        result.m_strError =
            QStringLiteral("%1 is not a FileZilla site list: %2.").arg(path, result.m_strError);
    return result;
}
