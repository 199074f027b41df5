/*
 * Finds a free copy name by splitting off the last extension and trying numbered names in turn
 * until taken() reports one free.
 */
#include "free_name.h"

std::string FreeName(std::string_view name, const std::function<bool(const std::string&)>& taken) {
    // A dot at the start marks a hidden name, not an extension.
    const std::size_t dot = name.rfind('.');
    const std::size_t split = dot == std::string_view::npos || dot == 0 ? name.size() : dot;
    const std::string_view stem = name.substr(0, split);
    const std::string_view extension = name.substr(split);
    for (int number = 1; number <= FREE_NAME_TRIES; ++number) {
        std::string candidate(stem);
        candidate += " (" + std::to_string(number) + ')';
        candidate += extension;
        // Example: with "report (1).txt" taken, "report.txt" yields "report (2).txt".
        if (!taken(candidate))
            return candidate;
    }
    return {};
}
