#pragma once
// A description of a persisted schema: entities with their attributes and relationships. The
// store builds its tables from it and `CloudKitCompatibility` checks it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvala::userdata {

enum class AttributeType { integer, text, date, uuid };

/// An attribute's default value: a fixed integer or text, or one taken when a record is made.
struct DefaultValue {
    enum class Kind { integer, text, currentDate, newUuid };
    Kind kind = Kind::integer;
    std::int64_t integer = 0;
    std::string text;

    friend bool operator==(const DefaultValue&, const DefaultValue&) = default;
};

struct AttributeDescription {
    std::string name;
    AttributeType type = AttributeType::integer;
    bool isOptional = false;
    std::optional<DefaultValue> defaultValue;
    bool isUnique = false;

    friend bool operator==(const AttributeDescription&, const AttributeDescription&) = default;
};

enum class DeleteRule { nullify, cascade };

struct RelationshipDescription {
    std::string name;
    std::string destination;  ///< the entity at the other end
    bool isToMany = false;
    bool isOptional = true;
    std::optional<std::string> inverseName;
    DeleteRule deleteRule = DeleteRule::nullify;
    std::int64_t minimumModelCount = 0;
    std::int64_t maximumModelCount = 0;  ///< 0: no bound

    friend bool operator==(const RelationshipDescription&,
                           const RelationshipDescription&) = default;
};

struct EntityDescription {
    std::string name;
    std::vector<AttributeDescription> attributes;
    std::vector<RelationshipDescription> relationships;

    friend bool operator==(const EntityDescription&, const EntityDescription&) = default;
};

struct SchemaVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;
    friend bool operator==(const SchemaVersion&, const SchemaVersion&) = default;
};

struct Schema {
    std::vector<EntityDescription> entities;
    SchemaVersion version;

    const EntityDescription* entity(const std::string& name) const;
};

}  // namespace korvala::userdata
