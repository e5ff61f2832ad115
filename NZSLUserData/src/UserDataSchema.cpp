/*
 * Describes the learner's stored data as entities with attributes, defaults and relationships, and
 * checks such a description against rules for CloudKit. The description is built once, on the
 * first call of `schema()`, and shared by reference afterwards. The sync code walks it to write
 * triggers and enrol old rows, so the names and order here end up in its SQL.
 */
#include "korvala/userdata/UserDataSchema.hpp"

#include "korvala/userdata/CloudKitCompatibility.hpp"

namespace korvala::userdata {

namespace {

// Each type gets a default of its own kind, so no attribute built here is reported by `violations`
// as neither optional nor defaulted.
AttributeDescription attribute(std::string name, AttributeType type) {
    AttributeDescription a;
    a.name = std::move(name);
    a.type = type;
    switch (type) {
        case AttributeType::integer:
            a.defaultValue = DefaultValue{DefaultValue::Kind::integer, 0, {}};
            break;
        case AttributeType::text:
            a.defaultValue = DefaultValue{DefaultValue::Kind::text, 0, {}};
            break;
        case AttributeType::date:
            a.defaultValue = DefaultValue{DefaultValue::Kind::currentDate, 0, {}};
            break;
        case AttributeType::uuid:
            a.defaultValue = DefaultValue{DefaultValue::Kind::newUuid, 0, {}};
            break;
    }
    return a;
}

// The order counts: `enrolExisting` inserts records entity by entity and looks up an entry's
// `list` among the records already there. With SignListEntry before SignList, old entries would be
// enrolled with a null list.
Schema build() {
    Schema s;
    s.version = {1, 0, 0};
    s.entities.push_back(
        {"FavouriteSign",
         {attribute("signID", AttributeType::integer), attribute("dateAdded", AttributeType::date)},
         {}});
    // The cascade makes a list's entries go with it; `deleteList` relies on that and deletes just
    // the list row.
    RelationshipDescription entries{"entries", "SignListEntry",     true, true,
                                    "list",    DeleteRule::cascade, 0,    0};
    s.entities.push_back(
        {"SignList",
         {attribute("uuid", AttributeType::uuid), attribute("name", AttributeType::text),
          attribute("dateCreated", AttributeType::date)},
         {entries}});
    // This side of the link is the mirrored one, as `mirroredAttributes` skips to-many
    // relationships. The sync triggers look for the name `list` literally.
    RelationshipDescription list{"list",    "SignList",          false, true,
                                 "entries", DeleteRule::nullify, 0,     0};
    s.entities.push_back(
        {"SignListEntry",
         {attribute("signID", AttributeType::integer), attribute("order", AttributeType::integer)},
         {list}});
    s.entities.push_back(
        {"PracticeResult",
         {attribute("signID", AttributeType::integer),
          attribute("displayOrder", AttributeType::integer),
          attribute("machineStars", AttributeType::integer),
          attribute("selfStars", AttributeType::integer), attribute("scorer", AttributeType::text),
          attribute("date", AttributeType::date), attribute("challengeDay", AttributeType::text)},
         {}});
    s.entities.push_back({"ViewedSign",
                          {attribute("signID", AttributeType::integer),
                           attribute("dateViewed", AttributeType::date)},
                          {}});
    return s;
}

}  // namespace

const std::vector<RecordType>& UserDataSchema::models() {
    static const std::vector<RecordType> models{RecordType::favouriteSign, RecordType::signList,
                                                RecordType::signListEntry,
                                                RecordType::practiceResult, RecordType::viewedSign};
    return models;
}

const Schema& UserDataSchema::schema() {
    static const Schema schema = [] {
        (void)models();
        return build();
    }();
    return schema;
}

// An empty result means no rule was broken. Checking goes on past a finding, and one attribute can
// add two lines.
std::vector<std::string> CloudKitCompatibility::violations(const Schema& schema) {
    std::vector<std::string> out;
    for (const auto& entity : schema.entities) {
        for (const auto& a : entity.attributes) {
            const std::string label = entity.name + "." + a.name;
            if (!a.isOptional && !a.defaultValue)
                out.push_back(label + " is neither optional nor defaulted");
            if (a.isUnique)
                out.push_back(label + " is marked unique");
        }
        for (const auto& r : entity.relationships) {
            const std::string label = entity.name + "." + r.name;
            if (!r.isOptional)
                out.push_back(label + " is a non-optional relationship");
            if (!r.inverseName)
                out.push_back(label + " has no inverse");
        }
    }
    return out;
}

}  // namespace korvala::userdata
