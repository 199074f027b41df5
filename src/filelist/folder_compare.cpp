/*
 * Compares the entries of two folders by exact name and gives each entry a RowMark for the list's
 * tint and tooltip. Every entry starts marked as present on its side only. A name found on both
 * sides has its marks reset to none, and MarkPair then judges kind, size and time. CompareMarkText
 * turns a mark into the row's tooltip text.
 */
#include "folder_compare.h"

#include <unordered_map>

namespace {

bool IsFile(CompareKind kind) {
    return kind == CompareKind::File;
}

bool IsNewer(FILETIME time, FILETIME other, FILETIME step) {
    // Times are compared in whole steps. With a step of 20,000,000 ticks, times of 10,000,000 and
    // 15,000,000 both give 0, so neither is newer. A zero time is never newer and never beaten.
    return time != 0 && other != 0 && time / step > other / step;
}

// The marks of two entries of the same name.
void MarkPair(const CompareEntry& left, const CompareEntry& right, FILETIME step, RowMark& leftMark,
              RowMark& rightMark) {
    // A link on either side leaves both entries unmarked.
    if (left.m_kind == CompareKind::Link || right.m_kind == CompareKind::Link)
        return;
    if (IsFile(left.m_kind) != IsFile(right.m_kind)) {
        leftMark.m_mark = rightMark.m_mark = CompareMark::KindDiffers;
        return;
    }
    // Two folders of the same name stay unmarked.
    if (!IsFile(left.m_kind))
        return;
    leftMark.m_nOtherSize = right.m_nSize;
    rightMark.m_nOtherSize = left.m_nSize;
    leftMark.m_bNewer = IsNewer(left.m_ftModified, right.m_ftModified, step);
    rightMark.m_bNewer = IsNewer(right.m_ftModified, left.m_ftModified, step);
    // A size difference outranks time, but m_bNewer stays set so the tooltip can add that this
    // side is newer.
    if (left.m_nSize != right.m_nSize) {
        leftMark.m_mark = rightMark.m_mark = CompareMark::SizeDiffers;
        return;
    }
    if (leftMark.m_bNewer)
        leftMark.m_mark = CompareMark::NewerHere;
    if (rightMark.m_bNewer)
        rightMark.m_mark = CompareMark::NewerHere;
}

std::vector<RowMark> UnmatchedMarks(const std::vector<CompareEntry>& entries) {
    std::vector<RowMark> marks(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // m_kind and m_nSize are filled only here, and they survive when a match clears the mark.
        marks[i].m_mark = CompareMark::OnlyHere;
        marks[i].m_kind = entries[i].m_kind;
        marks[i].m_nSize = entries[i].m_nSize;
    }
    return marks;
}

// "1,234,567": the groups of three digits apart, the same in every locale.
QString GroupedNumber(std::uint64_t value) {
    QString digits = QString::number(value);
    // For 1234567, commas go in at 4 and then at 1, giving 1,234,567.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QLatin1Char(','));
    return digits;
}

} // namespace

FolderComparison CompareFolders(const std::vector<CompareEntry>& left,
                                const std::vector<CompareEntry>& right, FILETIME timeStep) {
    // A step of zero would divide by zero in IsNewer, so it becomes one tick.
    const FILETIME step = timeStep == 0 ? 1 : timeStep;
    FolderComparison result{UnmatchedMarks(left), UnmatchedMarks(right)};
    std::unordered_map<std::string_view, std::size_t> rightByName;
    rightByName.reserve(right.size());
    // emplace keeps the first of duplicate names on the right, so later ones stay marked as only
    // here. The map's keys view the right entries' names.
    for (std::size_t i = 0; i < right.size(); ++i)
        rightByName.emplace(right[i].m_name, i);
    for (std::size_t i = 0; i < left.size(); ++i) {
        const auto found = rightByName.find(left[i].m_name);
        if (found == rightByName.end())
            continue;
        RowMark& leftMark = result.m_left[i];
        RowMark& rightMark = result.m_right[found->second];
        leftMark.m_mark = rightMark.m_mark = CompareMark::None;
        MarkPair(left[i], right[found->second], step, leftMark, rightMark);
    }
    return result;
}

QString CompareMarkText(const RowMark& mark) {
    switch (mark.m_mark) {
    case CompareMark::None:
        return QString();
    case CompareMark::OnlyHere:
        return QStringLiteral("Only here");
    case CompareMark::SizeDiffers:
        return QStringLiteral("Size differs: %1 vs %2 bytes%3")
            .arg(GroupedNumber(mark.m_nSize), GroupedNumber(mark.m_nOtherSize),
                 mark.m_bNewer ? QStringLiteral(", newer here") : QString());
    case CompareMark::NewerHere:
        return QStringLiteral("Newer here");
    case CompareMark::KindDiffers:
        // m_kind is this side's kind, so a folder here means a file there.
        return mark.m_kind == CompareKind::Folder ? QStringLiteral("Folder here, file there")
                                                  : QStringLiteral("File here, folder there");
    }
    return QString();
}
