#pragma once

#include "filelist/file_time.h"

#include <QByteArray>
#include <cstdint>
#include <vector>

// One entry that a walk of a local folder meets.
struct LocalWalkEntry {
    enum class Kind {
        Folder,
        File,
        LinkToFolder, // not followed: a link may lead back up and never end
        NotAFile,     // a pipe, device or socket, or a link that leads nowhere
        Unreadable    // a folder whose entries cannot be read
    };
    Kind m_kind;
    QByteArray m_strPath;     // as the file system's bytes
    QByteArray m_strRelative; // from the walked folder's parent, names joined by '/'
    std::uint64_t m_nSize = 0;
    FILETIME m_ftModified = 0; // UTC
    int m_nError = 0;          // Unreadable: the errno
};

// Walks the folder at path, whose own name is name, depth-first: the folder first, then its
// entries by name, each folder's entries right after it. A link to a file counts as the file.
std::vector<LocalWalkEntry> WalkLocalFolder(const QByteArray& path, const QByteArray& name);
