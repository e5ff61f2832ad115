// Reading the attributes' stored form, which this program (or SQLite's JSON functions on its
// behalf) wrote: `{"name":[value,[time,"computer"]],...}`, values whole numbers, texts or null.
// Thousands are read for one merge, so the parser and its buffer are kept from one to the next.
#include "StrictJson.hpp"
#include "SyncJournal.hpp"

namespace korvala::userdata::detail {

using platform::sql::Value;

namespace {

[[noreturn]] void malformed() {
    throw JournalError("stored attributes are malformed");
}

Value valueIn(simdjson::ondemand::value& v) {
    simdjson::ondemand::json_type type{};
    if (v.type().get(type))
        malformed();
    switch (type) {
        case simdjson::ondemand::json_type::string: {
            std::string_view text;
            if (v.get_string().get(text))
                malformed();
            return Value(std::string(text));
        }
        case simdjson::ondemand::json_type::null: {
            bool isNull = false;
            if (v.is_null().get(isNull) || !isNull)
                malformed();
            return Value();
        }
        case simdjson::ondemand::json_type::number: {
            std::int64_t whole = 0;
            if (v.get_int64().get(whole))
                malformed();
            return Value(static_cast<long long>(whole));
        }
        default:
            malformed();
    }
}

// Reads a pair, `[first, second]`, each element by `read(index, element)`.
template <typename Read>
void pairIn(simdjson::ondemand::value& v, Read read) {
    simdjson::ondemand::array pair;
    if (v.get_array().get(pair))
        malformed();
    int count = 0;
    for (auto element : pair) {
        simdjson::ondemand::value item;
        if (count > 1 || std::move(element).get(item))
            malformed();
        read(count++, item);
    }
    if (count != 2)
        malformed();
}

Stamp stampIn(simdjson::ondemand::value& v) {
    Stamp stamp;
    pairIn(v, [&](int index, simdjson::ondemand::value& item) {
        std::string_view origin;
        if (index == 0 ? item.get_int64().get(stamp.time) != simdjson::SUCCESS
                       : item.get_string().get(origin) != simdjson::SUCCESS)
            malformed();
        if (index == 1)
            stamp.origin = origin;
    });
    return stamp;
}

AttributeChange changeIn(simdjson::ondemand::value& v) {
    AttributeChange change;
    pairIn(v, [&](int index, simdjson::ondemand::value& item) {
        if (index == 0)
            change.value = valueIn(item);
        else
            change.stamp = stampIn(item);
    });
    return change;
}

}  // namespace

std::string attributesText(const std::map<std::string, AttributeChange>& attributes) {
    std::string out;
    appendAttributes(out, attributes);
    return out;
}

std::map<std::string, AttributeChange> readAttributesText(std::string_view text) {
    thread_local simdjson::ondemand::parser parser;
    thread_local std::string buffer;
    simdjson::ondemand::document document;
    simdjson::ondemand::object object;
    if (parser.iterate(json::padded(text, buffer)).get(document) ||
        document.get_object().get(object))
        malformed();
    std::map<std::string, AttributeChange> out;
    for (auto member : object) {
        simdjson::ondemand::field field;
        std::string_view name;
        if (std::move(member).get(field) || field.unescaped_key().get(name))
            malformed();
        // A name given twice keeps its later change, as a map reads them.
        simdjson::ondemand::value change = field.value();
        out.insert_or_assign(std::string(name), changeIn(change));
    }
    if (!json::atEnd(document))
        malformed();
    return out;
}

}  // namespace korvala::userdata::detail
