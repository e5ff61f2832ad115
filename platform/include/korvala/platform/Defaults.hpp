#pragma once
// A defaults domain: a small JSON key-value store. `FileDefaults` keeps one JSON object in a
// file, re-read on every call and written atomically under an advisory lock, so that two
// processes (the application and the widget process) see each other's writes.
// `MemoryDefaults` is the same behaviour in memory, for tests.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace korvala::platform {

class Defaults {
  public:
    virtual ~Defaults() = default;
    virtual std::optional<nlohmann::json> value(const std::string& key) const = 0;
    virtual void set(const std::string& key, const nlohmann::json& value) = 0;
    virtual void remove(const std::string& key) = 0;

    // Typed reads: nothing when the key is missing or holds another type.
    std::optional<std::string> string(const std::string& key) const;
    std::optional<std::int64_t> integer(const std::string& key) const;
    std::optional<double> number(const std::string& key) const;
    std::optional<bool> boolean(const std::string& key) const;
};

class MemoryDefaults final : public Defaults {
  public:
    std::optional<nlohmann::json> value(const std::string& key) const override;
    void set(const std::string& key, const nlohmann::json& value) override;
    void remove(const std::string& key) override;

  private:
    mutable std::mutex mutex_;
    nlohmann::json values_ = nlohmann::json::object();
};

class FileDefaults final : public Defaults {
  public:
    /// A larger file is not read: it counts as damaged. Far beyond what any domain holds.
    static constexpr std::size_t maxFileBytes = 8 * 1024 * 1024;

    /// Reads never block or fail: a missing, damaged or unreadable file, or something other
    /// than a file in its place, reads as empty. A write refuses to replace a file it cannot
    /// read, and keeps a damaged one beside it ("<file>.damaged") before replacing it.
    explicit FileDefaults(std::filesystem::path file);
    const std::filesystem::path& file() const noexcept { return file_; }

    /// The application's own defaults: `$XDG_CONFIG_HOME/korvala/defaults.json`
    /// (`~/.config/...` when unset).
    static std::filesystem::path standardFile();
    /// A group's shared defaults: `<group container>/defaults.json`.
    static std::filesystem::path sharedFile(const std::filesystem::path& groupContainer);

    std::optional<nlohmann::json> value(const std::string& key) const override;
    void set(const std::string& key, const nlohmann::json& value) override;
    void remove(const std::string& key) override;

  private:
    std::filesystem::path file_;
};

}  // namespace korvala::platform
