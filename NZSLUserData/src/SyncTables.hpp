#pragma once
// The sync tables beside the store's own, and the triggers that mirror every change of the
// store's tables into them with this computer's stamps: one row per record, its attributes in
// their journal form.
#include <string>
#include <utility>
#include <vector>

#include "korvala/userdata/Schema.hpp"

namespace korvala::userdata::detail {

/// `name` as an SQL identifier.
std::string q(const std::string& name);

// The attributes a record of `entity` mirrors, with the SQL that reads each from NEW or OLD.
struct MirroredAttribute {
    std::string name;
    bool isReference = false;
};

std::vector<MirroredAttribute> mirroredAttributes(const EntityDescription& entity);

/// A fresh identity, made by SQLite.
extern const std::string kUuidSql;
/// Moves the stamp clock on by one change.
extern const std::string kTickSql;
/// Records that this computer has seen its own changes up to its clock.
extern const std::string kSeenSelfSql;
/// The bookkeeping columns of "SyncMeta" added after its first version, with their types.
extern const std::vector<std::pair<std::string, std::string>> kMetaColumns;
/// The columns of "SyncRecord", and its indexes.
extern const std::string kRecordTableSql;
extern const std::string kRecordIndexesSql;
/// The sign of a favourite's record, from its attributes (an index keeps records by it).
extern const std::string kFavouriteSignSql;
/// Whether a record row is alive: no deletion, or a later change than its deletion.
extern const std::string kAliveSql;

/// The attributes of a record of `entity` in their journal form, with every stamp this
/// computer's clock, read from `from`.
std::string attributesSql(const EntityDescription& entity, const std::string& from);
/// The list an entry names, and a list's uuid, as the record row keeps them.
std::string listSql(const EntityDescription& entity, const std::string& from);
std::string uuidSql(const EntityDescription& entity, const std::string& from);

/// Makes the sync tables where they are missing, and this version's triggers.
std::string syncTablesSql();

}  // namespace korvala::userdata::detail
