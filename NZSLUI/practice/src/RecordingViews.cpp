/*
 * Supplies the pieces that the two recording screens share: the clickable row, the share button,
 * the notice for a missing file, the scrolling column and the page with a way back. A screen fills
 * a scrolledColumn() with rows, then puts the opened recording on the page that
 * RecordingPage::make() returns. Ownership follows Qt parents throughout, so a widget goes when
 * the view or page holding it is deleted. RecordingScreenServices carries what an opened recording
 * needs, above all the function that makes a video widget.
 */
#include "korvala/ui/practice/RecordingViews.hpp"

#include <QPainter>
#include <QShortcut>
#include <QStyleOptionFocusRect>
#include <QVBoxLayout>

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/app/WindowContext.hpp"
#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/Design.hpp"
#include "korvala/ui/design/SymbolIcon.hpp"
#include "korvala/ui/text/Texts.hpp"
#include "korvala/ui/video/FfmpegPlayerEngine.hpp"
#include "korvala/ui/video/widgets/RecordedVideo.hpp"

namespace korvala::ui {

RecordingScreenServices RecordingScreenServices::of(WindowContext& window, KeyedClipSource* clips) {
    RecordingScreenServices services;
    // The lambda keeps its own copy of the player services, so it can outlive this call. Each
    // video gets a new engine, which lets two play side by side without sharing one.
    services.makeVideo = [player = LoopingVideoPlayer::Services::of(window.app(), clips)](
                             const std::string& url, QWidget* parent) -> QWidget* {
        return new RecordedVideo(std::filesystem::path(url),
                                 makePlayerEngine(*player.mainThread, player.clips), player,
                                 parent);
    };
    return services;
}

// The error_code overload makes an unreadable path count as absent instead of throwing. A
// directory gives false too.
bool recordingFileExists(const std::filesystem::path& file) {
    std::error_code error;
    return std::filesystem::is_regular_file(file, error);
}

RecordingRow::RecordingRow(const std::optional<std::string>& sentence, const QString& placeholder,
                           const QString& detail, QWidget* parent)
    : QAbstractButton(parent), placeholder_(placeholder) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // Hover tracking repaints the row when the pointer enters or leaves, which paintEvent() needs
    // to draw and clear its highlight.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 2 + 6, 12, 2 + 6);
    column->setSpacing(4);
    sentence_ = new QLabel(this);
    sentence_->setWordWrap(true);
    // Plain text shows characters such as < as they are, instead of letting Qt guess at rich text.
    sentence_->setTextFormat(Qt::PlainText);
    // Mouse events pass through both labels to the row; otherwise a press on the text would not
    // reach the button.
    sentence_->setAttribute(Qt::WA_TransparentForMouseEvents);
    detail_ = new QLabel(detail, this);
    detail_->setTextFormat(Qt::PlainText);
    detail_->setFont(systemFont(TextStyle::footnote, false, textScale()));
    detail_->setForegroundRole(QPalette::PlaceholderText);  // the secondary style
    detail_->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(sentence_);
    column->addWidget(detail_);
    // Must come last: it fills sentence_ and reads detail_ for the accessible name, so both labels
    // have to exist.
    setSentence(sentence);
}

// Can be called again when a translation arrives late. Each branch sets text, font and colour
// together, so a row can change from placeholder to sentence and back without keeping the old
// style.
void RecordingRow::setSentence(const std::optional<std::string>& sentence) {
    if (sentence) {
        sentence_->setText(QString::fromStdString(*sentence));
        sentence_->setFont(Design::Text::translation());
        sentence_->setForegroundRole(QPalette::WindowText);
    } else {
        sentence_->setText(placeholder_);
        sentence_->setFont(systemFont(TextStyle::subheadline, false, textScale()));
        sentence_->setForegroundRole(QPalette::PlaceholderText);
    }
    updateAccessibleName();
    // A longer sentence may wrap onto more lines, so the layout has to ask for the row's height
    // again.
    updateGeometry();
}

void RecordingRow::updateAccessibleName() {
    // The button has no text of its own, so a screen reader gets the two labels joined, and the
    // name must be rebuilt whenever the sentence changes.
    setAccessibleName(sentence_->text() + QStringLiteral(", ") + detail_->text());
}

void RecordingRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(2, 1, -2, -1);
    if (isDown() || underMouse()) {
        QColor ground = palette().color(QPalette::Highlight);
        // A pressed row is tinted more strongly than one merely under the pointer.
        ground.setAlphaF(isDown() ? 0.22F : 0.10F);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ground);
        painter.drawRoundedRect(frame, Design::Radius::artwork, Design::Radius::artwork);
    }
    if (hasFocus()) {
        QPen pen(palette().color(QPalette::Highlight), 2);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // A pen 2 wide is centred on its path, so the further inset of 1 keeps the whole ring
        // inside the frame.
        painter.drawRoundedRect(frame.adjusted(1, 1, -1, -1), Design::Radius::artwork,
                                Design::Radius::artwork);
    }
    // The disclosure mark: the row opens a page of its own.
    QPen mark(palette().color(QPalette::PlaceholderText), 1.6);
    mark.setCapStyle(Qt::RoundCap);
    painter.setPen(mark);
    // In a row 300 wide and 60 high the tip is at (292, 30) and the strokes start at (288, 25) and
    // (288, 35). That fits in the 12 pixel right margin, clear of the text.
    const QPointF tip(width() - 8.0, height() / 2.0);
    painter.drawLine(tip + QPointF(-4, -5), tip);
    painter.drawLine(tip + QPointF(-4, 5), tip);
}

RecordingShareButton::RecordingShareButton(const QString& title, std::filesystem::path file,
                                           RecordingShareMenu::Services sharing, QWidget* parent)
    : QPushButton(title, parent) {
    followsPalette(*this, [this] {
        setIcon(symbolIcon("square.and.arrow.up", primaryTextColour(colourScheme(palette()))));
    });
    setMinimumHeight(static_cast<int>(Design::minimumTapTarget));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setDefault(true);  // the prominent style
    // setMenu() does not take ownership, so the button is also the menu's parent. The menu in turn
    // uses the button as owner for its dialogs.
    menu_ = new RecordingShareMenu(std::move(file), std::move(sharing), this);
    setMenu(menu_);
}

EmptyStateView* goneRecordingNotice(const QString& description, QWidget* parent) {
    auto* notice = new EmptyStateView(parent);
    notice->setIcon("video.slash");
    notice->setTitle(localised("That recording is gone"));
    notice->setDescription(description);
    notice->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return notice;
}

QLabel* sentenceText(const std::string& sentence, QWidget* parent) {
    auto* label = new QLabel(QString::fromStdString(sentence), parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(Design::Text::translation());
    // Lets the learner select the sentence with the mouse and copy it.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Callers add to the returned layout and reach the content widget through its parentWidget(),
// which is the right parent for whatever should scroll.
QVBoxLayout* scrolledColumn(QScrollArea* area, const QMargins& margins, int spacing) {
    // The content follows the viewport's width, so long sentences wrap. With the horizontal bar
    // off, anything wider could not be scrolled to.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(area);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(margins);
    column->setSpacing(spacing);
    // The layout must already be in place here: QScrollArea does not show a widget whose layout is
    // added afterwards.
    area->setWidget(content);
    return column;
}

// The caller adds its view below the button through the page's layout. goBack is copied into the
// button's and both shortcuts' connections, so it may be called when nothing is open and must
// allow for that.
RecordingPage RecordingPage::make(const QString& listTitle, std::function<void()> goBack,
                                  QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* back = new QPushButton(listTitle, page);
    followsPalette(*back, [back] {
        back->setIcon(
            symbolIcon("chevron.backward", primaryTextColour(colourScheme(back->palette()))));
    });
    back->setFlat(true);
    back->setToolTip(withShortcut(localised("Back"), QKeySequence::Back));
    QObject::connect(back, &QPushButton::clicked, page, goBack);
    column->addWidget(back, 0, Qt::AlignLeft);
    for (const auto& keys : {QKeySequence(QKeySequence::Back), QKeySequence(Qt::Key_Escape)}) {
        auto* shortcut = new QShortcut(keys, page);
        // Limits the keys to moments when focus is on this page or inside it, so Escape on the
        // list page does not trigger goBack.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(shortcut, &QShortcut::activated, page, goBack);
    }
    return {page, back};
}

}  // namespace korvala::ui
