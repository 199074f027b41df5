/*
 * Walks a local folder tree into one flat, depth-first list. The root must be a directory, else
 * the list holds one Unreadable entry with the error. A folder whose names cannot be read stays in
 * the list, turned Unreadable with its errno, and nothing below it is listed. Each folder's names
 * are sorted by bytes before they are visited.
 */
#include "local_walk.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

namespace {

QByteArray Joined(const QByteArray& folder, const QByteArray& name) {
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// The names in a folder, "." and ".." left out, in byte order; false with errno set.
bool FolderNames(const QByteArray& path, std::vector<QByteArray>& names) {
    DIR* dir = ::opendir(path.constData());
    if (!dir)
        return false;
    // readdir returns null both at the end and on failure; errno, cleared before each call, tells
    // them apart.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.push_back(name);
        errno = 0;
    }
    // Saved before closedir, which may change errno, and restored for the caller.
    const int error = errno;
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    errno = error;
    return error == 0;
}

void Walk(const QByteArray& path, const QByteArray& relative, const struct stat& info,
          std::vector<LocalWalkEntry>& entries) {
    entries.push_back({LocalWalkEntry::Kind::Folder, path, relative, 0,
                       FileTimeFromUnix(info.st_mtim.tv_sec, info.st_mtim.tv_nsec)});
    std::vector<QByteArray> names;
    if (!FolderNames(path, names)) {
        entries.back().m_kind = LocalWalkEntry::Kind::Unreadable;
        entries.back().m_nError = errno;
        return;
    }
    for (const QByteArray& name : names) {
        const QByteArray childPath = Joined(path, name);
        const QByteArray childRelative = relative + '/' + name;
        struct stat own {};
        struct stat target {};
        // lstat sees the entry and stat its target: an entry found by lstat whose target stat
        // cannot reach is a dangling link and becomes NotAFile.
        const bool exists = ::lstat(childPath.constData(), &own) == 0;
        const bool reaches = exists && ::stat(childPath.constData(), &target) == 0;
        if (reaches && S_ISDIR(target.st_mode)) {
            if (S_ISLNK(own.st_mode))
                entries.push_back({LocalWalkEntry::Kind::LinkToFolder, childPath, childRelative});
            else
                Walk(childPath, childRelative, target, entries);
        } else if (reaches && S_ISREG(target.st_mode)) {
            entries.push_back({LocalWalkEntry::Kind::File, childPath, childRelative,
                               static_cast<std::uint64_t>(target.st_size),
                               FileTimeFromUnix(target.st_mtim.tv_sec, target.st_mtim.tv_nsec)});
        } else {
            entries.push_back({LocalWalkEntry::Kind::NotAFile, childPath, childRelative});
        }
    }
}

} // namespace

std::vector<LocalWalkEntry> WalkLocalFolder(const QByteArray& path, const QByteArray& name) {
    std::vector<LocalWalkEntry> entries;
    struct stat info {};
    const bool found = ::stat(path.constData(), &info) == 0;
    if (!found || !S_ISDIR(info.st_mode)) {
        entries.push_back(
            {LocalWalkEntry::Kind::Unreadable, path, name, 0, 0, found ? ENOTDIR : errno});
        return entries;
    }
    Walk(path, name, info, entries);
    return entries;
}
