/*
 * Shows a technical detail behind a "Details" button, collapsed at first and hidden altogether
 * while there is no detail. The button's checked state is the single record of open or closed:
 * clicks and setOpen both change it, and its toggled signal turns the arrow and shows or hides the
 * text. The text box sizes itself to its wrapped lines, measuring again when it is resized or its
 * document layout changes size.
 */
#include "korvala/ui/views/DetailsDisclosure.hpp"

#include <QAbstractTextDocumentLayout>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

#include "korvala/ui/ModuleBundle.hpp"

namespace korvala::ui {

namespace {

// The detail as selectable text that breaks anywhere: an address or a path has no spaces to
// break at, and a label would run it past its edge. As tall as its lines, it never scrolls.
class DetailText final : public QTextEdit {
  public:
    explicit DetailText(QWidget* parent) : QTextEdit(parent) {
        setReadOnly(true);
        setAcceptRichText(false);
        setFrameShape(QFrame::NoFrame);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        viewport()->setAutoFillBackground(false);
        document()->setDocumentMargin(0);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged,
                this, [this] { fitLines(); });
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // Measured on a copy, since setting the width on the live document would lay it out again
        // and could set off documentSizeChanged, which leads back here. The width is kept at 1 or
        // more because a negative text width turns wrapping off.
        std::unique_ptr<QTextDocument> lines(document()->clone());
        lines->setTextWidth(std::max(1, width - 2 * frameWidth()));
        return static_cast<int>(std::ceil(lines->size().height())) + 2 * frameWidth();
    }
    QSize sizeHint() const override {
        const int width = std::max(QTextEdit::sizeHint().width(), this->width());
        return {width, heightForWidth(width)};
    }
    // Zero width lets a narrow layout shrink the box, which then wraps into more lines.
    QSize minimumSizeHint() const override { return {0, heightForWidth(width())}; }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QTextEdit::resizeEvent(event);
        fitLines();
    }

  private:
    void fitLines() {
        const int height = heightForWidth(width());
        // setFixedHeight can cause another resizeEvent and so another call here; the comparison
        // ends that loop once the height fits.
        if (height != this->height()) {
            setFixedHeight(height);
            updateGeometry();
        }
    }
};

}  // namespace

DetailsDisclosure::DetailsDisclosure(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    button_ = new QToolButton(this);
    button_->setText(localised("Details"));
    button_->setCheckable(true);
    button_->setAutoRaise(true);
    button_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button_->setArrowType(Qt::RightArrow);
    button_->setAccessibleName(localised("Details"));
    column->addWidget(button_, 0, Qt::AlignHCenter);
    // The detail is the library's own text: never rich text, never translated.
    text_ = new DetailText(this);
    text_->setAlignment(Qt::AlignCenter);
    text_->hide();
    column->addWidget(text_);
    connect(button_, &QToolButton::toggled, this, [this](bool open) {
        button_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        text_->setVisible(open);
    });
    hide();
}

void DetailsDisclosure::setDetails(const QString& details) {
    details_ = details;
    text_->setPlainText(details);
    // Alignment belongs to the paragraph, not the widget, so it is set again on the new text.
    text_->setAlignment(Qt::AlignCenter);
    text_->setAccessibleName(details);
    // New details start collapsed, even if the old ones were open.
    setOpen(false);
    setVisible(!details.isEmpty());
}

bool DetailsDisclosure::isOpen() const {
    return button_->isChecked();
}

void DetailsDisclosure::setOpen(bool open) {
    button_->setChecked(open);
}

}  // namespace korvala::ui
