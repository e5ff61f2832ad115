/*
 * Checks the layering rules from two sides: the real source tree must give no violations, and
 * small trees built in a temporary folder must give the result their one include deserves. The
 * first guards the sources and the second guards the checker, which could otherwise pass by
 * finding nothing. Between them, a separate test searches the table's module folders for a fixed
 * list of names, whatever the includes say. Findings are gathered as text and printed on failure,
 * so one run shows more than the first.
 */
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LayerTable.hpp"
#include "TempDir.hpp"

namespace fs = std::filesystem;
using korvala::testing::layeringViolations;

namespace {

// Creates the parent folders first, since an ofstream does not, and replaces a file that is
// already there. The stream is a temporary, so the file is closed before the function returns and
// the checker can read the whole text.
void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines)
        out += l + "\n";
    return out;
}

}  // namespace

TEST(Layering, TheTreeKeepsItsLayers) {
    // A failure here points at an include or a folder in the sources, or at a row missing from
    // layerTable().
    const auto found = layeringViolations(KORVALA_SOURCE_DIR);
    EXPECT_TRUE(found.empty()) << joined(found);
}

// The program frees and discards only memory it allocated itself: it never reads the process's
// mappings to find a library's buffers, nor gives their pages back behind the library's back.
// This is a search of the text, not a proof: each module folder's sources, line by line, for the
// names of the calls and files that reach memory by address.
TEST(Layering, NoModuleSourceNamesACallThatReachesMemoryByAddress) {
    // Matched as plain substrings, so a mention in a comment counts as well. A line with both
    // `madvise` and `MADV_` is listed twice. These strings do not trip the test themselves,
    // because `tests` is no module's folder.
    const char* const calls[] = {"/proc/self/maps",   "madvise",           "MADV_",
                                 "process_vm_readv",  "process_vm_writev", "/proc/self/mem",
                                 "/proc/self/pagemap"};
    std::string found;
    // The folders come from the layer table, so a module added there is searched with no change
    // here.
    for (const auto& module : korvala::testing::layerTable()) {
        for (const auto& folder : module.folders) {
            std::error_code error;
            // Errors go to `error` instead of being thrown: a folder that cannot be opened adds no
            // findings, and an error while stepping ends that folder's search.
            for (fs::recursive_directory_iterator it(fs::path(KORVALA_SOURCE_DIR) / folder, error);
                 !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
                // The same three extensions as isSource in the checker, which cannot be called
                // from here because it sits in an unnamed namespace.
                const auto ext = it->path().extension();
                if (ext != ".cpp" && ext != ".hpp" && ext != ".h")
                    continue;
                std::ifstream in(it->path());
                std::string line;
                for (int number = 1; std::getline(in, line); ++number) {
                    for (const char* call : calls) {
                        if (line.find(call) != std::string::npos)
                            found += it->path().string() + ":" + std::to_string(number) + ": " +
                                     call + "\n";
                    }
                }
            }
        }
    }
    EXPECT_TRUE(found.empty()) << found;
}

// A small tree with one public header in each module's folder; each case adds one source file
// with one include and expects it allowed or refused.
TEST(Layering, RefusesEveryEdgeTheTablesDoNotAllow) {
    // `file` is relative to the temporary root. `include` carries its own brackets or quotes, so a
    // row also picks which form is parsed.
    struct Case {
        const char* file;
        const char* include;
        bool allowed;
    };
    // The rows take in direct and indirect edges downwards, edges upwards, edges between siblings
    // such as practice to daily, and Qt and SQLite by module. `Gone.hpp` is in no folder, files
    // under `tests` are not checked, and `NZSLNew` is refused for being unknown to the table,
    // although it includes just `<vector>`.
    const Case cases[] = {
        {"NZSLDaily/src/A.cpp", "\"korvala/data/D.hpp\"", true},
        {"NZSLDaily/src/A.cpp", "\"korvala/platform/P.hpp\"", true},
        {"NZSLData/src/A.cpp", "\"korvala/daily/Y.hpp\"", false},
        {"NZSLPractice/src/A.cpp", "\"korvala/daily/Y.hpp\"", false},
        {"NZSLUserData/src/A.cpp", "\"korvala/media/M.hpp\"", false},
        {"NZSLMedia/include/korvala/media/N.hpp", "\"korvala/data/D.hpp\"", false},
        {"NZSLKeying/src/A.cpp", "\"korvala/media/M.hpp\"", true},
        {"NZSLMedia/src/A.cpp", "\"korvala/keying/K.hpp\"", false},
        {"platform/src/A.cpp", "\"korvala/data/D.hpp\"", false},
        {"platform/include/korvala/platform/Q.hpp", "<QString>", false},
        {"NZSLData/src/A.cpp", "<QtCore/QObject>", false},
        {"NZSLKeying/src/A.cpp", "\"korvala/ui/F.hpp\"", false},
        {"NZSLDaily/src/A.cpp", "\"korvala/widget/W.hpp\"", false},
        {"NZSLUI/foundation/src/A.cpp", "<QWidget>", true},
        {"NZSLUI/foundation/src/A.cpp", "\"korvala/keying/K.hpp\"", true},
        {"NZSLUI/foundation/src/A.cpp", "\"korvala/ui/video/V.hpp\"", false},
        {"NZSLUI/video/src/A.cpp", "\"korvala/ui/rows/R.hpp\"", false},
        {"NZSLUI/rows/src/A.cpp", "\"korvala/userdata/U.hpp\"", true},
        {"NZSLUI/saved/src/A.cpp", "\"korvala/ui/sign/S.hpp\"", false},
        {"NZSLUI/search/src/A.cpp", "\"korvala/ui/saved/S.hpp\"", true},
        {"NZSLUI/search/src/A.cpp", "\"korvala/ui/practice/P.hpp\"", false},
        {"NZSLUI/shell/src/A.cpp", "\"korvala/ui/F.hpp\"", true},
        {"NZSLUI/practice/src/A.cpp", "\"korvala/ui/shell/S.hpp\"", false},
        {"KorvalaWidget/src/A.cpp", "\"korvala/ui/shell/S.hpp\"", true},
        {"KorvalaWidget/src/A.cpp", "\"korvala/app/A.hpp\"", false},
        {"NZSLMedia/src/A.cpp", "\"korvala/media/Gone.hpp\"", false},
        {"NZSLMedia/src/A.cpp", "<vector>", true},
        {"NZSLUserData/src/A.cpp", "<sqlite3.h>", false},
        {"platform/src/A.cpp", "<sqlite3.h>", true},
        {"tests/userdata/A.cpp", "<sqlite3.h>", true},
        {"tests/data/A.cpp", "\"korvala/widget/W.hpp\"", true},
        {"NZSLNew/src/A.cpp", "<vector>", false},
    };
    // Each korvala header named by a case has to be here, except `Gone.hpp`. One left out would be
    // reported as held by no module: an allowed case would fail, and a refused one would pass
    // without its edge being tried.
    const char* headers[] = {
        "platform/include/korvala/platform/P.hpp",
        "NZSLData/include/korvala/data/D.hpp",
        "NZSLDaily/include/korvala/daily/Y.hpp",
        "NZSLMedia/include/korvala/media/M.hpp",
        "NZSLKeying/include/korvala/keying/K.hpp",
        "NZSLUI/foundation/include/korvala/ui/F.hpp",
        "NZSLUI/video/include/korvala/ui/video/V.hpp",
        "NZSLUI/rows/include/korvala/ui/rows/R.hpp",
        "NZSLUI/sign/include/korvala/ui/sign/S.hpp",
        "NZSLUI/saved/include/korvala/ui/saved/S.hpp",
        "NZSLUI/practice/include/korvala/ui/practice/P.hpp",
        "NZSLUI/shell/include/korvala/ui/shell/S.hpp",
        "KorvalaWidget/include/korvala/widget/W.hpp",
        "KorvalaApp/include/korvala/app/A.hpp",
        "NZSLUserData/include/korvala/userdata/U.hpp",
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " includes " + c.include);
        // A fresh folder for each case, or the file of an earlier one would still be there and add
        // its finding.
        korvala::testing::TempDir root("korvala-layers");
        for (const char* h : headers)
            write(root / h, "#pragma once\n");
        // The first line has the word but no `#`, so it must be passed over; the second has blanks
        // on both sides of the `#` and must still be read.
        write(root / c.file, std::string("// one include\n  #  include ") + c.include + "\n");
        const auto found = layeringViolations(root.path());
        if (c.allowed) {
            EXPECT_TRUE(found.empty()) << joined(found);
        } else {
            // A count of one shows that the stub headers added nothing. ASSERT leaves the test on
            // a wrong count, since found[0] on an empty vector is undefined.
            ASSERT_EQ(found.size(), 1u) << joined(found);
            EXPECT_TRUE(found[0].starts_with(c.file)) << found[0];
        }
    }
}
