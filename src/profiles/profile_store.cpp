#include "profile_store.h"

#include "platform/secret_protection.h"
#include "platform/settings.h"

namespace {

const QString HOSTS = QStringLiteral("Hosts");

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

QString ReadPassword(const QSettings& settings, const QString& defaultValue) {
    const QVariant stored = settings.value(QStringLiteral("Pass"));
    if (!stored.isValid())
        return defaultValue;
    if (stored.typeId() == QMetaType::QByteArray)
        return UnprotectSecret(stored.toByteArray()).value_or(defaultValue);
    return stored.toString(); // written by an older store, in the clear; protected when saved
}

} // namespace

void SaveProfile(const QString& name, const HostProfile& profile) {
    CSettings settings;
    settings.beginGroup(ProfileGroup(settings, name));
    settings.setValue(QStringLiteral("Profile"), profile.m_strProfile);
    settings.setValue(QStringLiteral("Host Address"), profile.m_strHost);
    settings.setValue(QStringLiteral("User"), profile.m_strUser);
    if (const std::optional<QByteArray> blob = ProtectSecret(profile.m_strPass))
        settings.setValue(QStringLiteral("Pass"), *blob);
    else
        settings.remove(QStringLiteral("Pass")); // never fall back to the clear text
    settings.setValue(QStringLiteral("Remote Directory"), profile.m_strRemoteDir);
    settings.setValue(QStringLiteral("Local Directory"), profile.m_strLocalDir);
    settings.endGroup();
}

HostProfile LoadProfile(const QString& name, const QString& defaultValue) {
    CSettings settings;
    settings.beginGroup(ProfileGroup(settings, name));
    const auto read = [&](const char* key) {
        const QVariant value = settings.value(QString::fromLatin1(key));
        return value.isValid() ? value.toString() : defaultValue;
    };
    HostProfile profile;
    profile.m_strProfile = read("Profile");
    profile.m_strHost = read("Host Address");
    profile.m_strUser = read("User");
    profile.m_strPass = ReadPassword(settings, defaultValue);
    profile.m_strRemoteDir = read("Remote Directory");
    profile.m_strLocalDir = read("Local Directory");
    return profile;
}

QStringList EnumProfiles() {
    CSettings settings;
    settings.beginGroup(HOSTS);
    QStringList names = settings.childGroups();
    names.removeAll(CURRENT_PROFILE);
    return names;
}
