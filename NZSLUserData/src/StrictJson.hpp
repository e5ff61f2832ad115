#pragma once
// The one JSON grammar of the sync folder's texts: simdjson's, read on demand. It is strict
// (RFC 8259: no comments, no trailing commas, no leading zeros, well-formed UTF-8, paired
// surrogates, no raw control characters), and it is fuzzed and maintained by others, so the
// journal and the stored attributes are read by one reader that has been attacked a great deal.
//
// On demand, simdjson passes over what it is not asked for without checking it; a walk asks for
// every value, so that a field nobody wants is checked as strictly as one that is.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <simdjson.h>

namespace korvala::userdata::detail::json {

/// Keeps `text` with the padding simdjson reads past its end, in a buffer used again.
inline simdjson::padded_string_view padded(std::string_view text, std::string& buffer) {
    buffer.resize(text.size() + simdjson::SIMDJSON_PADDING);
    text.copy(buffer.data(), text.size());
    return simdjson::padded_string_view(buffer.data(), text.size(), buffer.size());
}

/// Whether nothing but blanks follows the value a document was read for.
inline bool atEnd(simdjson::ondemand::document& document) {
    const char* rest = nullptr;
    return document.current_location().get(rest) == simdjson::OUT_OF_BOUNDS;
}

/// Tells `handler` every value of `value` in document order, as a streaming reader does; false
/// at the first thing that is not JSON. The handler takes `null()`, `boolean(bool)`,
/// `integer(std::int64_t)`, `unsignedInteger(std::uint64_t)` (only above the signed range),
/// `floating()`, `string(std::string_view)`, `startObject()`, `key(std::string_view)`,
/// `endObject()`, `startArray()` and `endArray()`. The nesting is bounded by the caller.
template <typename Handler, typename Value>
bool walk(Value& value, Handler& handler) {
    using simdjson::ondemand::json_type;
    json_type type{};
    if (value.type().get(type))
        return false;
    switch (type) {
        case json_type::object: {
            simdjson::ondemand::object object;
            if (value.get_object().get(object))
                return false;
            handler.startObject();
            for (auto member : object) {
                simdjson::ondemand::field field;
                std::string_view key;
                if (std::move(member).get(field) || field.unescaped_key().get(key))
                    return false;
                handler.key(key);
                simdjson::ondemand::value inner = field.value();
                if (!walk(inner, handler))
                    return false;
            }
            handler.endObject();
            return true;
        }
        case json_type::array: {
            simdjson::ondemand::array array;
            if (value.get_array().get(array))
                return false;
            handler.startArray();
            for (auto element : array) {
                simdjson::ondemand::value inner;
                if (std::move(element).get(inner) || !walk(inner, handler))
                    return false;
            }
            handler.endArray();
            return true;
        }
        case json_type::string: {
            std::string_view text;
            if (value.get_string().get(text))
                return false;
            handler.string(text);
            return true;
        }
        case json_type::number: {
            simdjson::ondemand::number number;
            if (!value.get_number().get(number)) {
                switch (number.get_number_type()) {
                    case simdjson::ondemand::number_type::signed_integer:
                        handler.integer(number.get_int64());
                        return true;
                    case simdjson::ondemand::number_type::unsigned_integer:
                        handler.unsignedInteger(number.get_uint64());
                        return true;
                    case simdjson::ondemand::number_type::floating_point_number:
                        handler.floating();
                        return true;
                }
                return false;
            }
            // An integer too large for 64 bits is still a number, read as a floating one.
            double ignored = 0;
            if (value.get_double().get(ignored))
                return false;
            handler.floating();
            return true;
        }
        case json_type::boolean: {
            bool truth = false;
            if (value.get_bool().get(truth))
                return false;
            handler.boolean(truth);
            return true;
        }
        case json_type::null: {
            bool isNull = false;
            if (value.is_null().get(isNull) || !isNull)
                return false;
            handler.null();
            return true;
        }
    }
    return false;
}

/// One JSON text read whole. The strings a handler is told of stay readable for as long as it
/// lives, so that a reader keeps views of them rather than copies.
class StrictJsonText {
  public:
    /// Reads `text`, telling `handler` what it meets; false when it is not one whole JSON text.
    /// A byte-order mark at its start is passed over, as JSON readers commonly do.
    template <typename Handler>
    bool read(std::string_view text, Handler& handler) {
        if (text.starts_with("\xEF\xBB\xBF"))
            text.remove_prefix(3);
        if (parser_.iterate(padded(text, buffer_)).get(document_))
            return false;
        return walk(document_, handler) && atEnd(document_);
    }

  private:
    std::string buffer_;
    simdjson::ondemand::parser parser_;
    simdjson::ondemand::document document_;
};

}  // namespace korvala::userdata::detail::json
