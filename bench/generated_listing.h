#pragma once

#include <cstddef>
#include <random>
#include <string>

// A long listing as "ls -l" prints it, about 72 bytes a line: files, folders and links, recent
// and older dates, some names with blanks, in no order. Made piece by piece, so that a bench
// that sends a million lines need not hold them all; the same every run.
class CGeneratedListing {
public:
    explicit CGeneratedListing(std::size_t lines) : m_nLines(lines) {}

    // Appends whole lines to into until it has grown by at least bytes or the listing is done;
    // false once every line has been given.
    bool AppendPiece(std::string& into, std::size_t bytes);
    // What is left of the listing, at once.
    std::string Rest();

private:
    void AppendLine(std::string& into);

    std::mt19937 m_random{42};
    std::size_t m_nLines;
    std::size_t m_nNext = 0;
    bool m_bTotalGiven = false;
};
