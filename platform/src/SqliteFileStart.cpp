#include <sqlite3.h>

#include <algorithm>
#include <memory>

#include "korvala/platform/Sqlite.hpp"

namespace korvala::platform::sql {

namespace {

// SQLite's file object of the default layer, in a block of the size that layer asks for; closed
// when it goes.
class LayerFile {
  public:
    explicit LayerFile(sqlite3_vfs& vfs)
        : block_(std::make_unique<char[]>(static_cast<std::size_t>(vfs.szOsFile))) {}
    LayerFile(const LayerFile&) = delete;
    LayerFile& operator=(const LayerFile&) = delete;
    ~LayerFile() {
        if (open_ && file()->pMethods)
            file()->pMethods->xClose(file());
    }

    sqlite3_file* file() { return reinterpret_cast<sqlite3_file*>(block_.get()); }
    void opened() { open_ = true; }

  private:
    std::unique_ptr<char[]> block_;
    bool open_ = false;
};

}  // namespace

std::optional<std::string> readFileStart(const std::filesystem::path& file, std::size_t size) {
    if (sqlite3_initialize() != SQLITE_OK)
        throw Error(ErrorKind::other, SQLITE_ERROR, SQLITE_ERROR, "SQLite could not start");
    sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    if (!vfs)
        throw Error(ErrorKind::other, SQLITE_ERROR, SQLITE_ERROR, "SQLite has no file layer");
    LayerFile opened(*vfs);
    // The layer keeps the name while the file is open; a string of our own outlives it.
    const std::string name = file.string();
    int outFlags = 0;
    const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_NOFOLLOW;
    if (vfs->xOpen(vfs, name.c_str(), opened.file(), flags, &outFlags) != SQLITE_OK)
        return std::nullopt;
    opened.opened();
    sqlite3_file* f = opened.file();
    sqlite3_int64 length = 0;
    if (const int rc = f->pMethods->xFileSize(f, &length); rc != SQLITE_OK)
        throw Error(ErrorKind::ioError, rc & 0xff, rc,
                    "the size of " + name + " could not be read");
    std::string bytes(
        std::min<std::size_t>(size, static_cast<std::size_t>(std::max<sqlite3_int64>(length, 0))),
        '\0');
    if (bytes.empty())
        return bytes;
    const int rc = f->pMethods->xRead(f, bytes.data(), static_cast<int>(bytes.size()), 0);
    if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ)
        throw Error(ErrorKind::ioError, rc & 0xff, rc,
                    "the start of " + name + " could not be read");
    return bytes;
}

}  // namespace korvala::platform::sql
