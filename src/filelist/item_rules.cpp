/*
 * Holds the ordering, icon and cell-text rules of the local and remote lists. Both comparers rank
 * rows in fixed tiers before the sort key counts: the parent row first (locally a row being named
 * comes right after it), roots last, folders ahead of files. Only then does the key decide, and
 * any column other than size or time sorts by name. The text functions leave cells blank for the
 * parent row and, locally, for roots, and SizeFromText reads a size field without ever failing.
 */
#include "item_rules.h"

#include "platform/utf8_text.h"

namespace {

// Only ASCII A-Z fold: 'Q' (0x51) becomes 0x71, while a byte such as 0xC4 keeps its code.
template <class Char> unsigned Folded(Char c) {
    const auto code = static_cast<unsigned>(c);
    return code >= 'A' && code <= 'Z' ? code + ('a' - 'A') : code;
}

// Needs only operator<; equal values give 0, which the comparers pass on as a tie.
template <class Value> int CompareValues(Value first, Value second) {
    return first < second ? -1 : (second < first ? 1 : 0);
}

QString SizeText(std::uint64_t size) {
    return QString::number(size);
}

std::string_view View(const QByteArray& bytes) {
    return std::string_view(bytes.constData(), std::size_t(bytes.size()));
}

bool IsLocalFolder(const LocalFileItem& item) {
    return (item.m_dwAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

} // namespace

bool IsLocalDriveName(QByteArrayView name) {
    return name.startsWith('/');
}

bool IsRemoteDriveName(std::string_view name) {
    return name.size() >= 2 && name[1] == ':';
}

int CompareNamesNoCase(std::string_view first, std::string_view second) {
    // Bytes are compared unsigned, as the byte values they are.
    const std::size_t common = std::min(first.size(), second.size());
    // Example: "abc" vs "ABD" tie on 'a' and 'b', then 0x63 < 0x64 gives -1.
    for (std::size_t i = 0; i < common; ++i) {
        const unsigned a = Folded(static_cast<unsigned char>(first[i]));
        const unsigned b = Folded(static_cast<unsigned char>(second[i]));
        if (a != b)
            return a < b ? -1 : 1;
    }
    // When all shared bytes are equal, the shorter name comes first, so "ab" precedes "abc", and
    // equal lengths tie.
    return CompareValues(first.size(), second.size());
}

int CompareLocalItems(const LocalFileItem& first, const LocalFileItem& second, int key) {
    // A folder being created (empty name) sits right after the parent row.
    if (first.m_strName.isEmpty() && second.m_strName == "..")
        return 1;
    if (first.m_strName == ".." && second.m_strName.isEmpty())
        return -1;
    // Roots sink below every other entry, whatever the key.
    const bool firstDrive = IsLocalDriveName(first.m_strName);
    if (firstDrive != IsLocalDriveName(second.m_strName))
        return firstDrive ? 1 : -1;
    const bool firstFolder = IsLocalFolder(first);
    if (firstFolder != IsLocalFolder(second))
        return firstFolder ? -1 : 1;
    // Ties under size or time return 0 and do not fall back to the name.
    switch (key) {
    case COL_SIZE:
        return CompareValues(first.m_dwSize, second.m_dwSize);
    case COL_MODIFIED:
        return CompareValues(first.m_ftModified, second.m_ftModified);
    default:
        return CompareNamesNoCase(View(first.m_strName), View(second.m_strName));
    }
}

int CompareRemoteItems(const RemoteFileItem& first, const RemoteFileItem& second, int key) {
    // The parent row leads under every key; two parent rows tie.
    if (first.m_strName == "..")
        return second.m_strName == ".." ? 0 : -1;
    if (second.m_strName == "..")
        return 1;
    const bool firstDrive = IsRemoteDriveName(first.m_strName);
    if (firstDrive != IsRemoteDriveName(second.m_strName))
        return firstDrive ? 1 : -1;
    // Only KIND_DIRECTORY counts as a folder, so links sort among the files.
    const bool firstDirectory = first.m_nKind == KIND_DIRECTORY;
    if (firstDirectory != (second.m_nKind == KIND_DIRECTORY))
        return firstDirectory ? -1 : 1;
    switch (key) {
    case COL_SIZE:
        return CompareValues(first.m_nSize, second.m_nSize);
    case COL_MODIFIED:
        return CompareValues(first.m_ftModified, second.m_ftModified);
    default:
        return CompareNamesNoCase(first.m_strName, second.m_strName);
    }
}

int LocalItemImage(const LocalFileItem& item) {
    if (item.m_strName == "..")
        return IMG_PARENT;
    return IsLocalFolder(item) ? IMG_FOLDER : IMG_FILE;
}

int RemoteItemImage(std::string_view name, int kind) {
    if (name == "..")
        return IMG_PARENT;
    switch (kind) {
    case KIND_DIRECTORY:
        return IMG_FOLDER;
    case KIND_LINK:
        return IMG_LINK;
    default:
        return IMG_FILE;
    }
}

// A root shows only its name; a folder has no size and the parent row no time.
QString LocalColumnText(const LocalFileItem& item, int column, std::int64_t utcOffset) {
    const bool drive = IsLocalDriveName(item.m_strName);
    switch (column) {
    case COL_NAME:
        return Utf8ForDisplay(item.m_strName);
    case COL_SIZE:
        return drive || IsLocalFolder(item) ? QString() : SizeText(item.m_dwSize);
    default:
        return drive || item.m_strName == ".." ? QString()
                                               : FormatItemTime(item.m_ftModified, utcOffset);
    }
}

QString RemoteNameText(std::string_view name) {
    return QString::fromUtf8(name.data(), qsizetype(name.size()));
}

QString RemoteColumnText(const RemoteFileItem& item, int column, std::int64_t utcOffset) {
    if (column == COL_NAME)
        return RemoteNameText(item.m_strName);
    // Remote folders and links keep their size and time; only the parent row's are blank.
    if (item.m_strName == "..")
        return QString();
    return column == COL_SIZE ? SizeText(item.m_nSize)
                              : FormatItemTime(item.m_ftModified, utcOffset);
}

std::uint64_t SizeFromText(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    std::uint64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    return negative ? 0 : value;
}
