#pragma once

#include <QSettings>

// The per-user settings of Pelko: ~/.config/Quorvel/Pelko.conf (honouring XDG_CONFIG_HOME).
class CSettings : public QSettings {
public:
    CSettings()
        : QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quorvel"),
                    QStringLiteral("Pelko")) {}
};
