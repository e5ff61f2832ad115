#pragma once
// A shared sign handed to the clipboard or a drop target, in the forms and the order given
// (the link first for sharing, the picture first for dragging). The picture card is drawn only
// when a receiver asks for it, afresh each time.
#include <QMimeData>
#include <optional>
#include <vector>

#include "korvala/media/IllustrationStore.hpp"
#include "korvala/ui/rows/SharedSign.hpp"

class QClipboard;

namespace korvala::ui {

class SignMimeData : public QMimeData {
    Q_OBJECT
  public:
    SignMimeData(SharedSign sign, std::vector<ShareForm> forms,
                 std::optional<media::IllustrationStore> illustrations);

    /// The MIME type of a form: "text/uri-list", "image/png", "text/plain".
    static QString mimeType(ShareForm form);

    const SharedSign& sign() const noexcept { return sign_; }
    /// How many times the card was drawn for a receiver.
    int cardsRendered() const noexcept { return cardsRendered_; }

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

  protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

  private:
    SharedSign sign_;
    std::vector<ShareForm> forms_;
    std::optional<media::IllustrationStore> illustrations_;
    mutable int cardsRendered_ = 0;
};

/// Puts the link on the clipboard as a URL and as its plain text, replacing what was there.
void copyLink(QClipboard& clipboard, const std::string& url);

}  // namespace korvala::ui
