#pragma once

#include "filelist/file_items.h"

#include <string_view>
#include <vector>

// Whether the desktop's file managers hide an entry of this name: it begins with '.'. The ".."
// row is never hidden.
bool IsHiddenName(std::string_view name);

// Leaves out the rows of hidden entries, keeping the order of the others.
void DropHiddenRows(std::vector<ItemRow<RemoteFileItem>>& rows);
