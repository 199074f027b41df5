#pragma once

#include <string_view>

// Whether the reply to "LIST -a" refuses the option (ls's "all"), so that plain LIST is the way
// to list: any negative reply but those about the connection (421) or the data connection (425,
// 426), which plain LIST would get too.
bool RefusesListOption(std::string_view reply);
