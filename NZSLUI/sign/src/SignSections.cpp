/*
 * Turns a sign's record into the texts, captions and links that the entry and the inspector show.
 * The functions keep no state and work from the sign they are given. Optional data that is absent
 * leaves out its line, and a block or section with nothing to show is mostly dropped as a whole,
 * so that no bare heading is left. Fixed wording is localised, while the dictionary's own words go
 * in as they are.
 */
#include "korvala/ui/sign/SignSections.hpp"

#include "korvala/data/DictionaryStore.hpp"
#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/design/FeatureLabels.hpp"
#include "korvala/ui/design/SignDiagram.hpp"
#include "korvala/ui/text/Texts.hpp"

namespace korvala::ui {

namespace {
QString text(const std::string& value) {
    return QString::fromStdString(value);
}

QStringList texts(const std::vector<std::string>& values) {
    QStringList list;
    for (const auto& value : values)
        list << text(value);
    return list;
}
}  // namespace

// The key is translated first and the value put in afterwards, so a translation may place %@
// wherever its grammar needs it. In English, "Related to %@" with HOUSE gives "Related to HOUSE".
QString filledText(const char* key, const QString& value) {
    return localised(key).replace(QStringLiteral("%@"), value);
}

SignGlossLines signGlossLines(const data::Sign& sign) {
    SignGlossLines lines{text(sign.gloss), {}, {}, {}};
    // The Māori gloss is left out when it differs from the main gloss only in ways that
    // normalising removes, so the headline does not say the same word twice.
    if (sign.maoriGloss && data::DictionaryStore::normalise(*sign.maoriGloss) !=
                               data::DictionaryStore::normalise(sign.gloss))
        lines.maoriGloss = text(*sign.maoriGloss);
    if (sign.minorGloss)
        lines.minorGloss = text(*sign.minorGloss);
    // The classes noun and verb become "NOUN · VERB".
    if (!sign.wordClasses.empty())
        lines.wordClasses = texts(sign.wordClasses).join(QStringLiteral(" · ")).toUpper();
    return lines;
}

// The lookups are passed as functions, so a caller of signProduction() can supply other diagrams
// than these.
DiagramLookup DiagramLookup::shipped() {
    return DiagramLookup{[](std::string_view code) { return SignDiagram::handshape(code); },
                         [](std::string_view code) { return SignDiagram::location(code); }};
}

std::optional<SignProductionContent> signProduction(const data::Sign& sign,
                                                    const DiagramLookup& diagrams) {
    const auto locationCode = sign.locationCode();
    // Features alone do not make a block: without a handshape or a location code the result is
    // empty, whatever featureLabels() would give.
    if (!sign.handshape && !locationCode)
        return std::nullopt;
    SignProductionContent content;
    if (sign.handshape) {
        // A handshape is shown only through its diagram; without one its caption is left out.
        if (auto diagram = diagrams.handshape(*sign.handshape))
            content.handshape = DiagramCaptionContent{
                text(*sign.handshape), diagram, AppRoute::handshape(*sign.handshape),
                filledText("Show every sign with handshape %@", text(*sign.handshape))};
    }
    // Both the code and the name are needed: the code finds the diagram and the route, the name is
    // what is read. Unlike a handshape, a location keeps its caption whatever the diagram lookup
    // returns.
    if (locationCode && sign.location)
        content.location =
            DiagramCaptionContent{text(*sign.location), diagrams.location(*locationCode),
                                  AppRoute::location(*locationCode),
                                  filledText("Show every sign made %@", text(*sign.location))};
    const QStringList features = featureLabels(sign);
    if (!features.isEmpty())
        content.features = features.join(QStringLiteral(" · "));
    return content;
}

std::optional<SignNotesContent> signNotes(const data::Sign& sign, bool includesLists) {
    SignNotesContent notes;
    if (sign.hint)
        notes.hint = text(*sign.hint);
    if (sign.usageNotes)
        notes.usageNotes = text(*sign.usageNotes);
    // Without the lists only the hint and usage notes count, so a sign that has just a related
    // sign then gives no notes at all.
    if (includesLists) {
        if (!sign.usage.empty())
            notes.lists << texts(sign.usage).join(QStringLiteral(", "));
        if (!sign.ageGroups.empty())
            notes.lists << filledText("Used more by %@ signers",
                                      texts(sign.ageGroups).join(QStringLiteral(", ")));
        if (sign.relatedTo)
            notes.lists << filledText("Related to %@", text(*sign.relatedTo));
    }
    if (!notes.hint && !notes.usageNotes && notes.lists.isEmpty())
        return std::nullopt;
    return notes;
}

QStringList inflectionLabels(const data::Sign& sign) {
    QStringList labels;
    if (sign.inflectsForPlural)
        labels << localised("Inflects for plural");
    if (sign.inflectsForTemporalAspect)
        labels << localised("Inflects for temporal aspect");
    if (sign.inflectsForMannerAndDegree)
        labels << localised("Inflects for manner and degree");
    return labels;
}

// Sections come in a fixed order: grammar, how it is made, usage, dictionary. The first three
// appear only when they have rows; the last has at least the entry number, so the result is never
// empty. The locale affects only the variant number.
std::vector<InspectorSection> signInspectorSections(const data::Sign& sign,
                                                    const std::string& locale) {
    std::vector<InspectorSection> sections;
    const auto labelled = [](const char* label, QString value) {
        return InspectorRow{localised(label), std::move(value), std::nullopt, {}, false};
    };
    // An empty label marks a line that stands alone, such as an inflection or a feature.
    const auto plain = [](QString line) {
        return InspectorRow{{}, std::move(line), std::nullopt, {}, false};
    };

    InspectorSection grammar{localised("Grammar"), {}};
    if (!sign.wordClasses.empty())
        grammar.rows.push_back(
            labelled("Word class", texts(sign.wordClasses).join(QStringLiteral(", "))));
    for (const auto& label : inflectionLabels(sign))
        grammar.rows.push_back(plain(label));
    if (!grammar.rows.empty())
        sections.push_back(std::move(grammar));

    InspectorSection made{localised("How it is made"), {}};
    // The name is shown here even if no diagram exists for it, unlike in signProduction(), because
    // the row is text with a link.
    if (sign.handshape) {
        auto row = labelled("Handshape", text(*sign.handshape));
        row.link = AppRoute::handshape(*sign.handshape);
        row.help = filledText("Show every sign with handshape %@", text(*sign.handshape));
        made.rows.push_back(std::move(row));
    }
    if (sign.location) {
        auto row = labelled("Location", text(*sign.location));
        // Without a code there is nothing to filter by, so the name is plain text.
        if (auto code = sign.locationCode()) {
            row.link = AppRoute::location(*code);
            row.help = filledText("Show every sign made %@", text(*sign.location));
        }
        made.rows.push_back(std::move(row));
    }
    for (const auto& label : featureLabels(sign))
        made.rows.push_back(plain(label));
    if (!made.rows.empty())
        sections.push_back(std::move(made));

    InspectorSection usage{localised("Usage"), {}};
    if (!sign.usage.empty())
        usage.rows.push_back(labelled("Usage", texts(sign.usage).join(QStringLiteral(", "))));
    if (!sign.ageGroups.empty())
        usage.rows.push_back(
            labelled("Used more by", texts(sign.ageGroups).join(QStringLiteral(", "))));
    if (sign.relatedTo)
        usage.rows.push_back(labelled("Related to", text(*sign.relatedTo)));
    if (!usage.rows.empty())
        sections.push_back(std::move(usage));

    InspectorSection dictionary{localised("Dictionary"), {}};
    if (sign.variantNumber)
        dictionary.rows.push_back(labelled("Variant", groupedNumber(*sign.variantNumber, locale)));
    // The id is an identifier, not a quantity, so it is written without digit grouping: 1234 stays
    // "1234". The row is marked selectable, unlike the others.
    auto entry = labelled("Entry", QString::number(sign.id));
    entry.selectable = true;
    dictionary.rows.push_back(std::move(entry));
    sections.push_back(std::move(dictionary));
    return sections;
}

}  // namespace korvala::ui
