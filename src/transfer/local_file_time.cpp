/*
 * Sets only a file's modification time. The FILETIME, in 100-nanosecond ticks since 1601, is split
 * into Unix seconds and nanoseconds, and UTIME_OMIT leaves the access time unchanged.
 */
#include "local_file_time.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Seconds from 1601 to 1970.
constexpr std::int64_t UNIX_EPOCH_SECONDS = 11'644'473'600;

} // namespace

bool SetLocalModifiedTime(const std::string& path, FILETIME utc) {
    const auto ticks = static_cast<std::int64_t>(utc);
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = ticks / TICKS_PER_SECOND - UNIX_EPOCH_SECONDS;
    times[1].tv_nsec = static_cast<long>(ticks % TICKS_PER_SECOND) * 100;
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}
