#pragma once

// The folders that bench_queue moves and the checks that their copies are whole.

#include "plain_ftp_client.h"

#include <cstdint>
#include <string>

// A new folder holding files files of bytes pseudo-random bytes each, every one different.
[[nodiscard]] Failure WriteFileFolder(const std::string& path, std::size_t files,
                                      std::uint64_t bytes);
// Nothing when copy holds the files of source under the same names and sizes, and every
// compareEvery-th of them (the last too) holds the same bytes; else the first fault found.
[[nodiscard]] Failure CheckFolderCopy(const std::string& source, const std::string& copy,
                                      std::size_t compareEvery);
