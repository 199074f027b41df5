#include "local_directory.h"

#include "platform/utf8_text.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// The bytes 0x80..0xFF that are not part of valid UTF-8 stand as U+DC80..U+DCFF in text.
constexpr char16_t ESCAPED_BYTE_BASE = 0xDC00;

bool IsEscapedByte(QStringView text, qsizetype i) {
    const char16_t c = text[i].unicode();
    // After a high surrogate it is the second half of a character of its own.
    return c >= 0xDC80 && c <= 0xDCFF && (i == 0 || !text[i - 1].isHighSurrogate());
}

LocalFileItem ItemFromStat(const QByteArray& name, const struct stat& info) {
    LocalFileItem item;
    item.m_strName = name;
    item.m_dwAttributes = S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : 0;
    item.m_dwSize = S_ISDIR(info.st_mode) ? 0 : static_cast<std::uint64_t>(info.st_size);
    item.m_ftModified = FileTimeFromUnix(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    return item;
}

} // namespace

QString LocalPathText(QByteArrayView bytes) {
    return Utf8ToText(bytes, [](unsigned char byte) { return char16_t(ESCAPED_BYTE_BASE + byte); });
}

QByteArray LocalPathBytes(QStringView text) {
    QByteArray bytes;
    qsizetype plain = 0; // where the text not yet taken begins
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!IsEscapedByte(text, i))
            continue;
        bytes += text.sliced(plain, i - plain).toUtf8();
        bytes += char(text[i].unicode() - ESCAPED_BYTE_BASE);
        plain = i + 1;
    }
    return bytes + text.sliced(plain).toUtf8();
}

bool ReadLocalDirectory(const QByteArray& directory,
                        const std::function<void(const LocalFileItem&)>& entry) {
    DIR* dir = ::opendir(directory.constData());
    if (!dir)
        return false;
    const bool root = directory == "/";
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
        entry(ItemFromStat(QByteArray(name), info));
    }
    ::closedir(dir);
    return true;
}

bool IsLocalDirectory(const QByteArray& path) {
    struct stat info {};
    return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

QByteArray JoinLocalPath(const QByteArray& directory, const QByteArray& name) {
    return directory.endsWith('/') ? directory + name : directory + '/' + name;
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
