/*
 * Presents one set of search results to a Qt list view as a flat run of typed rows. Each
 * setContent rebuilds the row table, in which a row holds a kind and, for signs and examples, an
 * index into the stored vectors. The view's calls for text, flags and drag data look up the row
 * and then read the item behind it, so the table and the vectors must change together, inside one
 * model reset.
 */
#include "korvala/ui/search/SignResultsListModel.hpp"

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/rows/SharedSign.hpp"
#include "korvala/ui/rows/SignMimeData.hpp"

namespace korvala::ui {

namespace {

// The text is looked up with its placeholder still in it, since that is the key, and filled in
// afterwards. In English, "hous" turns the first correction line into No signs for “hous”. A
// placeholder typed by the user is not expanded again.
QString between(const char* key, const QString& value) {
    return localised(key).replace(QStringLiteral("%@"), value);
}

}  // namespace

SignResultsListModel::SignResultsListModel(QObject* parent) : QAbstractListModel(parent) {}

void SignResultsListModel::setContent(std::vector<data::SignSummary> signs,
                                      std::optional<QString> searchTerm,
                                      std::optional<QString> correctedTo,
                                      SentenceResults sentences) {
    // Shows every sign in its given order by listing the indices 0, 1, 2 and so on. The size is
    // taken here, before the signs are moved away below.
    std::vector<std::size_t> shown(signs.size());
    for (std::size_t i = 0; i < shown.size(); ++i)
        shown[i] = i;
    setContent(std::make_shared<const std::vector<data::SignSummary>>(std::move(signs)),
               std::move(shown), std::move(searchTerm), std::move(correctedTo),
               std::move(sentences));
}

// The signs are shared and constant, so a caller can narrow the same vector again and again by
// passing other indices, without copying the signs. The order of the indices is the order of the
// rows.
void SignResultsListModel::setContent(std::shared_ptr<const std::vector<data::SignSummary>> signs,
                                      std::vector<std::size_t> shown,
                                      std::optional<QString> searchTerm,
                                      std::optional<QString> correctedTo,
                                      SentenceResults sentences) {
    beginResetModel();
    // A null pointer becomes an empty vector, so the rest of the class can dereference signs_
    // without checking.
    signs_ = signs ? std::move(signs) : std::make_shared<const std::vector<data::SignSummary>>();
    searchTerm_ = std::move(searchTerm);
    correctedTo_ = std::move(correctedTo);
    sentences_ = std::move(sentences);
    // A term of blanks leaves this empty and so adds no footer, though searchTerm_ itself keeps
    // the text untrimmed.
    footerTerm_ = searchTerm_ ? searchTerm_->trimmed() : QString();
    rows_.clear();
    // The three extra places are for the correction, the sentences header and the footer. With two
    // signs, one example, a correction and a term, the rows are correction, sign 0, sign 1,
    // header, example 0 and footer: 2 + 1 + 3 = 6.
    rows_.reserve(shown.size() + sentences_.examples.size() + 3);
    // Both texts are required here, which is what lets data dereference them for a correction row
    // without a check.
    if (searchTerm_ && correctedTo_)
        rows_.push_back({RowKind::correction});
    // Indices beyond the vector are left out, so each sign row can be used to index signs_
    // directly.
    for (const std::size_t i : shown)
        if (i < signs_->size())
            rows_.push_back({RowKind::sign, i});
    if (!sentences_.examples.empty()) {
        rows_.push_back({RowKind::sentencesHeader});
        for (std::size_t i = 0; i < sentences_.examples.size(); ++i)
            rows_.push_back({RowKind::example, i});
    }
    if (!footerTerm_.isEmpty())
        rows_.push_back({RowKind::footer});
    endResetModel();
}

int SignResultsListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a row, and rows in a flat list have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

// Gives the sign that a row leads to: its own for a sign row, the one it illustrates for an
// example. The row must exist, as at throws for one out of range; summary returns null instead.
std::optional<std::int64_t> SignResultsListModel::signID(int row) const {
    const auto& r = rows_.at(static_cast<std::size_t>(row));
    if (r.kind == RowKind::sign)
        return (*signs_)[r.index].id;
    if (r.kind == RowKind::example)
        return sentences_.examples[r.index].signID;
    return std::nullopt;
}

// Null for rows that are not signs, examples included. The pointer leads into signs_, so it must
// not be kept past the next setContent, which may free that vector.
const data::SignSummary* SignResultsListModel::summary(int row) const {
    if (row < 0 || row >= rowCount())
        return nullptr;
    const auto& r = rows_[static_cast<std::size_t>(row)];
    return r.kind == RowKind::sign ? &(*signs_)[r.index] : nullptr;
}

QVariant SignResultsListModel::data(const QModelIndex& index, int role) const {
    // A valid index has no negative row, so the upper bound is the one left to check.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const auto& row = rows_[static_cast<std::size_t>(index.row())];
    if (role == RowLookRole)
        return static_cast<int>(row.kind);
    if (role == RowSignIDRole) {
        auto id = signID(index.row());
        // Rows without a sign give an empty QVariant, so that a reader cannot take a missing ID
        // for the number 0.
        return id ? QVariant::fromValue<qlonglong>(*id) : QVariant();
    }
    switch (row.kind) {
        case RowKind::correction:
            if (role == Qt::DisplayRole || role == RowTextRole)
                return between("No signs for “%@”", *searchTerm_);
            if (role == RowSecondRole)
                return between("Showing results for “%@”", *correctedTo_);
            if (role == Qt::AccessibleTextRole)
                return between("No signs for “%@”", *searchTerm_) + QStringLiteral(". ") +
                       between("Showing results for “%@”", *correctedTo_);
            break;
        case RowKind::sign: {
            const auto& sign = (*signs_)[row.index];
            if (role == Qt::DisplayRole || role == RowTextRole)
                return QString::fromStdString(sign.gloss);  // dictionary data, never looked up
            // A missing minor gloss or picture falls through to the empty value at the end, which
            // tells the delegate there is nothing to draw.
            if (role == RowSecondRole && sign.minorGloss)
                return QString::fromStdString(*sign.minorGloss);
            if (role == RowPictureRole && sign.pictureName)
                return QString::fromStdString(*sign.pictureName);
            if (role == Qt::AccessibleTextRole)
                return signRowSpokenText(sign);
            break;
        }
        case RowKind::sentencesHeader:
            if (role == Qt::DisplayRole || role == RowTextRole || role == Qt::AccessibleTextRole)
                return localised("In example sentences");
            break;
        case RowKind::example: {
            const auto& example = sentences_.examples[row.index];
            // Views ask for many roles, such as fonts and colours. Turning away the unused ones
            // here saves the gloss lookup and the building of the texts below.
            if (role != Qt::DisplayRole && role != RowTextRole && role != RowSecondRole &&
                role != RowThirdRole && role != Qt::AccessibleTextRole)
                break;
            // The glosses may lack this sign, in which case the row is built without one and its
            // third text stays empty.
            auto found = sentences_.glosses.find(example.signID);
            const auto texts =
                ExampleRowTexts::of(example, found != sentences_.glosses.end()
                                                 ? std::optional<std::string>(found->second)
                                                 : std::nullopt);
            if ((role == Qt::DisplayRole || role == RowTextRole) && texts.translation)
                return *texts.translation;
            if (role == RowSecondRole)
                return texts.sentence;
            if (role == RowThirdRole && texts.gloss)
                return *texts.gloss;
            if (role == Qt::AccessibleTextRole)
                return texts.spoken();
            break;
        }
        case RowKind::footer:
            if (role == Qt::DisplayRole || role == RowTextRole)
                return localised("Not found what you're looking for?");
            if (role == Qt::AccessibleTextRole)  // the row is the link: read as one
                return localised("Not found what you're looking for?") + QLatin1Char(' ') +
                       localised("Try NZSL Share");
            // The footer's second text is the trimmed term, not something painted: the list reads
            // it when the row is chosen, to build the search link.
            if (role == RowSecondRole)
                return footerTerm_;
            break;
    }
    return {};
}

// Signs can be dragged as well as chosen. An example can be opened but not dragged, in step with
// summary, which gives mimeData no sign for it.
Qt::ItemFlags SignResultsListModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= rowCount())
        return Qt::NoItemFlags;
    switch (rows_[static_cast<std::size_t>(index.row())].kind) {
        case RowKind::sign:
            return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
        case RowKind::example:
        case RowKind::footer:  // opens the community's site
            return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        case RowKind::correction:
        case RowKind::sentencesHeader:
            break;  // read, never chosen: the keyboard passes over them
    }
    return Qt::NoItemFlags;
}

// Built from the same forms that mimeData passes on, so the types announced match the ones a drag
// is given.
QStringList SignResultsListModel::mimeTypes() const {
    QStringList types;
    for (const auto form : DraggedSign::dragForms())
        types << SignMimeData::mimeType(form);
    return types;
}

// Takes the first sign among the indexes and ignores the rest, as a drag carries one sign. The
// caller owns the returned object. With no sign among them the result is null, and Qt's item view
// then starts no drag.
QMimeData* SignResultsListModel::mimeData(const QModelIndexList& indexes) const {
    for (const auto& index : indexes)
        if (const auto* sign = index.isValid() ? summary(index.row()) : nullptr)
            return new SignMimeData(SharedSign(*sign), DraggedSign::dragForms(), illustrations_);
    return nullptr;
}

}  // namespace korvala::ui
