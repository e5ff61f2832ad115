#include "korvala/ui/rows/GlossChips.hpp"

#include <QEvent>
#include <QLabel>
#include <QPushButton>

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/Contrast.hpp"
#include "korvala/ui/design/Design.hpp"
#include "korvala/ui/design/FlowLayout.hpp"
#include "korvala/ui/navigation/Router.hpp"
#include "korvala/ui/routes/AppRoute.hpp"

namespace korvala::ui {

namespace {

QString filled(const char* key, const QString& value) {
    return localised(key).replace(QStringLiteral("%@"), value);
}

QString css(const QColor& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alphaF());
}

}  // namespace

GlossChips::GlossChips(std::vector<data::ExampleToken> tokens, Router* router, double chipPadding,
                       double chipCorner, QWidget* parent)
    : QWidget(parent),
      tokens_(std::move(tokens)),
      chipPadding_(chipPadding),
      chipCorner_(chipCorner) {
    auto* flow = new FlowLayout(spacing, spacing, this);
    flow->setContentsMargins(0, 0, 0, 0);
    const QFont font = systemFont(TextStyle::callout);
    for (const auto& token : tokens_) {
        const QString word = QString::fromStdString(token.displayText());
        if (const auto* reference = token.asReference()) {
            auto* chip = new QPushButton(this);
            chip->setText(QString(word).replace(QLatin1Char('&'), QStringLiteral("&&")));
            chip->setFont(font);
            chip->setFlat(true);
            // Return opens the sign as Space does; outside a dialog this makes it no default.
            chip->setAutoDefault(true);
            chip->setCursor(Qt::PointingHandCursor);
            chip->setMinimumSize(static_cast<int>(minimumSide), static_cast<int>(minimumSide));
            chip->setAccessibleName(filled("%@, open this sign", word));
            const std::int64_t id = reference->signID;
            connect(chip, &QPushButton::clicked, this, [router, id] {
                if (router)
                    router->open(AppRoute::sign(id));
            });
            flow->addWidget(chip);
            chips_.push_back(chip);
            signChips_.push_back(chip);
        } else {
            auto* label = new QLabel(this);
            label->setTextFormat(Qt::PlainText);
            label->setText(word);
            label->setFont(font);
            label->setContentsMargins(4, 0, 4, 0);
            label->setMinimumHeight(static_cast<int>(minimumSide));
            label->setAlignment(Qt::AlignCenter);
            textFollowsScheme(*label, secondaryTextColour);
            label->setAccessibleName(filled("%@, not in the dictionary", word));
            flow->addWidget(label);
            chips_.push_back(label);
        }
    }
    styleSignChips();
}

void GlossChips::styleSignChips() {
    // The accent is the desktop's (the palette's highlight), so that it suits light and dark
    // alike; the ground is the same colour at 12%. A highlight meant as a ground for light text
    // is too dark to be read as text itself on a dark page, so the ink is lightened (or
    // darkened) as far as the chip's ground needs, on a page or in a list.
    const QColor accent = palette().color(QPalette::Highlight);
    QColor ground = accent;
    ground.setAlphaF(0.12F);
    QColor ink = accent;
    for (const auto page : {QPalette::Window, QPalette::Base})
        ink = readableOn(ink, composited(ground, palette().color(page)));
    const QString sheet = QStringLiteral(
                              "QPushButton { color: %1; background: %2; border: none; "
                              "border-radius: %3px; padding: 0 %4px; }")
                              .arg(css(ink), css(ground))
                              .arg(chipCorner_)
                              .arg(chipPadding_);
    for (auto* chip : signChips_)
        if (chip->styleSheet() != sheet)
            chip->setStyleSheet(sheet);
}

void GlossChips::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        styleSignChips();
}

}  // namespace korvala::ui
