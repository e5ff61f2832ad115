#pragma once
// The "Sign of the Day" control: a button labelled with the day's gloss that opens the sign.
#include <cstdint>
#include <optional>
#include <string>

#include "korvala/ui/navigation/OpenSignIntent.hpp"
#include "korvala/widget/WidgetEnvironment.hpp"
#include "korvala/widget/WidgetKinds.hpp"

namespace korvala::widget {

struct SignOfTheDayControlValue {
    std::optional<std::string> gloss;
    std::int64_t signID = 0;

    /// Whether the value names a found sign (the default value names none).
    bool hasSign() const noexcept { return gloss.has_value(); }
    /// The label's title: the gloss, or "Sign of the Day".
    std::string title() const;

    friend bool operator==(const SignOfTheDayControlValue&,
                           const SignOfTheDayControlValue&) = default;
};

/// What pressing the control runs: the open-sign intent with the day's sign, or, when no sign
/// was found, the intent without one, which only brings the application forward (it never
/// opens a page for sign 0).
ui::OpenSignIntent controlIntent(const SignOfTheDayControlValue& value);

class SignOfTheDayControlProvider {
  public:
    explicit SignOfTheDayControlProvider(WidgetEnvironment environment,
                                         SignOfTheDayControlValue previewValue = {})
        : environment_(std::move(environment)), previewValue_(std::move(previewValue)) {}

    const SignOfTheDayControlValue& previewValue() const noexcept { return previewValue_; }
    SignOfTheDayControlValue currentValue() const;

  private:
    WidgetEnvironment environment_;
    SignOfTheDayControlValue previewValue_;
};

/// The control's static configuration; its label shows the "hand.wave" symbol.
struct SignOfTheDayControl {
    static constexpr std::string_view kind = kSignOfTheDayControlKind;
    static constexpr std::string_view displayName = "Sign of the Day";
    static constexpr std::string_view description = "Opens today's New Zealand Sign Language sign.";
    static constexpr std::string_view systemImage = "hand.wave";
};

}  // namespace korvala::widget
