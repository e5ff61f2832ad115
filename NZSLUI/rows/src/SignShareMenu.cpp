#include "korvala/ui/rows/SignShareMenu.hpp"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QSaveFile>
#include <QStandardPaths>

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/SymbolIcon.hpp"
#include "korvala/ui/rows/ShareCard.hpp"
#include "korvala/ui/rows/SignMimeData.hpp"

namespace korvala::ui {

SignShareMenu::SignShareMenu(SharedSign sign, std::optional<media::IllustrationStore> illustrations,
                             QWidget* parent)
    : QMenu(localised("Share"), parent),
      sign_(std::move(sign)),
      illustrations_(std::move(illustrations)) {
    askFile_ = [](QWidget* owner, const QString& suggested) {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        return QFileDialog::getSaveFileName(owner, localised("Save Picture"),
                                            QDir(folder).filePath(suggested),
                                            QStringLiteral("PNG (*.png)"));
    };
    QAction* link = addAction(localised("Copy Link"));
    connect(link, &QAction::triggered, this, &SignShareMenu::copyLinkToClipboard);
    followsPalette(*this, [this, link] {
        const QColor ink = primaryTextColour(colourScheme(palette()));
        setIcon(symbolIcon("square.and.arrow.up", ink));
        link->setIcon(symbolIcon("link", ink));
    });
    connect(addAction(localised("Copy Text")), &QAction::triggered, this,
            &SignShareMenu::copyTextToClipboard);
    connect(addAction(localised("Copy Picture")), &QAction::triggered, this,
            &SignShareMenu::copyPictureToClipboard);
    connect(addAction(localised("Save Picture\u2026")), &QAction::triggered, this,
            [this] { savePicture(); });
}

void SignShareMenu::copyLinkToClipboard() {
    copyLink(*QGuiApplication::clipboard(), sign_.publicURL());
}

void SignShareMenu::copyTextToClipboard() {
    QGuiApplication::clipboard()->setText(QString::fromStdString(sign_.plainText()));
}

void SignShareMenu::copyPictureToClipboard() {
    QGuiApplication::clipboard()->setMimeData(
        new SignMimeData(sign_, {ShareForm::png}, illustrations_));
}

bool SignShareMenu::savePicture() {
    const QString file =
        askFile_ ? askFile_(parentWidget(), QString::fromStdString(sign_.shareFileName()))
                 : QString();
    if (file.isEmpty())
        return false;
    QByteArray png;
    try {
        png = ShareCard::png(sign_, illustrations_);
    } catch (const ShareCardError&) {
        return false;
    }
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(png) != png.size())
        return false;
    return out.commit();
}

}  // namespace korvala::ui
