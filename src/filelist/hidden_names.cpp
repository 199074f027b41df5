/*
 * Tells hidden names by a leading dot and drops their rows from a remote listing in place.
 */
#include "hidden_names.h"

#include <algorithm>

bool IsHiddenName(std::string_view name) {
    return name.starts_with('.') && name != "..";
}

void DropHiddenRows(std::vector<ItemRow<RemoteFileItem>>& rows) {
    std::erase_if(rows, [](const ItemRow<RemoteFileItem>& row) {
        return IsHiddenName(row.m_item.m_strName);
    });
}
