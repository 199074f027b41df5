/*
 * Writes a seeded pseudo-random file, makes a folder of empty entries, and compares two files byte
 * for byte. All three work in 1 MiB chunks through FILE handles that File's deleter closes. Each
 * returns a text failure carrying the system's error message, or nullopt on success.
 */
#include "transfer_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr std::size_t CHUNK = 1024 * 1024;

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

File Open(const std::string& path, const char* mode) {
    return File(std::fopen(path.c_str(), mode), &std::fclose);
}

Failure SystemFailure(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// splitmix64: fast and good enough that the data does not repeat.
std::uint64_t NextRandom(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

} // namespace

// Every chunk is refilled from the same state, so one seed always yields the same bytes. The last
// chunk is cut to what remains: 2.5 MiB is written as 1, 1 and 0.5 MiB. The handle is released
// before fclose so that fclose's result can be checked.
Failure WriteRandomFile(const std::string& path, std::uint64_t bytes, std::uint64_t seed) {
    File file = Open(path, "wb");
    if (!file)
        return SystemFailure("create " + path);
    std::vector<std::uint64_t> chunk(CHUNK / sizeof(std::uint64_t));
    std::uint64_t state = seed;
    while (bytes > 0) {
        for (std::uint64_t& word : chunk)
            word = NextRandom(state);
        const std::size_t length = std::size_t(std::min<std::uint64_t>(bytes, CHUNK));
        if (std::fwrite(chunk.data(), 1, length, file.get()) != length)
            return SystemFailure("write " + path);
        bytes -= length;
    }
    if (std::fclose(file.release()) != 0)
        return SystemFailure("close " + path);
    return std::nullopt;
}

// mkdir fails if the folder already exists. Names are padded to six digits, so entry 42 becomes
// entry-000042.dat. Each empty file is closed as soon as its File goes out of scope.
Failure MakeListingFolder(const std::string& path, std::size_t entries) {
    if (::mkdir(path.c_str(), 0755) != 0)
        return SystemFailure("mkdir " + path);
    char name[32];
    for (std::size_t i = 0; i < entries; ++i) {
        std::snprintf(name, sizeof(name), "/entry-%06zu.dat", i);
        if (!Open(path + name, "wb"))
            return SystemFailure("create " + path + name);
    }
    return std::nullopt;
}

// Both files are read in lockstep. A mismatch within the common length is located byte by byte and
// reported as an absolute offset. Equal prefixes with unequal read counts mean the lengths differ.
Failure CompareFiles(const std::string& expected, const std::string& actual) {
    File left = Open(expected, "rb");
    if (!left)
        return SystemFailure("open " + expected);
    File right = Open(actual, "rb");
    if (!right)
        return SystemFailure("open " + actual);
    std::vector<char> a(CHUNK), b(CHUNK);
    std::uint64_t offset = 0;
    for (;;) {
        const std::size_t na = std::fread(a.data(), 1, CHUNK, left.get());
        const std::size_t nb = std::fread(b.data(), 1, CHUNK, right.get());
        if (std::ferror(left.get()) || std::ferror(right.get()))
            return std::string("read error while comparing ") + actual;
        const std::size_t common = std::min(na, nb);
        if (std::memcmp(a.data(), b.data(), common) != 0) {
            std::size_t at = 0;
            while (a[at] == b[at])
                ++at;
            return actual + " differs at byte " + std::to_string(offset + at);
        }
        if (na != nb)
            return actual + " has " + (na < nb ? "more" : "fewer") + " bytes than expected";
        // A short read on both sides, with equal counts, means both files ended together. A size
        // that is an exact multiple of CHUNK ends with one extra read of zero bytes.
        if (na < CHUNK)
            return std::nullopt;
        offset += na;
    }
}
