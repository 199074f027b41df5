#pragma once

#include "filelist/file_items.h"

#include <QString>
#include <functional>

// Calls back with every entry of a directory, hidden ones too, "." left out and ".." left out
// in "/". A symbolic link to a directory counts as a folder. False if it cannot be read.
bool ReadLocalDirectory(const QString& directory,
                        const std::function<void(const LocalFileItem&)>& entry);

// Whether the path names a directory now (following links).
bool IsLocalDirectory(const QString& path);

// The path of an entry of a directory: one '/' between them.
QString JoinLocalPath(const QString& directory, const QString& name);

// The directory above: everything before the last '/', "/" when that leaves nothing.
QString LocalParentDirectory(const QString& directory);

// A name typed for a new or renamed entry must name one entry in the directory: not empty,
// no '/', no NUL, not "." or "..".
bool IsPlainLocalName(const QString& name);
