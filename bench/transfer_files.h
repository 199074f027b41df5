#pragma once

// The files bench_transfer moves and the checks that the moved copies are exact.

#include "plain_ftp_client.h"

#include <cstdint>
#include <string>

// A file of bytes pseudo-random bytes, so that nothing on the way can gain from repetition; files
// of other seeds differ, so that one taken for another is found.
[[nodiscard]] Failure WriteRandomFile(const std::string& path, std::uint64_t bytes,
                                      std::uint64_t seed = 20240611);
// A new folder holding entries empty files.
[[nodiscard]] Failure MakeListingFolder(const std::string& path, std::size_t entries);
// Nothing when the two files hold the same bytes; else where they first differ.
[[nodiscard]] Failure CompareFiles(const std::string& expected, const std::string& actual);
