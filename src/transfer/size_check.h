#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

// Whether a complete retrieve holds the whole file: empty when it does, else why not. A text
// transfer changes line ends on the way, so its count says nothing. Otherwise the count must be
// the file's size: the listed one (where known) when it matches, else the server's now, which
// serverSize asks for (nothing where the server cannot say), since a listing may be older than
// the file.
QString RetrievedSizeProblem(std::uint64_t received, bool text, std::optional<std::uint64_t> listed,
                             const std::function<std::optional<std::uint64_t>()>& serverSize);

// Whether a complete send moved the whole file: empty when it did, else why not.
QString SentSizeProblem(std::uint64_t sent, std::uint64_t fileSize);
