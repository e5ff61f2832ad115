#pragma once
// The on-device language model behind the on-device scorer: a provider reports whether its
// default model can be used and opens sessions on it. Linux has no such model, so the system
// provider always reports the device as not eligible; tests hand in a provider of their own.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvala::practice {

/// A failure of the language model itself (unavailable, refused, context too long). It reaches
/// the scorer's caller unwrapped.
class LanguageModelError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// The shape of a structured reply the model is made to generate.
struct GenerationSchema {
    struct Property {
        std::string name;
        std::string type;  ///< "integer" or "string"
        std::string description;
        friend bool operator==(const Property&, const Property&) = default;
    };
    std::optional<std::string> description;
    std::vector<Property> properties;
    friend bool operator==(const GenerationSchema&, const GenerationSchema&) = default;
};

/// What the platform says about its default model.
struct LanguageModelAvailability {
    enum class UnavailableReason {
        deviceNotEligible,
        appleIntelligenceNotEnabled,
        modelNotReady,
        other
    };
    bool isAvailable = false;
    UnavailableReason reason = UnavailableReason::other;  ///< meaningful only when unavailable

    static LanguageModelAvailability available() { return {true, UnavailableReason::other}; }
    static LanguageModelAvailability unavailable(UnavailableReason why) { return {false, why}; }
};

/// One conversation with the model. Sessions are not shared between scorings.
class LanguageModelSession {
  public:
    virtual ~LanguageModelSession() = default;
    /// Generates content of the given schema for `prompt`, with every generation option left at
    /// the model's defaults; the schema is described to the model inside the prompt when
    /// `includeSchemaInPrompt` is set. Returns the generated content as a JSON object. Throws
    /// `LanguageModelError`.
    virtual nlohmann::json respond(const std::string& prompt, const GenerationSchema& schema,
                                   bool includeSchemaInPrompt) = 0;
};

class LanguageModelProvider {
  public:
    virtual ~LanguageModelProvider() = default;
    /// Asked anew at every call.
    virtual LanguageModelAvailability availability() const = 0;
    /// A new session on the default model, with no tools and the given instructions.
    virtual std::unique_ptr<LanguageModelSession> makeSession(const std::string& instructions) = 0;

    /// This system's provider.
    static std::shared_ptr<LanguageModelProvider> systemDefault();
};

/// The provider on a system without an on-device model: never available, opens no session.
class UnavailableLanguageModelProvider final : public LanguageModelProvider {
  public:
    LanguageModelAvailability availability() const override;
    std::unique_ptr<LanguageModelSession> makeSession(const std::string& instructions) override;
};

}  // namespace korvala::practice
