#pragma once
// Which module may include which. Every source folder of the tree belongs to one module; a
// module may include the headers of the modules it stands on, and of the modules those stand
// on in turn, and nothing else. Core code never includes Qt.
#include <filesystem>
#include <string>
#include <vector>

namespace korvala::testing {

struct LayerModule {
    std::string name;
    std::vector<std::string> folders;  // relative to the source root
    std::vector<std::string> standsOn;
    bool qtAllowed = false;
};

const std::vector<LayerModule>& layerTable();

// Every include the table does not allow, one line each ("file: includes X (a → b)"), and
// every source file outside a known module folder. Empty when the tree keeps its layers.
std::vector<std::string> layeringViolations(const std::filesystem::path& root);

}  // namespace korvala::testing
