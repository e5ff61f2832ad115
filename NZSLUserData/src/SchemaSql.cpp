/*
 * Turns a schema description into the SQL script that creates its tables. Each entity gives one
 * CREATE TABLE, with columns for its attributes and then its to-one relationships, followed by an
 * index for each of those relationships. Defaults are written into the columns, so SQLite fills
 * them in when an insert omits them.
 */
#include "SchemaSql.hpp"

namespace korvala::userdata::detail {

namespace {
std::string quoted(const std::string& name) {
    // Adds quotes without escaping, so a name must not contain a double quote.
    return "\"" + name + "\"";
}

std::string defaultSql(const DefaultValue& d) {
    switch (d.kind) {
        case DefaultValue::Kind::integer:
            return std::to_string(d.integer);
        case DefaultValue::Kind::text: {
            std::string out = "'";
            // A single quote is doubled to stay inside the literal: it's becomes 'it''s'.
            for (char c : d.text)
                out += c == '\'' ? std::string("''") : std::string(1, c);
            return out + "'";
        }
        case DefaultValue::Kind::currentDate:
            // SQLite takes an expression as a default only in parentheses, and evaluates it for
            // each inserted row.
            return std::string("(") + kNowMillisecondsSql + ")";
        case DefaultValue::Kind::newUuid:
            // Builds a random version 4 UUID in upper case. substr(..., 2) keeps three of four hex
            // digits, making room for the fixed 4 and for the variant digit, which 1 + (0 to 3)
            // picks from 89AB.
            return "(upper(hex(randomblob(4)) || '-' || hex(randomblob(2)) || '-4' || "
                   "substr(hex(randomblob(2)), 2) || '-' || substr('89AB', 1 + abs(random() % 4), "
                   "1) || "
                   "substr(hex(randomblob(2)), 2) || '-' || hex(randomblob(6))))";
    }
    return "NULL";
}
}  // namespace

std::string createTablesSql(const Schema& schema) {
    std::string sql;
    for (const auto& entity : schema.entities) {
        sql += "CREATE TABLE " + quoted(entity.name) + " (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT";
        for (const auto& a : entity.attributes) {
            const bool isText = a.type == AttributeType::text || a.type == AttributeType::uuid;
            sql += ", " + quoted(a.name) + (isText ? " TEXT" : " INTEGER");
            if (!a.isOptional)
                sql += " NOT NULL";
            if (a.defaultValue)
                sql += " DEFAULT " + defaultSql(*a.defaultValue);
        }
        for (const auto& r : entity.relationships) {
            if (r.isToMany)
                continue;  // held by the other side's column
            const EntityDescription* target = schema.entity(r.destination);
            // The delete rule is read from the inverse relationship on the destination, because
            // deleting that row is what affects this column. With no inverse found, the reference
            // is set to null.
            DeleteRule rule = DeleteRule::nullify;
            if (target && r.inverseName) {
                for (const auto& inverse : target->relationships) {
                    if (inverse.name == *r.inverseName)
                        rule = inverse.deleteRule;
                }
            }
            sql += ", " + quoted(r.name) + " INTEGER" + (r.isOptional ? "" : " NOT NULL") +
                   " REFERENCES " + quoted(r.destination) + "(\"id\") ON DELETE " +
                   (rule == DeleteRule::cascade ? "CASCADE" : "SET NULL");
        }
        sql += ");\n";
        for (const auto& r : entity.relationships) {
            if (r.isToMany)
                continue;
            // SQLite does not index foreign key columns by itself; without this, deleting a
            // destination row would scan the whole table for references.
            sql += "CREATE INDEX " + quoted(entity.name + "_" + r.name) + " ON " +
                   quoted(entity.name) + "(" + quoted(r.name) + ");\n";
        }
    }
    return sql;
}

}  // namespace korvala::userdata::detail
