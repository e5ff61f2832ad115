#pragma once
// The user-data schema, version 1.0.0, with which every container of user data is opened.
#include <vector>

#include "korvala/userdata/RecordType.hpp"
#include "korvala/userdata/Schema.hpp"

namespace korvala::userdata {

struct UserDataSchema {
    /// The five model types in order: FavouriteSign, SignList, SignListEntry, PracticeResult,
    /// ViewedSign.
    static const std::vector<RecordType>& models();
    /// The schema built from `models()`, version 1.0.0. Built once, then only read.
    static const Schema& schema();
};

}  // namespace korvala::userdata
