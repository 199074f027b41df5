/*
 * Turns the text of /proc/self/mounts into the list of roots. "/" and the home folder are always
 * included, plus mount points under /media, /run/media or /mnt, each with a kind taken from its
 * location and file system type. Parsing is kept apart from reading the file, so any mounts text
 * can be passed in. The result is sorted by path, with duplicates collapsed.
 */
#include "local_roots.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <string>

namespace {

// Mount points write blanks and other special bytes as \ooo octal escapes.
bool IsOctal(char c) {
    return c >= '0' && c <= '7';
}

std::string UnescapeMountPath(std::string_view field) {
    std::string path;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Example: the field "/media/my\040disk" becomes "/media/my disk", since 0*64+4*8+0 is 32.
        // A backslash without three octal digits after it stays as it is.
        if (field[i] == '\\' && i + 3 < field.size() && IsOctal(field[i + 1]) &&
            IsOctal(field[i + 2]) && IsOctal(field[i + 3])) {
            path +=
                char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            path += field[i];
        }
    }
    return path;
}

bool IsUnder(const QString& path, const char* folder) {
    const QString prefix = QString::fromLatin1(folder) + QLatin1Char('/');
    // The size check leaves out the folder itself: "/media/usb" is under "/media", but "/media/"
    // and "/mediax" are not.
    return path.startsWith(prefix) && path.size() > prefix.size();
}

} // namespace

std::vector<LocalRoot> LocalRootsFromMounts(std::string_view mounts, const QString& home) {
    std::vector<LocalRoot> roots = {{QStringLiteral("/"), LocalRoot::Fixed}};
    if (!home.isEmpty() && home != QLatin1String("/"))
        roots.push_back({home, LocalRoot::Fixed});
    std::size_t start = 0;
    while (start < mounts.size()) {
        std::size_t end = mounts.find('\n', start);
        if (end == std::string_view::npos)
            end = mounts.size();
        const std::string_view line = mounts.substr(start, end - start);
        start = end + 1;
        // device mount-point type options ...
        const std::size_t first = line.find(' ');
        const std::size_t second =
            first == std::string_view::npos ? first : line.find(' ', first + 1);
        const std::size_t third =
            second == std::string_view::npos ? second : line.find(' ', second + 1);
        // A line with fewer than three spaces, such as the empty piece after a final newline, is
        // skipped.
        if (third == std::string_view::npos)
            continue;
        const std::string mountPoint =
            UnescapeMountPath(line.substr(first + 1, second - first - 1));
        const std::string_view type = line.substr(second + 1, third - second - 1);
        const QString path = QFile::decodeName(QByteArray::fromStdString(mountPoint));
        const bool media = IsUnder(path, "/media") || IsUnder(path, "/run/media");
        if (!media && !IsUnder(path, "/mnt"))
            continue;
        LocalRoot::Kind kind = media ? LocalRoot::Removable : LocalRoot::Fixed;
        // An optical disc type overrides the location, so such a disc under /media is CdRom rather
        // than Removable.
        if (type == "iso9660" || type == "udf")
            kind = LocalRoot::CdRom;
        roots.push_back({path, kind});
    }
    std::sort(roots.begin(), roots.end(),
              [](const LocalRoot& a, const LocalRoot& b) { return a.m_strPath < b.m_strPath; });
    // unique needs equal paths next to each other, which the sort provides; it leaves one entry
    // per path, for example when the home folder is also a mount point under /mnt.
    roots.erase(std::unique(roots.begin(), roots.end(),
                            [](const LocalRoot& a, const LocalRoot& b) {
                                return a.m_strPath == b.m_strPath;
                            }),
                roots.end());
    return roots;
}

std::vector<LocalRoot> LocalRoots() {
    QFile mounts(QStringLiteral("/proc/self/mounts"));
    QByteArray text;
    // An unreadable file leaves the text empty, which gives just "/" and the home folder.
    if (mounts.open(QIODevice::ReadOnly))
        text = mounts.readAll();
    return LocalRootsFromMounts(std::string_view(text.constData(), std::size_t(text.size())),
                                QDir::homePath());
}
