/*
 * Builds the About dialog and ties it to a window's router. Small helpers make the text, link and
 * feature-row widgets, and the constructor stacks them in one scrolling column, with the
 * dictionary data section in the middle and the Done button below the scroll area. The router's
 * flag decides whether the dialog is open: raising it makes a new dialog, lowering it closes the
 * one shown, and a dialog closed by the learner lowers the flag again. The updater is held by
 * reference down to the data section, so it must outlive any dialog made here.
 */
#include "korvala/ui/shell/AboutScreen.hpp"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "korvala/data/Attribution.hpp"
#include "korvala/platform/Endpoints.hpp"
#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/commands/AboutCredits.hpp"
#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/SectionLabel.hpp"
#include "korvala/ui/design/StandardKeys.hpp"
#include "korvala/ui/design/SymbolIcon.hpp"
#include "korvala/ui/shell/DictionaryDataSection.hpp"

namespace korvala::ui {

namespace {

// The public online dictionary, where a shared sign opens for friends without the app.
constexpr const char* kDictionaryHost = "www.nzsl.nz";

// A label that breaks its lines and lets the learner select its text. `scale` multiplies the
// font's point size, so 0.85 turns 10 pt into 8.5 pt; `secondary` only changes the colour role,
// which keeps following the palette.
QLabel* wrapped(const QString& text, QWidget* parent, double scale = 1.0, bool secondary = false) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // At exactly 1.0 no font is set, so the label goes on inheriting its parent's font unchanged.
    if (scale != 1.0) {
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * scale);
        label->setFont(font);
    }
    if (secondary)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QLabel* header(const QString& text, QWidget* parent) {
    return sectionLabel(text, parent);
}

// The whole label is one hyperlink. Both parts are escaped because the label reads them as HTML:
// an `&` in the address becomes `&amp;`, and a quote cannot end the href early.
QLabel* link(const QString& title, const std::string& url, QWidget* parent) {
    // Both values go into a single arg() call on purpose. With two chained calls, a percent escape
    // in the address such as `%20` would itself be taken for a place marker by the second call.
    auto* label =
        new QLabel(QStringLiteral("<a href=\"%1\">%2</a>")
                       .arg(QString::fromStdString(url).toHtmlEscaped(), title.toHtmlEscaped()),
                   parent);
    // Makes the label hand the address to the desktop itself; without it a click would only emit
    // linkActivated, which nothing here listens to.
    label->setOpenExternalLinks(true);
    label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    return label;
}

QWidget* featureRow(const FeatureRow& row, QWidget* parent) {
    auto* widget = new QWidget(parent);
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 2, 0, 2);
    auto* icon = new QLabel(widget);
    // The pixmap has its colour baked in, so it is drawn again with the new ink when the palette
    // changes. The callback keeps its own copy of the symbol name because it outlives `row`, which
    // belongs to a list that is gone once the constructor's loop ends.
    followsPalette(*icon, [icon, symbol = std::string(row.symbol)] {
        const QColor ink = primaryTextColour(colourScheme(icon->palette()));
        icon->setPixmap(symbolIcon(symbol, ink).pixmap(20, 20));
    });
    icon->setAlignment(Qt::AlignTop);
    layout->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new QLabel(row.title, widget);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    texts->addWidget(title);
    texts->addWidget(wrapped(row.detail, widget, 0.92));
    // The stretch of 1 gives the texts all the width the icon leaves, which is what the wrapped
    // detail breaks its lines against.
    layout->addLayout(texts, 1);
    // One accessible element that reads title and detail together.
    widget->setAccessibleName(row.title);
    // The name carries the title and the description the detail, so a change to what the row shows
    // must keep both in step.
    widget->setAccessibleDescription(row.detail);
    return widget;
}

}  // namespace

// The rows in the order they are shown. `%@` is plain text to Qt, so the host is put in by
// replace() after the translation is looked up; a translation can therefore place the host
// anywhere in its sentence but must keep the marker.
std::vector<FeatureRow> aboutFeatureRows() {
    const QString webHost = QString::fromStdString(platform::webHost());
    return {
        {localised("Sign of the Day widget"),
         localised("A new sign each day in Korvala's widget window."), "rectangle.on.rectangle"},
        {localised("Name the Sign widget"),
         localised("The day's sign with the word hidden. Click to reveal it."),
         "questionmark.square"},
        {localised("Share a sign"),
         localised("Send a link that opens the sign in Korvala, or on %@ for friends without "
                   "the app. Or share a card with the sign's illustration.")
             .replace(QStringLiteral("%@"), QString::fromLatin1(kDictionaryHost)),
         "square.and.arrow.up"},
        {localised("Kept in step through a sync folder"),
         localised("Saved signs, lists and history follow you to your other computers through a "
                   "folder that your file-sync program shares."),
         "folder.arrows"},
        {localised("The challenge on the web"),
         localised("Friends without the app can play the daily challenge at %@.")
             .replace(QStringLiteral("%@"), webHost),
         "globe"},
    };
}

AboutScreen::AboutScreen(DictionaryUpdater& updater, QWidget* parent) : QDialog(parent) {
    setWindowTitle(localised("About"));
    // Blocks the window the dialog was opened over and leaves the application's other windows
    // usable.
    setWindowModality(Qt::WindowModal);
    resize(520, 640);
    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* list = new QVBoxLayout(content);
    list->setSpacing(6);
    // Space between sections, added as an item of the list so that each call lands where the list
    // has grown to so far.
    auto gap = [list] { list->addSpacing(14); };

    list->addWidget(wrapped(aboutDisclaimer(), content));
    gap();
    list->addWidget(header(localised("More ways to use Korvala"), content));
    for (const auto& row : aboutFeatureRows())
        list->addWidget(featureRow(row, content));
    gap();
    section_ = new DictionaryDataSection(updater, content);
    list->addWidget(section_);
    gap();

    using data::Attribution;
    list->addWidget(header(localised("The dictionary"), content));
    auto* work = new QLabel(QString::fromStdString(Attribution::workTitle()), content);
    QFont headline = work->font();
    headline.setBold(true);
    work->setFont(headline);
    work->setWordWrap(true);
    list->addWidget(work);
    list->addWidget(wrapped(QString::fromStdString(Attribution::creator()), content));
    // The address serves as both the text and the target, so the learner can read and copy it as
    // well as follow it.
    list->addWidget(
        link(QString::fromStdString(Attribution::sourceURL()), Attribution::sourceURL(), content));
    list->addWidget(
        wrapped(QString::fromStdString(Attribution::modificationNotice()), content, 0.85, true));
    gap();
    list->addWidget(header(localised("Licence"), content));
    list->addWidget(wrapped(QString::fromStdString(Attribution::licenceName()), content));
    list->addWidget(link(localised("Read the licence"), Attribution::licenceURL(), content));
    list->addWidget(wrapped(localised("Free, with no ads, in-app purchases or subscriptions."),
                            content, 0.85, true));
    gap();
    list->addWidget(header(localised("Diagrams"), content));
    list->addWidget(
        wrapped(QString::fromStdString(Attribution::thirdPartyNotices()), content, 0.85));
    // Takes up the spare height when the dialog is taller than its content; without it the rows
    // would be spread apart.
    list->addStretch();
    // Handed over only now because QScrollArea expects the widget's layout to be in place before
    // setWidget().
    scroll->setWidget(content);
    outer->addWidget(scroll);

    auto* buttons = new QDialogButtonBox(this);
    done_ = buttons->addButton(localised("Done"), QDialogButtonBox::AcceptRole);
    done_->setDefault(true);
    // Connected to the button itself, not to the box's accepted signal. accept() ends in
    // finished(), which bindAboutSheet() uses to lower the router's flag.
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
    outer->addWidget(buttons);
}

// Call this before the flag is first raised: it reacts to changes only and does not look at the
// flag's present value. `router` and `updater` are captured by reference, and `window` becomes the
// parent of each dialog.
void bindAboutSheet(Router& router, DictionaryUpdater& updater, QWidget* window) {
    // Shared because the handler keeps using it after this function has returned. The QPointer
    // inside turns null when the dialog is deleted, which is how a later showing knows to make a
    // new one.
    auto sheet = std::make_shared<QPointer<AboutScreen>>();
    // With `window` as the context object the connection ends when the window is destroyed, so the
    // handler cannot run with a dangling parent.
    QObject::connect(&router, &Router::isShowingAboutChanged, window,
                     [&router, &updater, window, sheet] {
                         // Closing from here also makes the dialog emit finished(), which sets the
                         // flag to false a second time; it already has that value by then.
                         if (!router.isShowingAbout()) {
                             if (*sheet)
                                 (*sheet)->close();
                             return;
                         }
                         // A dialog that still exists is kept, so raising the flag again does not
                         // stack a second one over it.
                         if (*sheet)
                             return;
                         // Made afresh each time, so it shows the updater's status of now.
                         auto* screen = new AboutScreen(updater, window);
                         // Deletion on close is what empties the QPointer. Without it a closed
                         // dialog would stay behind as the window's child, and the check above
                         // would stop any later showing.
                         screen->setAttribute(Qt::WA_DeleteOnClose);
                         closesOnKeys(*screen);
                         // Covers each way the learner can end the dialog, not just Done. If the
                         // flag stayed true, the next request for About would bring no change to
                         // react to.
                         QObject::connect(screen, &QDialog::finished, &router,
                                          [&router] { router.setShowingAbout(false); });
                         *sheet = screen;
                         // open() returns at once, so the router's signal is not held up; the end
                         // of the dialog arrives through finished().
                         screen->open();
                     });
}

}  // namespace korvala::ui
