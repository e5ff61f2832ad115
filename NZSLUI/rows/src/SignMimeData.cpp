#include "korvala/ui/rows/SignMimeData.hpp"

#include <QClipboard>
#include <QUrl>

#include "korvala/ui/rows/ShareCard.hpp"

namespace korvala::ui {

SignMimeData::SignMimeData(SharedSign sign, std::vector<ShareForm> forms,
                           std::optional<media::IllustrationStore> illustrations)
    : sign_(std::move(sign)), forms_(std::move(forms)), illustrations_(std::move(illustrations)) {}

QString SignMimeData::mimeType(ShareForm form) {
    switch (form) {
        case ShareForm::url:
            return QStringLiteral("text/uri-list");
        case ShareForm::png:
            return QStringLiteral("image/png");
        case ShareForm::text:
            return QStringLiteral("text/plain");
    }
    return {};
}

QStringList SignMimeData::formats() const {
    QStringList out;
    for (const auto form : forms_)
        out << mimeType(form);
    return out;
}

bool SignMimeData::hasFormat(const QString& type) const {
    return formats().contains(type);
}

QVariant SignMimeData::retrieveData(const QString& type, QMetaType wanted) const {
    const bool bytes = wanted.id() == QMetaType::QByteArray;
    if (type == mimeType(ShareForm::url) && hasFormat(type)) {
        const QUrl url(QString::fromStdString(sign_.publicURL()));
        if (bytes)
            return url.toEncoded() + "\r\n";
        return QVariantList{url};
    }
    if (type == mimeType(ShareForm::text) && hasFormat(type)) {
        const QString text = QString::fromStdString(sign_.plainText());
        return bytes ? QVariant(text.toUtf8()) : QVariant(text);
    }
    if (type == mimeType(ShareForm::png) && hasFormat(type)) {
        ++cardsRendered_;
        try {
            return ShareCard::png(sign_, illustrations_);
        } catch (const ShareCardError&) {
            // The picture alone fails; the link and the text are still offered.
            return {};
        }
    }
    return {};
}

void copyLink(QClipboard& clipboard, const std::string& url) {
    auto* data = new QMimeData;
    const QString text = QString::fromStdString(url);
    data->setUrls({QUrl(text)});
    data->setText(text);
    clipboard.setMimeData(data);
}

}  // namespace korvala::ui
