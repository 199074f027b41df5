#pragma once

#include "filelist/file_items.h"

#include <QByteArray>
#include <QString>
#include <functional>

// Local names and paths are bytes: every file operation uses exactly the bytes the directory
// gave. Where a path has to be text (the current directory, which typed text also sets), each
// byte that is not part of valid UTF-8 is held as the lone surrogate U+DC80..U+DCFF, so that
// the text gives back the same bytes. A name or path is shown with Utf8ForDisplay.
QString LocalPathText(QByteArrayView bytes);
QByteArray LocalPathBytes(QStringView text);

// Calls back with every entry of a directory, hidden ones too, "." left out and ".." left out
// in "/". A symbolic link to a directory counts as a folder. False if it cannot be read.
bool ReadLocalDirectory(const QByteArray& directory,
                        const std::function<void(const LocalFileItem&)>& entry);

// Whether the path names a directory now (following links).
bool IsLocalDirectory(const QByteArray& path);

// The path of an entry of a directory: one '/' between them.
QByteArray JoinLocalPath(const QByteArray& directory, const QByteArray& name);

// The directory above: everything before the last '/', "/" when that leaves nothing.
QString LocalParentDirectory(const QString& directory);

// A name typed for a new or renamed entry must name one entry in the directory: not empty,
// no '/', no NUL, not "." or "..".
bool IsPlainLocalName(const QString& name);
