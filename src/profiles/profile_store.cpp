#include "profile_store.h"

#include "platform/secret_protection.h"
#include "platform/settings.h"

#include <QHash>
#include <optional>
#include <utility>

namespace {

const QString HOSTS = QStringLiteral("Hosts");

// Passwords that could not be stored protected, by profile group. They are kept in memory for
// this run only, so that the session the user just confirmed still logs in with its password.
QHash<QString, QString>& UnstoredPasswords() {
    static QHash<QString, QString> passwords;
    return passwords;
}

// The group of a profile, spelt as it was first stored whatever the letter case now.
QString ProfileGroup(QSettings& settings, const QString& name) {
    settings.beginGroup(HOSTS);
    const QStringList existing = settings.childGroups();
    settings.endGroup();
    for (const QString& group : existing) {
        if (group.compare(name, Qt::CaseInsensitive) == 0)
            return HOSTS + QLatin1Char('/') + group;
    }
    return HOSTS + QLatin1Char('/') + name;
}

QString ReadPassword(const QSettings& settings, const QString& group, const QString& defaultValue) {
    const QVariant stored = settings.value(QStringLiteral("Pass"));
    if (!stored.isValid())
        return UnstoredPasswords().value(group, defaultValue);
    if (stored.typeId() == QMetaType::QByteArray)
        return UnprotectSecret(stored.toByteArray()).value_or(defaultValue);
    return stored.toString(); // written by an older store, in the clear; protected when saved
}

constexpr std::pair<Encryption, const char*> ENCRYPTION_TEXTS[] = {
    {Encryption::Auto, "auto"},
    {Encryption::Require, "require"},
    {Encryption::Plain, "plain"},
};

QString EncryptionText(Encryption encryption) {
    for (const auto& [choice, text] : ENCRYPTION_TEXTS) {
        if (choice == encryption)
            return QLatin1String(text);
    }
    return {};
}

// Profiles stored before the choice existed, and texts this version does not know, stay plain.
Encryption ReadEncryption(const QSettings& settings) {
    const QString stored = settings.value(QStringLiteral("Encryption")).toString();
    for (const auto& [choice, text] : ENCRYPTION_TEXTS) {
        if (stored == QLatin1String(text))
            return choice;
    }
    return Encryption::Plain;
}

// Profiles stored before SFTP existed, and texts this version does not know, stay FTP.
Protocol ReadProtocol(const QSettings& settings) {
    return settings.value(QStringLiteral("Protocol")).toString() == QLatin1String("sftp")
               ? Protocol::Sftp
               : Protocol::Ftp;
}

// The stored group of the name, or nothing where no profile has that name.
std::optional<QString> StoredGroup(QSettings& settings, const QString& name) {
    const QString group = ProfileGroup(settings, name);
    settings.beginGroup(group);
    const bool stored = !settings.childKeys().isEmpty();
    settings.endGroup();
    return stored ? std::optional<QString>(group) : std::nullopt;
}

void RemoveGroup(QSettings& settings, const QString& group) {
    settings.remove(group);
    UnstoredPasswords().remove(group);
}

} // namespace

QString SaveProfile(const QString& name, const HostProfile& profile) {
    CSettings settings;
    const QString group = ProfileGroup(settings, name);
    settings.beginGroup(group);
    settings.setValue(QStringLiteral("Profile"), profile.m_strProfile);
    settings.setValue(QStringLiteral("Host Address"), profile.m_strHost);
    settings.setValue(QStringLiteral("User"), profile.m_strUser);
    const ProtectedSecret secret = ProtectSecret(profile.m_strPass);
    if (secret.m_blob) {
        settings.setValue(QStringLiteral("Pass"), *secret.m_blob);
        UnstoredPasswords().remove(group);
    } else {
        settings.remove(QStringLiteral("Pass")); // never fall back to the clear text
        UnstoredPasswords().insert(group, profile.m_strPass);
    }
    settings.setValue(QStringLiteral("Remote Directory"), profile.m_strRemoteDir);
    settings.setValue(QStringLiteral("Local Directory"), profile.m_strLocalDir);
    settings.setValue(QStringLiteral("Passive"),
                      profile.m_bPassive ? QStringLiteral("1") : QStringLiteral("0"));
    settings.setValue(QStringLiteral("Encryption"), EncryptionText(profile.m_encryption));
    settings.setValue(QStringLiteral("Protocol"), profile.m_protocol == Protocol::Sftp
                                                      ? QStringLiteral("sftp")
                                                      : QStringLiteral("ftp"));
    settings.endGroup();
    return secret.m_strError;
}

HostProfile LoadProfile(const QString& name, const QString& defaultValue) {
    CSettings settings;
    const QString group = ProfileGroup(settings, name);
    settings.beginGroup(group);
    const auto read = [&](const char* key) {
        const QVariant value = settings.value(QString::fromLatin1(key));
        return value.isValid() ? value.toString() : defaultValue;
    };
    HostProfile profile;
    profile.m_strProfile = read("Profile");
    profile.m_strHost = read("Host Address");
    profile.m_strUser = read("User");
    profile.m_strPass = ReadPassword(settings, group, defaultValue);
    profile.m_strRemoteDir = read("Remote Directory");
    profile.m_strLocalDir = read("Local Directory");
    // Profiles stored before passive mode existed have no value: they stay active.
    profile.m_bPassive = settings.value(QStringLiteral("Passive")).toString() == QLatin1String("1");
    profile.m_encryption = ReadEncryption(settings);
    profile.m_protocol = ReadProtocol(settings);
    return profile;
}

QStringList EnumProfiles() {
    CSettings settings;
    settings.beginGroup(HOSTS);
    QStringList names = settings.childGroups();
    names.removeAll(CURRENT_PROFILE);
    return names;
}

bool ProfileExists(const QString& name) {
    CSettings settings;
    return StoredGroup(settings, name).has_value();
}

QString DeleteProfile(const QString& name) {
    if (name.compare(CURRENT_PROFILE, Qt::CaseInsensitive) == 0)
        return QStringLiteral("\"%1\" is the copy of the profile confirmed last").arg(name);
    CSettings settings;
    const std::optional<QString> group = StoredGroup(settings, name);
    if (!group)
        return QStringLiteral("there is no profile named \"%1\"").arg(name);
    RemoveGroup(settings, *group);
    const QString current = ProfileGroup(settings, CURRENT_PROFILE);
    if (settings.value(current + QStringLiteral("/Profile"))
            .toString()
            .compare(name, Qt::CaseInsensitive) == 0)
        RemoveGroup(settings, current);
    settings.sync();
    if (settings.status() != QSettings::NoError)
        return QStringLiteral("the settings file %1 could not be written").arg(settings.fileName());
    return {};
}

QString DuplicateProfile(const QString& from, const QString& to) {
    HostProfile copy = LoadProfile(from, QString());
    copy.m_strProfile = to;
    return SaveProfile(to, copy);
}
