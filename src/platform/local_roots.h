#pragma once

#include <QString>
#include <string_view>
#include <vector>

// The roots of the machine, shown as the drive rows of the local list.
struct LocalRoot {
    enum Kind { Fixed, Removable, CdRom };
    QString m_strPath;
    Kind m_nKind;
};

// "/", the home directory, and every file system mounted under /media, /run/media or /mnt,
// ordered by path, from the text of /proc/self/mounts.
std::vector<LocalRoot> LocalRootsFromMounts(std::string_view mounts, const QString& home);

// The same for this machine, now.
std::vector<LocalRoot> LocalRoots();
