#include "local_directory.h"

#include <QFile>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

LocalFileItem ItemFromStat(const QString& name, const struct stat& info) {
    LocalFileItem item;
    item.m_strName = name;
    item.m_dwAttributes = S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : 0;
    item.m_dwSize = S_ISDIR(info.st_mode) ? 0 : static_cast<std::uint64_t>(info.st_size);
    item.m_ftModified = FileTimeFromUnix(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    return item;
}

} // namespace

bool ReadLocalDirectory(const QString& directory,
                        const std::function<void(const LocalFileItem&)>& entry) {
    DIR* dir = ::opendir(QFile::encodeName(directory).constData());
    if (!dir)
        return false;
    const bool root = directory == QLatin1String("/");
    const int fd = ::dirfd(dir);
    while (const dirent* found = ::readdir(dir)) {
        const char* name = found->d_name;
        const bool dot = name[0] == '.' && name[1] == '\0';
        const bool dotDot = name[0] == '.' && name[1] == '.' && name[2] == '\0';
        if (dot || (dotDot && root))
            continue;
        // The link's target tells whether it is a folder; a dangling link is listed as itself.
        struct stat info {};
        if (::fstatat(fd, name, &info, 0) != 0 &&
            ::fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        entry(ItemFromStat(QFile::decodeName(name), info));
    }
    ::closedir(dir);
    return true;
}

bool IsLocalDirectory(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

QString JoinLocalPath(const QString& directory, const QString& name) {
    return directory.endsWith(QLatin1Char('/')) ? directory + name
                                                : directory + QLatin1Char('/') + name;
}

QString LocalParentDirectory(const QString& directory) {
    QString path = directory;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1); // "/tmp/" is /tmp itself, whose parent is "/"
    const QString parent = path.left(path.lastIndexOf(QLatin1Char('/')));
    return parent.isEmpty() ? QStringLiteral("/") : parent;
}

bool IsPlainLocalName(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}
