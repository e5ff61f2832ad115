#pragma once
// What each block of a sign's entry says, worked out from the records alone so that the widgets
// only lay it out: the headword lines, how the sign is made, the notes, and the inspector's
// grouped rows. Texts are localised here; dictionary values are kept verbatim. Main thread only
// (the texts come from the interface bundle).
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "korvala/data/Sign.hpp"
#include "korvala/ui/routes/AppRoute.hpp"

namespace korvala::ui {

/// A localised text whose key holds one "%@", filled with `value`.
QString filledText(const char* key, const QString& value);

struct SignGlossLines {
    QString gloss;
    /// Only when it differs from the gloss once both are normalised.
    std::optional<QString> maoriGloss;
    std::optional<QString> minorGloss;
    /// The word classes joined with " · ", upper-cased; absent for none.
    std::optional<QString> wordClasses;
    friend bool operator==(const SignGlossLines&, const SignGlossLines&) = default;
};
SignGlossLines signGlossLines(const data::Sign& sign);

/// A caption of the production section, and where clicking it leads.
struct DiagramCaptionContent {
    QString title;
    /// The diagram's path; absent keeps an empty area of the caption's height.
    std::optional<QString> diagram;
    AppRoute route;
    QString help;
    friend bool operator==(const DiagramCaptionContent&, const DiagramCaptionContent&) = default;
};

struct SignProductionContent {
    std::optional<DiagramCaptionContent> handshape;
    std::optional<DiagramCaptionContent> location;
    /// The feature labels joined with " · "; absent for none.
    std::optional<QString> features;
    friend bool operator==(const SignProductionContent&, const SignProductionContent&) = default;
};

/// Finds a shipped diagram; the defaults look in the interface bundle.
struct DiagramLookup {
    std::function<std::optional<QString>(std::string_view)> handshape;
    std::function<std::optional<QString>(std::string_view)> location;
    static DiagramLookup shipped();
};

/// Absent when the sign has neither a handshape nor a location code.
std::optional<SignProductionContent> signProduction(const data::Sign& sign,
                                                    const DiagramLookup& diagrams);

struct SignNotesContent {
    std::optional<QString> hint;
    std::optional<QString> usageNotes;
    /// With `includesLists`: the usages, the age groups and the related-to line, each present.
    QStringList lists;
    friend bool operator==(const SignNotesContent&, const SignNotesContent&) = default;
};
std::optional<SignNotesContent> signNotes(const data::Sign& sign, bool includesLists);

/// One row of the inspector: a label and value, or (no label) a plain line.
struct InspectorRow {
    QString label;
    QString value;
    /// Where the value leads in the browser, with its help text.
    std::optional<AppRoute> link;
    QString help;
    /// The entry number: monospaced digits, selectable.
    bool selectable = false;
    friend bool operator==(const InspectorRow&, const InspectorRow&) = default;
};

struct InspectorSection {
    QString header;
    std::vector<InspectorRow> rows;
    friend bool operator==(const InspectorSection&, const InspectorSection&) = default;
};

/// The inflection labels of the sign that are set: plural, temporal aspect, manner and degree.
QStringList inflectionLabels(const data::Sign& sign);

/// Grammar, how it is made, usage, and the dictionary section (always there), leaving out any
/// section with nothing to show. The variant is written in `locale`.
std::vector<InspectorSection> signInspectorSections(const data::Sign& sign,
                                                    const std::string& locale);

}  // namespace korvala::ui
