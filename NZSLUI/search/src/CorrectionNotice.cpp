#include "korvala/ui/search/CorrectionNotice.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/Design.hpp"

namespace korvala::ui {

namespace {

QString between(const char* key, const QString& term) {
    return localised(key).replace(QStringLiteral("%@"), term);
}

}  // namespace

CorrectionNotice::CorrectionNotice(const QString& typed, const QString& used, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 4, 12, 4);
    layout->setSpacing(2);
    const QFont font = systemFont(TextStyle::subheadline);
    typed_ = new QLabel(between("No signs for “%@”", typed), this);
    typed_->setFont(font);
    textFollowsScheme(*typed_, secondaryTextColour);
    QFont strong = font;
    strong.setWeight(QFont::DemiBold);
    used_ = new QLabel(between("Showing results for “%@”", used), this);
    used_->setFont(strong);
    for (QLabel* line : {typed_, used_}) {
        line->setTextFormat(Qt::PlainText);
        line->setWordWrap(true);
        line->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
        layout->addWidget(line);
    }
    // One element for assistive technology: both lines are read together.
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(typed_->text() + QStringLiteral(". ") + used_->text());
}

}  // namespace korvala::ui
