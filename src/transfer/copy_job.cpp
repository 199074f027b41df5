/*
 * Collects a copy job's steps with their file and byte totals, formats its progress, and splits or
 * joins the '/'-separated relative paths that its items carry.
 */
#include "copy_job.h"

#include "byte_amounts.h"

void CCopyJob::Add(CopyItem item) {
    // Folders add a step but count neither as files nor as bytes.
    if (!item.m_bFolder) {
        ++m_nFiles;
        m_nBytes += item.m_nSize;
    }
    m_items.push_back(std::move(item));
}

QString CopyJobProgressText(std::size_t fileNumber, std::size_t fileCount, std::uint64_t doneBytes,
                            std::uint64_t totalBytes) {
    return QStringLiteral("file %1 of %2, ").arg(fileNumber).arg(fileCount) +
           ByteAmountsText(doneBytes, totalBytes);
}

std::string JoinRelativePath(std::string_view folder, std::string_view name) {
    if (folder.empty())
        return std::string(name);
    std::string path(folder);
    path += '/';
    path += name;
    return path;
}

std::string ParentPath(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    // "/a" gives "/", "a/b" gives "a", and "a" gives an empty folder.
    if (slash == 0)
        return "/";
    return std::string(slash == std::string_view::npos ? std::string_view()
                                                       : path.substr(0, slash));
}

std::string_view LastPathName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    // A trailing slash gives an empty name: "a/b/" yields "".
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}
