/*
 * Walks a source tree and reports the include lines that cross the module boundaries set in one
 * static table. layeringViolations collects the source files, finds the module of each by its
 * folder, reads its includes and looks up the module whose public headers hold the named file.
 * Layers answers those lookups and decides an edge by following standsOn from module to module. It
 * keeps pointers into the table, which works because layerTable returns a const static. Includes
 * are recognised line by line from the text, with no preprocessing.
 */
#include "LayerTable.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

namespace fs = std::filesystem;

namespace korvala::testing {

// Built once, on the first call; later calls return the same vector, so addresses of its entries
// stay good. A new folder of module code needs a row here, or its files are reported as being in
// no module. Names in standsOn must match a row's name exactly, since an unknown name leads
// nowhere in allows().
const std::vector<LayerModule>& layerTable() {
    static const std::vector<LayerModule> table = [] {
        // Given in full to ui/foundation alone; the modules above it reach these seven through
        // their chain of standsOn, as ui/rows does by way of ui/video and ui/foundation.
        const std::vector<std::string> core{"platform", "data",     "daily", "practice",
                                            "media",    "userdata", "keying"};
        std::vector<LayerModule> t{
            {"platform", {"platform"}, {}},
            {"data", {"NZSLData"}, {"platform"}},
            {"daily", {"NZSLDaily"}, {"data"}},
            {"practice", {"NZSLPractice"}, {"data"}},
            {"media", {"NZSLMedia"}, {"platform"}},
            {"userdata", {"NZSLUserData"}, {"platform"}},
            {"keying", {"NZSLKeying"}, {"media"}},
            {"ui/foundation", {"NZSLUI/foundation"}, core, true},
            {"ui/video", {"NZSLUI/video"}, {"ui/foundation"}, true},
            {"ui/rows", {"NZSLUI/rows"}, {"ui/video"}, true},
            {"ui/commands", {"NZSLUI/commands"}, {"ui/rows"}, true},
            {"ui/sign", {"NZSLUI/sign"}, {"ui/rows"}, true},
            {"ui/saved", {"NZSLUI/saved"}, {"ui/rows"}, true},
            {"ui/search", {"NZSLUI/search"}, {"ui/commands", "ui/sign", "ui/saved"}, true},
            {"ui/practice", {"NZSLUI/practice"}, {"ui/search"}, true},
            {"ui/shell", {"NZSLUI/shell"}, {"ui/practice"}, true},
            {"widget", {"KorvalaWidget"}, {"ui/shell"}, true},
            {"app", {"KorvalaApp"}, {"ui/shell"}, true},
            // The build-time makers of the shipped sample dictionary, its media and diagrams:
            // programs of their own, on top like the others.
            {"sample data", {"data"}, {"ui/shell"}, true},
        };
        return t;
    }();
    return table;
}

namespace {

bool isSource(const fs::path& p) {
    const auto ext = p.extension();
    return ext == ".cpp" || ext == ".hpp" || ext == ".h";
}

// Folders that hold no module code: tests and benchmarks may include anything.
bool outsideModules(const fs::path& relative) {
    // `relative` must not be empty, since its first component is dereferenced. That component
    // alone decides, so `tests/media/A.cpp` is outside, and so is a hidden folder such as `.git`.
    static const std::set<std::string> skipped{"build", "tests", "bench", "cmake", "scripts"};
    const auto first = relative.begin()->string();
    return skipped.contains(first) || first.starts_with(".");
}

class Layers {
  public:
    explicit Layers(fs::path root) : root_(std::move(root)) {
        for (const auto& m : layerTable()) {
            // Both containers point at entries of the static table and own none of them.
            byName_[m.name] = &m;
            for (const auto& f : m.folders)
                folders_.emplace_back(f, &m);
        }
        // The deepest folder wins, so a module nested in another's folder is its own.
        std::sort(folders_.begin(), folders_.end(),
                  [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    }

    // Matches the folder plus a slash, so `NZSLData` does not claim a file in `NZSLDatabase/`. A
    // file directly in `NZSLUI/` gives null, because the table lists the folders below it and not
    // that folder itself.
    const LayerModule* owner(const fs::path& relative) const {
        const auto text = relative.generic_string();
        for (const auto& [folder, m] : folders_)
            if (text.starts_with(folder + "/"))
                return m;
        return nullptr;
    }

    // The module whose public headers hold `header` ("korvala/x/Y.hpp").
    const LayerModule* provider(const std::string& header) const {
        // Looks on disk, so a header kept in a module's `src` folder is not found here. The first
        // folder that has the file wins, longest folder name first.
        for (const auto& [folder, m] : folders_) {
            // With the error_code, a path whose status cannot be read counts as a miss instead of
            // throwing.
            std::error_code ec;
            if (fs::is_regular_file(root_ / folder / "include" / header, ec))
                return m;
        }
        return nullptr;
    }

    // A depth-first walk down standsOn that starts at `from` itself, so a module may include its
    // own headers. For daily to platform it pops daily, pushes data, pops data, pushes platform
    // and finds it. For userdata to media it ends at platform, which stands on nothing, and the
    // answer is false.
    bool allows(const LayerModule& from, const LayerModule& to) const {
        std::set<std::string> seen;
        std::vector<std::string> todo{from.name};
        while (!todo.empty()) {
            const auto name = todo.back();
            todo.pop_back();
            if (name == to.name)
                return true;
            // A module reached twice is expanded once: ui/search gets to ui/rows by three routes.
            // This also ends the walk should the table ever hold a cycle.
            if (!seen.insert(name).second)
                continue;
            const auto it = byName_.find(name);
            if (it == byName_.end())
                continue;
            for (const auto& next : it->second->standsOn)
                todo.push_back(next);
        }
        return false;
    }

    const fs::path& root() const { return root_; }

  private:
    fs::path root_;
    std::map<std::string, const LayerModule*> byName_;
    std::vector<std::pair<std::string, const LayerModule*>> folders_;
};

// An include line's bracket ('<' or '"') and header, read by hand: GCC 12 warns at -O1 under the
// sanitizers about std::regex's own compiler (GCC bug 105616).
std::optional<std::pair<char, std::string>> includedHeader(std::string_view line) {
    // `line` is the function's own copy of the view, so trimming it moves the parse forward and
    // leaves the caller's string alone.
    const auto skipBlanks = [&line] {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
    };
    skipBlanks();
    // A commented-out include stops here, as its first character is a slash. `  #  include
    // <QString>` passes and ends as '<' and `QString`.
    if (!line.starts_with('#'))
        return std::nullopt;
    line.remove_prefix(1);
    skipBlanks();
    if (!line.starts_with("include"))
        return std::nullopt;
    line.remove_prefix(7);
    skipBlanks();
    // An include through a macro has neither mark and is passed over.
    if (line.empty() || (line.front() != '<' && line.front() != '"'))
        return std::nullopt;
    const char bracket = line.front();
    line.remove_prefix(1);
    const auto end = line.find_first_of(">\"");
    if (end == 0 || end == std::string_view::npos)
        return std::nullopt;
    return std::pair{bracket, std::string(line.substr(0, end))};
}

// Qt's own headers: "Qt…" or "Q" and a capital, then letters and slashes.
bool isQtHeader(std::string_view header) {
    std::size_t start = 0;
    if (header.starts_with("Qt"))
        start = 2;
    else if (header.size() >= 2 && header[0] == 'Q' && header[1] >= 'A' && header[1] <= 'Z')
        start = 2;
    else
        return false;
    // The two characters of the prefix are already checked, so `QtCore/QObject` is tested from
    // `Core/QObject` on.
    return std::all_of(
        header.begin() + static_cast<std::ptrdiff_t>(start), header.end(),
        [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '/'; });
}

}  // namespace

std::vector<std::string> layeringViolations(const fs::path& root) {
    const Layers layers(root);
    std::vector<std::string> found;
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const auto relative = fs::relative(it->path(), root);
        // The skipping applies directly under the root; a `tests` folder inside a module is walked
        // like the rest. Recursion has to be turned off before the loop's increment, which is the
        // step that would descend.
        if (it.depth() == 0 && it->is_directory() && outsideModules(relative)) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file() && isSource(it->path()))
            files.push_back(relative);
    }
    // Directory order is unspecified, so sorting keeps the report the same from run to run.
    std::sort(files.begin(), files.end());
    for (const auto& relative : files) {
        const auto name = relative.generic_string();
        const auto* from = layers.owner(relative);
        if (!from) {
            found.push_back(name + ": not in any module's folder");
            continue;
        }
        std::ifstream in(root / relative);
        std::string line;
        while (std::getline(in, line)) {
            const auto included =
                line.find("include") == std::string::npos ? std::nullopt : includedHeader(line);
            if (!included)
                continue;
            const auto& [bracket, header] = *included;
            // Qt is judged by qtAllowed and not by standsOn, and its headers are not looked up on
            // disk.
            if (bracket == '<' && isQtHeader(header)) {
                if (!from->qtAllowed)
                    found.push_back(name + ": includes <" + header + "> (Qt in " + from->name +
                                    ")");
                continue;
            }
            // SQLite's C API is spoken by the platform layer alone, through its wrapper.
            if (header == "sqlite3.h" && from->name != "platform") {
                found.push_back(name + ": includes <sqlite3.h> (SQLite outside platform)");
                continue;
            }
            // Standard and other outside headers end here, as does sqlite3.h included from
            // platform.
            if (!header.starts_with("korvala/"))
                continue;
            // A refusal names the edge, for example `NZSLData/src/A.cpp: includes
            // korvala/daily/Y.hpp (data -> daily)`.
            const auto* to = layers.provider(header);
            if (!to)
                found.push_back(name + ": includes " + header + " (no module has it)");
            else if (!layers.allows(*from, *to))
                found.push_back(name + ": includes " + header + " (" + from->name + " -> " +
                                to->name + ")");
        }
    }
    return found;
}

}  // namespace korvala::testing
