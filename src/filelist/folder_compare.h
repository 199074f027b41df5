#pragma once

#include "filelist/file_time.h"

#include <QString>
#include <cstdint>
#include <string_view>
#include <vector>

// How an entry of one folder stands against the entry of the same name in the other folder.
enum class CompareMark : std::uint8_t {
    None,        // the same, or not told apart
    OnlyHere,    // no entry of that name there
    SizeDiffers, // both files, of different sizes
    NewerHere,   // both files of one size, this one's time the later
    KindDiffers, // a folder on one side, a file on the other
};

// What is compared of an entry: a link is compared by its presence only, as a folder is.
enum class CompareKind : std::uint8_t { File, Folder, Link };

struct CompareEntry {
    std::string_view m_name; // the entry's bytes
    CompareKind m_kind;
    std::uint64_t m_nSize;
    FILETIME m_ftModified; // UTC; 0 when not known
};

// An entry's mark, with what its tooltip tells.
struct RowMark {
    CompareMark m_mark = CompareMark::None;
    CompareKind m_kind = CompareKind::File;
    std::uint64_t m_nSize = 0;
    std::uint64_t m_nOtherSize = 0;
    bool m_bNewer = false; // the later time of two files, whatever their sizes
};

struct FolderComparison {
    std::vector<RowMark> m_left;  // one per entry of the left folder, in its order
    std::vector<RowMark> m_right; // one per entry of the right folder
};

// Times are as exact as the coarser side's: one second where both give seconds, one minute
// where one side gives only minutes (a LIST listing).
constexpr FILETIME SECOND_STEP = FILETIME(TICKS_PER_SECOND);
constexpr FILETIME MINUTE_STEP = 60 * SECOND_STEP;

// Matches the entries of two folders by name (bytes, letter case counting) and marks every
// entry that exists on one side only, every file whose size differs from its namesake's and
// every file whose time is later than its namesake's at the precision timeStep (both times cut
// to whole steps). Folders and links count by presence only; a time of 0 is never newer.
FolderComparison CompareFolders(const std::vector<CompareEntry>& left,
                                const std::vector<CompareEntry>& right, FILETIME timeStep);

// The tooltip of a marked entry ("Only here", "Size differs: 1,234 vs 1,200 bytes",
// "Newer here", ...); empty for None.
QString CompareMarkText(const RowMark& mark);
