#pragma once

#include <functional>
#include <string>
#include <string_view>

constexpr int FREE_NAME_TRIES = 9999;

// The first of "name (1).ext", "name (2).ext", ... that taken() says is free; the number goes
// before the last extension ("a.tar.gz" -> "a.tar (1).gz"), a name without one or starting with
// its only dot (".bashrc") gets it at the end. Names are bytes (std::string), never decoded.
// Empty when none of the first FREE_NAME_TRIES numbers is free, so that a taken() that never
// says free cannot hold the job for ever.
std::string FreeName(std::string_view name, const std::function<bool(const std::string&)>& taken);
