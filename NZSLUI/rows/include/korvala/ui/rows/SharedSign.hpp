#pragma once
// What leaves the system when a learner shares or drags a sign: its identity and headwords, and
// the forms it is handed over in (the sign's web link, a picture card, a short plain text).
// Sharing offers the link first; dragging (`DraggedSign`) offers the picture first.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korvala/data/Sign.hpp"
#include "korvala/data/SignSummary.hpp"

namespace korvala::ui {

/// One form a shared sign is offered in, as the receiving side names it.
enum class ShareForm { url, png, text };

struct SharedSign {
    std::int64_t signID = 0;
    std::string gloss;
    std::optional<std::string> maoriGloss;
    std::optional<std::string> pictureName;

    SharedSign() = default;
    SharedSign(std::int64_t signID, std::string gloss, std::optional<std::string> maoriGloss,
               std::optional<std::string> pictureName)
        : signID(signID),
          gloss(std::move(gloss)),
          maoriGloss(std::move(maoriGloss)),
          pictureName(std::move(pictureName)) {}
    explicit SharedSign(const data::Sign& sign)
        : SharedSign(sign.id, sign.gloss, sign.maoriGloss, sign.pictureName) {}
    explicit SharedSign(const data::SignSummary& sign)
        : SharedSign(sign.id, sign.gloss, sign.maoriGloss, sign.pictureName) {}

    /// The sign's page on the system's web host: "https://<web host>/sign/<id>".
    static std::string publicURL(std::int64_t signID);
    std::string publicURL() const { return publicURL(signID); }
    /// The sign's page in the public online dictionary: "https://<its host>/signs/<id>".
    static std::string dictionaryURL(std::int64_t signID);

    /// The gloss, the Māori gloss when present (an empty one still gives a line), the link and
    /// the dataset's short credit, one a line, with no line feed at the end.
    std::string plainText() const;

    /// The file name suggested for the picture card: the gloss with every character a file
    /// name should not hold left out (letters, digits, blanks and hyphens stay), then ".png";
    /// "sign-<id>.png" when nothing of the gloss is left.
    std::string shareFileName() const;

    /// The forms offered for sharing, most preferred first.
    static const std::vector<ShareForm>& shareForms();

    friend bool operator==(const SharedSign&, const SharedSign&) = default;
};

/// A shared sign being dragged: the same forms, the picture first.
class DraggedSign {
  public:
    explicit DraggedSign(SharedSign shared) : shared_(std::move(shared)) {}
    const SharedSign& shared() const noexcept { return shared_; }
    static const std::vector<ShareForm>& dragForms();

  private:
    SharedSign shared_;
};

}  // namespace korvala::ui
