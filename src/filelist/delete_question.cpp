/*
 * Decides which rows a delete may remove and words the confirmation question from the file and
 * folder counts.
 */
#include "delete_question.h"

namespace {

// Example: a count of 1 gives "1 file" and a count of 3 gives "3 files".
QString Count(int count, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

} // namespace

bool IsDeletable(int image, bool links) {
    return image == IMG_FOLDER || image == IMG_FILE || (links && image == IMG_LINK);
}

QString DeleteQuestion(int files, int folders, bool fromServer) {
    QStringList parts;
    if (files > 0)
        parts << Count(files, "file", "files");
    if (folders > 0)
        parts << Count(folders, "folder", "folders");
    const QString place = fromServer ? QStringLiteral(" from the server") : QString();
    return QStringLiteral("Delete ") + parts.join(QStringLiteral(" and ")) + place + '?';
}
