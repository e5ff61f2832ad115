#include "SyncMaterialise.hpp"

#include <algorithm>
#include <tuple>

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

namespace {

// A live record of a group that stands for one thing (a saved sign, a sign in a list), with its
// rank in the group.
struct Live {
    std::string gid;
    std::optional<std::int64_t> row;
    std::int64_t rank = 0;
};

// The live records a query of gid, row, rank and liveness answers.
std::vector<Live> liveOf(platform::sql::Statement& query, const platform::sql::Arguments& args) {
    std::vector<Live> live;
    query.forEach(args, [&](const platform::sql::Cursor& c) {
        if (c.integer(3) == 0)
            return true;
        Live l{std::string(c.text(0)), std::nullopt, c.integer(2)};
        if (!c.isNull(1))
            l.row = c.integer(1);
        live.push_back(std::move(l));
        return true;
    });
    return live;
}

// Two computers that each saved a sign, or put it in a list, while they were apart make two
// live records of it. The first by rank (then by identity, as every computer orders them) has
// the row; the others keep none but stay alive, since whether they duplicate anything depends
// on the first, which a computer that never had them may yet remove: the sign then stays through
// them. Were dropping their rows a deletion, a screen reading a state not yet settled, or a
// computer that had not heard of that removal yet, would delete what the learner did elsewhere,
// everywhere. The learner's own removal takes them with it (the store's triggers).
bool keepOneRow(Database& db, MergeStatements& st, EntityTable& table,
                const std::vector<Live>& live) {
    if (live.empty())
        return false;
    const auto keeper =
        std::min_element(live.begin(), live.end(), [](const Live& a, const Live& b) {
            return std::tie(a.rank, a.gid) < std::tie(b.rank, b.gid);
        });
    bool changed = false;
    for (auto it = live.begin(); it != live.end(); ++it) {
        if (it == keeper || !it->row)
            continue;
        db.execute("DELETE FROM " + q(table.entity->name) + " WHERE \"id\" = ?",
                   {Value(static_cast<long long>(*it->row))});
        st.detachRecord.execute({Value(it->gid)});
        changed = true;
    }
    if (keeper->row)
        return changed;
    if (auto s = st.load(keeper->gid)) {
        std::int64_t newList = 0;
        std::optional<std::int64_t> listRow;
        changed = materialise(db, st, table, keeper->gid, *s, newList, listRow) || changed;
        st.put(keeper->gid, *s);
    }
    return changed;
}

}  // namespace

bool settleFavourites(Database& db, MergeStatements& st, EntityTable& table,
                      const std::set<std::int64_t>& signs) {
    bool changed = false;
    for (const auto sign : signs) {
        const auto live = liveOf(st.favouritesOfSign, {Value(static_cast<long long>(sign))});
        changed = keepOneRow(db, st, table, live) || changed;
    }
    return changed;
}

bool settleEntries(Database& db, MergeStatements& st, EntityTable& table,
                   const std::set<std::pair<std::string, std::int64_t>>& signsInLists) {
    bool changed = false;
    for (const auto& [list, sign] : signsInLists) {
        const auto live =
            liveOf(st.entriesOfSign, {Value(list), Value(static_cast<long long>(sign))});
        changed = keepOneRow(db, st, table, live) || changed;
    }
    return changed;
}

void dropDuplicateFavourite(Database& db, std::int64_t row) {
    // Under the guard the mirroring triggers keep out of it: it is not the learner's removal.
    db.execute("INSERT INTO \"SyncApplying\" (\"flag\") VALUES (1)");
    db.execute("DELETE FROM \"FavouriteSign\" WHERE \"id\" = ?",
               {Value(static_cast<long long>(row))});
    db.execute(
        "UPDATE \"SyncRecord\" SET \"row\" = NULL WHERE \"entity\" = 'FavouriteSign' AND "
        "\"row\" = ?",
        {Value(static_cast<long long>(row))});
    db.execute("DELETE FROM \"SyncApplying\"");
}

}  // namespace korvala::userdata::detail
