/*
 * Judges the reply by its three-digit code alone, never by its text.
 */
#include "listing_command.h"

bool RefusesListOption(std::string_view reply) {
    if (reply.size() < 3 || (reply[0] != '4' && reply[0] != '5'))
        return false;
    const std::string_view code = reply.substr(0, 3);
    return code != "421" && code != "425" && code != "426";
}
