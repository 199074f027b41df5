/*
 * Turns an errno value from a local file operation into a LocalFailed result carrying the system's
 * text for it.
 */
#include "local_file_errors.h"

#include <cerrno>
#include <cstring>

namespace {

QString ErrnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

// EINVAL gets its own text naming a non-regular file.
SessionResult LocalFileRefused(int error) {
    return SessionResult::Failure(
        SessionResult::Kind::LocalFailed,
        error == EINVAL
            ? QStringLiteral("the local name is not a regular file")
            : QStringLiteral("the local file cannot be used (%1)").arg(ErrnoText(error)));
}

// what names the failed action, as in "created".
SessionResult LocalFileFailed(const char* what, int error) {
    return SessionResult::Failure(SessionResult::Kind::LocalFailed,
                                  QStringLiteral("the local file cannot be %1 (%2)")
                                      .arg(QLatin1String(what), ErrnoText(error)));
}
