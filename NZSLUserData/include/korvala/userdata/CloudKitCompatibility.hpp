#pragma once
// Reports which rules of CloudKit mirroring a schema breaks: every attribute optional or
// defaulted, nothing unique, every relationship optional with an inverse.
#include <string>
#include <vector>

#include "korvala/userdata/Schema.hpp"

namespace korvala::userdata {

struct CloudKitCompatibility {
    /// One text per broken rule, entity by entity in schema order; empty when the schema can be
    /// mirrored.
    static std::vector<std::string> violations(const Schema& schema);
};

}  // namespace korvala::userdata
