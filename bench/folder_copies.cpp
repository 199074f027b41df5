/*
 * Makes folders of pseudo-random files and checks a copied folder against its source.
 * WriteFileFolder names each file by its zero-padded index and seeds it with its own number, so
 * the files differ and sort by name in the order they were made. CheckFolderCopy lists both
 * folders sorted by name, matches them pair by pair on name and size, and compares the bytes of
 * only a sample of them through CompareFiles.
 */
#include "folder_copies.h"

#include "transfer_files.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <sys/stat.h>

namespace {

QFileInfoList FilesOf(const std::string& folder) {
    return QDir(QString::fromStdString(folder)).entryInfoList(QDir::Files, QDir::Name);
}

} // namespace

Failure WriteFileFolder(const std::string& path, std::size_t files, std::uint64_t bytes) {
    // mkdir fails when the path already exists or its parent is missing, so the folder is always
    // new.
    if (::mkdir(path.c_str(), 0755) != 0)
        return "cannot make " + path;
    char name[32];
    for (std::size_t i = 0; i < files; ++i) {
        // Index 42 gives "/file-000042.bin"; the zero padding keeps name order equal to index
        // order.
        std::snprintf(name, sizeof(name), "/file-%06zu.bin", i);
        // Seed i + 1 gives each file a different seed, so no two files hold the same bytes.
        if (Failure failure = WriteRandomFile(path + name, bytes, i + 1))
            return failure;
    }
    return std::nullopt;
}

Failure CheckFolderCopy(const std::string& source, const std::string& copy,
                        std::size_t compareEvery) {
    const QFileInfoList expected = FilesOf(source);
    const QFileInfoList actual = FilesOf(copy);
    if (actual.size() != expected.size())
        return copy + " holds " + std::to_string(actual.size()) + " files of " +
               std::to_string(expected.size());
    // Both lists are sorted by name, so a missing or extra file shows up as a name mismatch at the
    // first index where they part.
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const std::string path = actual[i].filePath().toStdString();
        if (actual[i].fileName() != expected[i].fileName())
            return path + " is not " + expected[i].fileName().toStdString();
        if (actual[i].size() != expected[i].size())
            return path + " has " + std::to_string(actual[i].size()) + " bytes of " +
                   std::to_string(expected[i].size());
        // compareEvery must be at least 1. With compareEvery 100 and 250 files, the files at
        // indices 0, 100, 200 and 249 have their bytes compared.
        const bool compared = std::size_t(i) % compareEvery == 0 || i + 1 == expected.size();
        if (compared) {
            if (Failure failure = CompareFiles(expected[i].filePath().toStdString(), path))
                return failure;
        }
    }
    return std::nullopt;
}
