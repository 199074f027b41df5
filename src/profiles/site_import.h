#pragma once

#include "profiles/profile_store.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

// A site of another client's list, by the name it would have had here, and what became of it.
struct SiteNote {
    QString m_strName;
    QString m_strText;
};

// What a site list gives: the profiles to store, the sites left out and why, and what was left
// out of imported sites. When m_strError is set the list could not be read and holds nothing.
struct SiteImport {
    std::vector<HostProfile> m_profiles;
    std::vector<SiteNote> m_skipped;
    std::vector<SiteNote> m_notes;
    QString m_strError;
};

// Where FileZilla keeps its site list for this user.
QString DefaultSiteManagerPath();

// The most of a site list that is read; a larger file is no site list.
constexpr qint64 SITE_LIST_LIMIT = 16 * 1024 * 1024;

// Reads FileZilla's site list (sitemanager.xml). Sites in folders are named "Folder - Site"; a
// name that one of existingNames or an earlier site has already (letter case aside) is skipped.
SiteImport ParseSiteManager(const QByteArray& xml, const QStringList& existingNames);

// The same for a file, read up to SITE_LIST_LIMIT.
SiteImport ReadSiteManager(const QString& path, const QStringList& existingNames);

// FileZilla's form of a server path, "1 0 4 home 4 user" for /home/user: the server type, the
// length of a prefix and the prefix, then each segment's length and text. Empty where the text
// is not in that form or names a path that is not a Unix one.
QString DecodeServerPath(const QString& encoded);
