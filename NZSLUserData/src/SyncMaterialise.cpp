#include "SyncMaterialise.hpp"

#include "SyncTables.hpp"

namespace korvala::userdata::detail {

using platform::sql::Database;
using platform::sql::Row;
using platform::sql::Value;

// Applies a merged record to the store's own table: the record is there while it lives (an
// entry only while its list is there), with the winning value of every attribute. Returns
// whether the table changed.
bool materialise(Database& db, MergeStatements& st, EntityTable& table, const std::string& gid,
                 RecordState& s, std::int64_t& newListRow, std::optional<std::int64_t>& listRow) {
    const EntityDescription& entity = *table.entity;
    const std::string& name = entity.name;
    if (!table.insert) {
        std::string columns = "\"id\"", names, marks;
        for (const auto& a : table.attributes) {
            columns += ", " + q(a.name);
            names += (names.empty() ? "" : ", ") + q(a.name);
            marks += marks.empty() ? "?" : ", ?";
        }
        table.insert = db.prepareStatement("INSERT INTO " + q(name) + " (" + names + ") VALUES (" +
                                           marks + ")");
        table.select =
            db.prepareStatement("SELECT " + columns + " FROM " + q(name) + " WHERE \"id\" = ?");
    }
    bool want = s.isAlive();
    std::vector<Value> values;
    values.reserve(table.attributes.size());
    for (const auto& a : table.attributes) {
        auto it = s.attributes.find(a.name);
        if (a.isReference) {
            std::optional<std::int64_t> target;
            if (it != s.attributes.end() && it->second.value.text()) {
                st.listRow.forEach({it->second.value}, [&](const platform::sql::Cursor& c) {
                    target = c.integer(0);
                    return false;
                });
            }
            if (!target)
                want = false;
            listRow = target;
            if (target)
                values.emplace_back(static_cast<long long>(*target));
            else
                values.emplace_back();
            continue;
        }
        if (it != s.attributes.end() && !it->second.value.isNull()) {
            values.emplace_back(it->second.value);
            continue;
        }
        const AttributeDescription* description = nullptr;
        for (const auto& d : entity.attributes) {
            if (d.name == a.name)
                description = &d;
        }
        if (description && description->type == AttributeType::text)
            values.emplace_back(std::string());
        else if (description && description->type == AttributeType::uuid)
            values.emplace_back(gid);
        else
            values.emplace_back(0LL);
    }
    std::optional<std::vector<Value>> current;
    if (s.row) {
        table.select->forEach({Value(static_cast<long long>(*s.row))},
                              [&](const platform::sql::Cursor& c) {
                                  std::vector<Value> v;
                                  for (int i = 1; i < c.columnCount(); ++i)
                                      v.push_back(c.value(i));
                                  current = std::move(v);
                                  return false;
                              });
    }
    if (want && current) {
        std::string assignments;
        std::vector<Value> args;
        for (std::size_t i = 0; i < table.attributes.size(); ++i) {
            if ((*current)[i] == values[i])
                continue;
            assignments += (assignments.empty() ? "" : ", ") + q(table.attributes[i].name) + " = ?";
            args.push_back(values[i]);
        }
        if (assignments.empty())
            return false;
        args.push_back(Value(static_cast<long long>(*s.row)));
        db.execute("UPDATE " + q(name) + " SET " + assignments + " WHERE \"id\" = ?", args);
        return true;
    }
    if (want) {
        table.insert->execute(values);
        s.row = db.lastInsertRowId();
        if (name == "SignList")
            newListRow = *s.row;
        return true;
    }
    bool changed = false;
    if (current) {
        db.execute("DELETE FROM " + q(name) + " WHERE \"id\" = ?",
                   {Value(static_cast<long long>(*s.row))});
        changed = true;
        if (name == "SignList") {
            // The list's entries went with it: none of them is in the store any more.
            db.execute(
                "UPDATE \"SyncRecord\" SET \"row\" = NULL WHERE \"list\" = ? AND \"entity\" = "
                "'SignListEntry'",
                {Value(gid)});
        }
    }
    s.row.reset();
    return changed;
}

// Keeps one entry per sign in each of the given lists, as adding to a list does: the first by
// the one order every computer shares (order, then the entry's identity). The deletions are
// this computer's own changes and travel like any other.
bool deduplicateEntries(Database& db, const std::set<std::int64_t>& listRows) {
    bool changed = false;
    auto twice = db.prepareStatement(
        "SELECT 1 FROM \"SignListEntry\" WHERE \"list\" = ? GROUP BY \"signID\" HAVING "
        "count(*) > 1 LIMIT 1");
    for (const auto listRow : listRows) {
        // Most lists a merge touches hold no sign twice: only those are put in order.
        bool any = false;
        twice.forEach({Value(static_cast<long long>(listRow))}, [&](const platform::sql::Cursor&) {
            any = true;
            return false;
        });
        if (!any)
            continue;
        std::set<std::int64_t> seen;
        std::vector<std::int64_t> duplicates;
        db.forEachRow(
            "SELECT e.\"id\", e.\"signID\" FROM \"SignListEntry\" e LEFT JOIN \"SyncRecord\" r "
            "ON r.\"entity\" = 'SignListEntry' AND r.\"row\" = e.\"id\" WHERE e.\"list\" = ? "
            "ORDER BY e.\"order\", r.\"gid\", e.\"id\"",
            {Value(static_cast<long long>(listRow))}, [&](const Row& r) {
                if (!seen.insert(*r[1].integer()).second)
                    duplicates.push_back(*r[0].integer());
                return true;
            });
        for (const auto id : duplicates) {
            db.execute("DELETE FROM \"SignListEntry\" WHERE \"id\" = ?",
                       {Value(static_cast<long long>(id))});
            changed = true;
        }
    }
    return changed;
}

}  // namespace korvala::userdata::detail
