#pragma once

#include "filelist/file_time.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <string>

// Kinds of a remote entry.
constexpr int KIND_DIRECTORY = 0;
constexpr int KIND_LINK = 1;
constexpr int KIND_FILE = 2;

// Image indexes: also how the rest of the program tells what a row is.
constexpr int IMG_FIXED_DRIVE = 0;
constexpr int IMG_REMOVABLE_DRIVE = 1;
constexpr int IMG_CDROM_DRIVE = 2;
constexpr int IMG_FOLDER = 3;
constexpr int IMG_LINK = 4;
constexpr int IMG_FILE = 5;
constexpr int IMG_PARENT = 6;
constexpr int IMG_COUNT = 7;

// Columns, whose index is also the sort key.
constexpr int COL_NAME = 0;
constexpr int COL_SIZE = 1;
constexpr int COL_MODIFIED = 2;

constexpr std::uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;

// The name is kept as the directory's bytes, which need not be UTF-8, so that it names the entry
// exactly in later operations; a root row is named by its path.
struct LocalFileItem {
    std::uint32_t m_dwAttributes = 0;
    QByteArray m_strName;
    std::uint64_t m_dwSize = 0;
    FILETIME m_ftModified = 0;
};

// The name is kept as the server's bytes, so that it names the entry exactly in later commands.
struct RemoteFileItem {
    int m_nKind = KIND_FILE;
    std::string m_strName;
    std::uint64_t m_nSize = 0;
    FILETIME m_ftModified = 0;
};

// A row of a file list: its record and the index of its image.
template <class Item> struct ItemRow {
    Item m_item;
    int m_nImage;
};
