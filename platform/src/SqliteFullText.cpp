#include "korvala/platform/Sqlite.hpp"

#include <sqlite3.h>

namespace korvala::platform::sql {

namespace {

void matchedColumns(const Fts5ExtensionApi* api, Fts5Context* context, sqlite3_context* result, int,
                    sqlite3_value**) {
    sqlite3_int64 columns = 0;
    const int phrases = api->xPhraseCount(context);
    for (int phrase = 0; phrase < phrases; ++phrase) {
        Fts5PhraseIter iterator;
        int column = -1;
        for (api->xPhraseFirstColumn(context, phrase, &iterator, &column); column >= 0;
             api->xPhraseNextColumn(context, &iterator, &column)) {
            if (column < 62)
                columns |= sqlite3_int64{1} << column;
        }
    }
    sqlite3_result_int64(result, columns);
}

}  // namespace

bool Database::addMatchedColumnsFunction(const char* name) {
    return read([name](Database& d) {
        fts5_api* api = nullptr;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(d.handle(), "SELECT fts5(?1)", -1, &statement, nullptr) != SQLITE_OK)
            return false;
        sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
        sqlite3_step(statement);
        sqlite3_finalize(statement);
        return api != nullptr && api->iVersion >= 2 &&
               api->xCreateFunction(api, name, nullptr, &matchedColumns, nullptr) == SQLITE_OK;
    });
}

}  // namespace korvala::platform::sql
