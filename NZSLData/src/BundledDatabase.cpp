/*
 * Locates the dictionary file: url() appends its name to the folder from moduleBundle() and checks
 * that it is a regular file. Success is kept for the process; an initialiser that throws leaves
 * its static unset, so the next call tries again.
 */
#include "korvala/data/BundledDatabase.hpp"

#include <stdexcept>

#include "korvala/platform/Resources.hpp"

namespace korvala::data {

const std::filesystem::path& moduleBundle() {
    static const std::filesystem::path folder = [] {
        auto found = platform::resources::resourceFolder();
        if (!found)
            throw std::runtime_error("unable to find bundle named NZSLData_NZSLData");
        return *found;
    }();
    return folder;
}

const std::filesystem::path& BundledDatabase::url() {
    static const std::filesystem::path file = [] {
        auto path = moduleBundle() / "nzsl.db";
        if (!std::filesystem::is_regular_file(path)) {
            throw std::runtime_error("the shipped dictionary is missing: " + path.string());
        }
        return path;
    }();
    return file;
}

}  // namespace korvala::data
