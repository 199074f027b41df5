#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Whether a name from the server may become a local file name: not empty, no '/', no NUL,
// not "." or "..".
bool IsPlainRemoteName(std::string_view name);

// The directory of a PWD reply: the text from the first double quote to the next lone one, with
// doubled quotes undoubled; everything before a quote that is never closed; empty without any.
std::string DirectoryFromPwdReply(std::string_view reply);

// The argument of PORT for an IPv4 address and a port, both in network byte order:
// "h1,h2,h3,h4,p1,p2".
std::string PortArgument(std::uint32_t address, std::uint16_t port);

// count as a percentage of total, 0 to 100; 0 when the total is unknown.
int TransferPercent(std::uint64_t count, std::uint64_t total);

// Whether Auto picks the text type for a name: its last three characters are "txt".
bool HasTextEnding(std::string_view name);
