// Installs the shipped dictionary into the application group's container (when it is missing,
// older than the shipped copy, or unreadable) and says where it is.
#include <cstring>
#include <iostream>

#include "korvala/data/BundledDatabase.hpp"
#include "korvala/data/DatabaseLocation.hpp"
#include "korvala/data/DictionaryStore.hpp"

int main(int argc, char** argv) {
    using namespace korvala::data;
    if (argc > 1) {
        std::cerr << "usage: korvala-install-dictionary\n"
                     "Installs the shipped dictionary into the application group's container\n"
                     "(KORVALA_GROUP_CONTAINER, else $XDG_DATA_HOME/korvala/"
                  << DatabaseLocation::appGroupIdentifier << ").\n";
        return std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
    }
    try {
        const auto location =
            DatabaseLocation::sharedContainer(DatabaseLocation::appGroupIdentifier);
        const auto store = DictionaryStore::installing(BundledDatabase::url(), location);
        std::cout << "Installed the dictionary (" << store->signCount() << " signs, version "
                  << store->dataVersion() << ") at " << location.databaseURL().string() << "\n";
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "korvala-install-dictionary: " << error.what() << "\n";
        return 1;
    }
}
