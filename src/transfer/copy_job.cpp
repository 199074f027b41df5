#include "copy_job.h"

#include <array>

void CCopyJob::Add(CopyItem item) {
    if (!item.m_bFolder) {
        ++m_nFiles;
        m_nBytes += item.m_nSize;
    }
    m_items.push_back(std::move(item));
}

QString CopyJobProgressText(std::size_t fileNumber, std::size_t fileCount, std::uint64_t doneBytes,
                            std::uint64_t totalBytes) {
    const QString files = QStringLiteral("file %1 of %2").arg(fileNumber).arg(fileCount);
    static constexpr std::array<const char*, 4> UNITS = {"kB", "MB", "GB", "TB"};
    if (totalBytes < 1000)
        return files + QStringLiteral(", %1 of %2 bytes").arg(doneBytes).arg(totalBytes);
    double scale = 1000;
    std::size_t unit = 0;
    while (unit + 1 < UNITS.size() && totalBytes >= scale * 1000) {
        scale *= 1000;
        ++unit;
    }
    return files + QStringLiteral(", %1 of %2 %3")
                       .arg(double(doneBytes) / scale, 0, 'f', 1)
                       .arg(double(totalBytes) / scale, 0, 'f', 1)
                       .arg(QLatin1String(UNITS[unit]));
}

std::string JoinRelativePath(std::string_view folder, std::string_view name) {
    if (folder.empty())
        return std::string(name);
    std::string path(folder);
    path += '/';
    path += name;
    return path;
}

std::string_view LastPathName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}
