#include <algorithm>
#include <random>

#include "korvala/userdata/RecordType.hpp"
#include "korvala/userdata/Schema.hpp"
#include "korvala/userdata/SignList.hpp"
#include "korvala/userdata/Uuid.hpp"

namespace korvala::userdata {

Instant currentInstant() {
    return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

std::string_view recordTypeName(RecordType type) {
    switch (type) {
        case RecordType::favouriteSign: return "FavouriteSign";
        case RecordType::signList: return "SignList";
        case RecordType::signListEntry: return "SignListEntry";
        case RecordType::practiceResult: return "PracticeResult";
        case RecordType::viewedSign: return "ViewedSign";
    }
    return "";
}

Uuid Uuid::random() {
    thread_local std::mt19937_64 engine{[] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }()};
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < 16; i += 8) {
        auto v = engine();
        for (std::size_t j = 0; j < 8; ++j) bytes[i + j] = static_cast<std::uint8_t>(v >> (8 * j));
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    std::array<std::uint8_t, 16> bytes{};
    std::size_t byte = 0;
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        int hi = hex(text[i]), lo = hex(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes[byte++] = static_cast<std::uint8_t>(hi * 16 + lo);
        i += 2;
    }
    return Uuid(bytes);
}

std::string Uuid::string() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += digits[bytes_[i] >> 4];
        out += digits[bytes_[i] & 0x0f];
    }
    return out;
}

std::vector<SignListEntry> SignList::signs() const {
    std::vector<SignListEntry> sorted = entries;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const SignListEntry& a, const SignListEntry& b) { return a.order < b.order; });
    return sorted;
}

const EntityDescription* Schema::entity(const std::string& name) const {
    for (const auto& e : entities) {
        if (e.name == name) return &e;
    }
    return nullptr;
}

}  // namespace korvala::userdata
