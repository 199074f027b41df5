#pragma once

#include "filelist/file_items.h"

#include <QString>
#include <string_view>

// A local root row is named by its path, and no file name contains '/'.
bool IsLocalDriveName(QByteArrayView name);
// The server's names keep the old test: a second character ':'.
bool IsRemoteDriveName(std::string_view name);

// Compares bytes with A-Z folded to a-z and everything else as it is; a prefix comes first.
int CompareNamesNoCase(std::string_view first, std::string_view second);

// Negative when first comes before second under the sort key (COL_*), 0 when the key cannot
// tell them apart.
int CompareLocalItems(const LocalFileItem& first, const LocalFileItem& second, int key);
int CompareRemoteItems(const RemoteFileItem& first, const RemoteFileItem& second, int key);

int LocalItemImage(const LocalFileItem& item);
int RemoteItemImage(std::string_view name, int kind);

// Cell texts; times are shown with the given offset from UTC.
QString LocalColumnText(const LocalFileItem& item, int column, std::int64_t utcOffset);
QString RemoteColumnText(const RemoteFileItem& item, int column, std::int64_t utcOffset);
// How a remote name shows: bytes that are not UTF-8 show as replacement marks.
QString RemoteNameText(std::string_view name);

// Leading white space skipped, an optional sign, then decimal digits up to the first other
// character, in 64 bits; no digits, or a negative number, give 0.
std::uint64_t SizeFromText(std::string_view text);
