#pragma once

#include "filelist/file_items.h"

#include <QList>
#include <QString>
#include <algorithm>
#include <type_traits>
#include <vector>

// A delete removes folders and files only: the parent row, links and drive rows stay. Where the
// protocol removes a link itself, never what it leads to (SFTP), links go too.
bool IsDeletable(int image, bool links = false);

// The question asked before a delete that a key or a menu started, such as "Delete 2 files and
// 1 folder?"; for the server's entries it ends "from the server?".
QString DeleteQuestion(int files, int folders, bool fromServer);

// An entry a delete removes, by its name: rows move or go while the user is asked.
template <class Name> struct DeleteEntry {
    Name m_strName;
    int m_nImage;
};

// The rows of a list that a delete of them removes, in the order given.
template <class Model>
auto DeletableEntries(const Model& model, const QList<int>& rows, bool links = false) {
    using Name = std::decay_t<decltype(model.At(0).m_strName)>;
    std::vector<DeleteEntry<Name>> entries;
    for (const int row : rows) {
        if (IsDeletable(model.RowImage(row), links))
            entries.push_back({model.At(row).m_strName, model.RowImage(row)});
    }
    return entries;
}

template <class Name>
QString DeleteQuestionFor(const std::vector<DeleteEntry<Name>>& entries, bool fromServer) {
    const auto folders = std::count_if(entries.begin(), entries.end(), [](const auto& entry) {
        return entry.m_nImage == IMG_FOLDER;
    });
    return DeleteQuestion(int(entries.size() - std::size_t(folders)), int(folders), fromServer);
}
