/*
 * Converts a daily challenge to and from its JSON object, where the hint alone may be absent.
 */
#include "korvala/daily/DailyChallenge.hpp"

#include "korvala/daily/DailyJSON.hpp"

using nlohmann::json;

namespace korvala::daily {

namespace dj = dailyjson;

json DailyChallenge::toJSON() const {
    json object = {{"day", day},
                   {"signID", signID},
                   {"displayOrder", displayOrder},
                   {"dataVersion", dataVersion}};
    // Without a hint the key is left out, not written as null; the reader takes both as no hint.
    if (hint)
        object["hint"] = *hint;
    return object;
}

DailyChallenge DailyChallenge::fromJSON(const json& document) {
    // The path is empty because the challenge is the whole document, so a wrongly typed field is
    // reported as plain "signID".
    dj::requireObject(document, "");
    DailyChallenge c;
    c.day = dj::requiredString(document, "day", "");
    c.signID = dj::requiredInteger(document, "signID", "");
    c.displayOrder = dj::requiredInteger(document, "displayOrder", "");
    c.dataVersion = dj::requiredInteger(document, "dataVersion", "");
    c.hint = dj::optionalString(document, "hint", "");
    return c;
}

}  // namespace korvala::daily
