#pragma once
// The widget bundle: the program's three members, in order, as the host sees them.
#include <string_view>
#include <vector>

namespace korvala::widget {

struct KorvalaWidgetBundle {
    /// One member of the bundle, as described to the host.
    struct Member {
        enum class Type { widget, control };
        Type type;
        std::string_view name;  ///< the member's type name
        std::string_view kind;
        std::string_view displayName;
        std::string_view description;
        std::vector<std::string_view> families;  ///< widgets only
    };

    /// `SignOfTheDayWidget`, `SignQuizWidget`, then `SignOfTheDayControl`.
    static const std::vector<Member>& body();
};

}  // namespace korvala::widget
