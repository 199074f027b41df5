#pragma once

#include "filelist/file_time.h"

#include <QString>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One step of a copy job: a folder to make on the target side, or a file to move.
struct CopyItem {
    bool m_bFolder = false;
    // The server's path, relative to the remote directory shown: plain names joined by '/'.
    std::string m_strRemote;
    // The local path, as the file system's bytes.
    std::string m_strLocal;
    std::uint64_t m_nSize = 0;
    bool m_bSizeKnown = true;  // a link row's size is the link's, not its file's
    FILETIME m_ftModified = 0; // the source's, UTC; 0 when unknown
    bool m_bExactTime = false; // to the second, from the file system or the server's facts
};

// The steps of one copy job in the order they run, and its totals.
class CCopyJob {
public:
    void Add(CopyItem item);
    const std::vector<CopyItem>& Items() const { return m_items; }
    std::size_t FileCount() const { return m_nFiles; }
    std::uint64_t TotalBytes() const { return m_nBytes; }

private:
    std::vector<CopyItem> m_items;
    std::size_t m_nFiles = 0;
    std::uint64_t m_nBytes = 0;
};

// "file 12 of 340, 1.2 of 3.4 GB": both amounts in the unit of the total (decimal units).
QString CopyJobProgressText(std::size_t fileNumber, std::size_t fileCount, std::uint64_t doneBytes,
                            std::uint64_t totalBytes);

// The path of an entry of a folder: the name alone for the top folder (an empty path).
std::string JoinRelativePath(std::string_view folder, std::string_view name);

// The folder of a path: "/" for an entry of the root, empty for a name alone.
std::string ParentPath(std::string_view path);

// The last name of a relative path.
std::string_view LastPathName(std::string_view path);
