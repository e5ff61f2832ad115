#include "korvala/ui/commands/AboutPanel.hpp"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/commands/AboutCredits.hpp"
#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/ApplicationIcon.hpp"
#include "korvala/ui/design/Design.hpp"
#include "korvala/ui/design/SystemSymbol.hpp"

namespace korvala::ui {

AboutPanel::AboutPanel(QWidget* parent, QString version) : QDialog(parent) {
    setWindowTitle(localised("About Korvala"));
    if (version.isEmpty())
        version = QCoreApplication::applicationVersion();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(8);

    auto* icon = icon_ = new QLabel(this);
    const QIcon appIcon = applicationIcon();
    if (appIcon.isNull())
        // The drawn stand-in: the deep teal reads on a light ground, the pale one on a dark.
        followsPalette(*icon, [icon] {
            const bool dark = colourScheme(icon->palette()) == ColourScheme::dark;
            icon->setPixmap(QPixmap::fromImage(systemSymbolImage(
                "hand.wave", 56, dark ? Design::accentPale() : Design::accentDeep(),
                icon->devicePixelRatioF())));
        });
    else
        icon->setPixmap(appIcon.pixmap(QSize(64, 64), icon->devicePixelRatioF()));
    icon->setAlignment(Qt::AlignHCenter);
    layout->addWidget(icon);

    auto* name = new QLabel(QStringLiteral("Korvala"), this);
    QFont nameFont = systemFont(TextStyle::title3);
    nameFont.setBold(true);
    name->setFont(nameFont);
    name->setAlignment(Qt::AlignHCenter);
    layout->addWidget(name);

    version_ = new QLabel(version.isEmpty()
                              ? QString()
                              : localised("Version %@").replace(QStringLiteral("%@"), version),
                          this);
    version_->setAlignment(Qt::AlignHCenter);
    version_->setVisible(!version.isEmpty());
    layout->addWidget(version_);

    // The whole credits text in one small, secondary style: nothing in it stands out.
    credits_ = new QLabel(this);
    credits_->setTextFormat(Qt::PlainText);
    credits_->setText(aboutCredits());
    credits_->setWordWrap(true);
    credits_->setAlignment(Qt::AlignHCenter);
    credits_->setFont(systemFont(TextStyle::footnote));
    credits_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    textFollowsScheme(*credits_, secondaryTextColour);
    credits_->setFixedWidth(380);
    layout->addWidget(credits_, 0, Qt::AlignHCenter);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

}  // namespace korvala::ui
