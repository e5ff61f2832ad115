#pragma once
// Sharing a sign where the desktop has no share sheet: a "Share" menu that copies the link (as
// a URL and as text), copies the text, copies the picture card, or saves the card as a file.
#include <QMenu>
#include <functional>
#include <optional>

#include "korvala/media/IllustrationStore.hpp"
#include "korvala/ui/rows/SharedSign.hpp"

namespace korvala::ui {

class SignShareMenu : public QMenu {
    Q_OBJECT
  public:
    /// Asks where to save the card, suggesting a file name; an empty answer saves nothing.
    using AskFile = std::function<QString(QWidget* parent, const QString& suggested)>;

    SignShareMenu(SharedSign sign, std::optional<media::IllustrationStore> illustrations,
                  QWidget* parent = nullptr);

    const SharedSign& sign() const noexcept { return sign_; }
    /// The default asks with the desktop's save dialog.
    void setAskFile(AskFile ask) { askFile_ = std::move(ask); }

    void copyLinkToClipboard();
    void copyTextToClipboard();
    void copyPictureToClipboard();
    /// Writes the card to the chosen file whole or not at all; false when nothing was saved.
    bool savePicture();

  private:
    SharedSign sign_;
    std::optional<media::IllustrationStore> illustrations_;
    AskFile askFile_;
};

}  // namespace korvala::ui
