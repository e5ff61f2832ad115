// Whatever bytes stand in a journal's place (another computer's journal, a damaged copy, a
// hostile file), the readers either give what they mean or refuse with `JournalError`; and a
// journal read, written again, reads back as the same journal.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "SyncJournal.hpp"

namespace {

using korvala::userdata::detail::Journal;
using korvala::userdata::detail::JournalError;

// The computer the seed journals were written by, and a moment after they were written.
constexpr const char* kComputer = "6A1F0C2E-3B4D-4E5F-8A6B-7C8D9E0F1A2B";
constexpr std::int64_t kNowMs = 1'766'000'000'000LL;

bool sameJournal(const Journal& a, const Journal& b) {
    if (a.computer != b.computer || a.written != b.written || a.writer != b.writer ||
        a.seen != b.seen || a.records.size() != b.records.size())
        return false;
    for (std::size_t i = 0; i < a.records.size(); ++i) {
        const auto& x = a.records[i];
        const auto& y = b.records[i];
        if (x.entity != y.entity || x.gid != y.gid || x.deleted != y.deleted ||
            x.attributes.size() != y.attributes.size())
            return false;
        for (auto p = x.attributes.begin(), q = y.attributes.begin(); p != x.attributes.end();
             ++p, ++q) {
            if (p->first != q->first || !(p->second.value == q->second.value) ||
                p->second.stamp != q->second.stamp)
                return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const auto attributes = korvala::userdata::detail::readAttributesText(text);
        const std::string again = korvala::userdata::detail::attributesText(attributes);
        if (korvala::userdata::detail::readAttributesText(again).size() != attributes.size())
            __builtin_trap();
    } catch (const JournalError&) {
    }
    Journal journal;
    try {
        journal = korvala::userdata::detail::readJournal(text, kComputer, kNowMs);
    } catch (const JournalError&) {
        return 0;
    }
    // A journal this program wrote is one it reads: a refusal here escapes and is reported.
    const std::string again = korvala::userdata::detail::writeJournal(journal);
    if (!sameJournal(journal, korvala::userdata::detail::readJournal(again, kComputer, kNowMs)))
        __builtin_trap();
    return 0;
}
