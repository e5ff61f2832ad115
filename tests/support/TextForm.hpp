#pragma once
// Whether a text has a fixed form, character by character: in `form`, 'X' stands for an
// upper-case hex digit, 'x' for a lower-case one, 'V' for the variant digit of a random UUID
// (8, 9, A or B) and any other character for itself. In place of std::regex, whose compiler
// GCC 12 and later warn about at -O1 under the sanitizers (GCC bug 105616).
#include <cstddef>
#include <string_view>

namespace korvala::testing {

inline bool hasForm(std::string_view text, std::string_view form) {
    if (text.size() != form.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool digit = c >= '0' && c <= '9';
        switch (form[i]) {
            case 'X':
                if (!digit && !(c >= 'A' && c <= 'F'))
                    return false;
                break;
            case 'x':
                if (!digit && !(c >= 'a' && c <= 'f'))
                    return false;
                break;
            case 'V':
                if (std::string_view("89AB").find(c) == std::string_view::npos)
                    return false;
                break;
            default:
                if (c != form[i])
                    return false;
        }
    }
    return true;
}

}  // namespace korvala::testing
