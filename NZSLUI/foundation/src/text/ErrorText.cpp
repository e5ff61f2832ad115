/*
 * Turns a caught exception into a sentence for the learner plus, for some errors, a technical
 * detail string. errorText tests the concrete type by dynamic_cast: two dictionary errors already
 * carry a message fit to show, while HTTP and SQLite errors are mapped from their kind to a
 * localised sentence. logErrorDetails writes the detail to the log, so an error without one leaves
 * no log line.
 */
#include "korvala/ui/text/ErrorText.hpp"

#include <QtGlobal>

#include "korvala/data/DictionaryReleaseError.hpp"
#include "korvala/data/DictionaryStoreError.hpp"
#include "korvala/platform/HttpClient.hpp"
#include "korvala/platform/Sqlite.hpp"
#include "korvala/ui/ModuleBundle.hpp"

namespace korvala::ui {

namespace {

QString httpSentence(platform::HttpError::Kind kind) {
    using Kind = platform::HttpError::Kind;
    switch (kind) {
        case Kind::cannotResolveHost:
        case Kind::cannotConnect:
        case Kind::notConnectedToInternet:
        case Kind::connectionLost:
            return localised(
                "Korvala could not reach the dictionary server. Check the connection and try "
                "again.");
        case Kind::timedOut:
            return localised(
                "The dictionary server took too long to answer. Check the connection and try "
                "again.");
        case Kind::secureConnectionFailed:
            return localised(
                "Korvala could not make a secure connection to the dictionary server. Check that "
                "the computer's date and time are right, then try again.");
        case Kind::cancelled:
            return localised("The request was stopped before it finished. Try again.");
        // These kinds leave the switch and get the closing sentence, which advises trying later
        // because none of them has a remedy to offer the learner. With no default label, compilers
        // that check enum switches can point out a kind added later.
        case Kind::badUrl:
        case Kind::badServerResponse:
        case Kind::tooLarge:
        case Kind::tooManyRedirects:
        case Kind::refusedRedirect:
        case Kind::other:
            break;
    }
    return localised(
        "The dictionary server sent an answer Korvala could not use. Try again later.");
}

// Groups the kinds by what the learner can do about them: wait, free space, fix permissions, check
// the disk or reinstall. A kind without advice of its own gets the closing sentence.
QString sqliteSentence(platform::sql::ErrorKind kind) {
    using Kind = platform::sql::ErrorKind;
    switch (kind) {
        case Kind::busy:
        case Kind::timedOut:
        case Kind::interrupted:
            return localised("Korvala's data is busy. Try again in a moment.");
        case Kind::diskFull:
            return localised("The disk is full. Free some space on it and try again.");
        case Kind::readOnly:
        case Kind::accessDenied:
        case Kind::cannotOpen:
            return localised(
                "Korvala could not open its data files. Check that your user can read and write "
                "them, then try again.");
        case Kind::ioError:
            return localised(
                "Korvala could not read its data from the disk. Check the disk and try again.");
        case Kind::notADatabase:
        case Kind::corrupt:
            return localised(
                "One of Korvala's data files is damaged. Quit Korvala and open it again; if this "
                "keeps happening, install Korvala again.");
        case Kind::constraint:
        case Kind::schemaError:
        case Kind::misuse:
        case Kind::other:
            break;
    }
    return localised(
        "Korvala could not read its data. Try again; if this keeps happening, install Korvala "
        "again.");
}

}  // namespace

ErrorText errorText(const std::exception& error) {
    // These messages are the learner's already.
    if (const auto* e = dynamic_cast<const data::RefreshError*>(&error))
        return {QString::fromStdString(e->message()), {}};
    if (const auto* e = dynamic_cast<const data::DictionaryStoreError*>(&error))
        return {QString::fromStdString(e->message()), {}};
    // what() is read as UTF-8 and kept out of the sentence. Results from here on carry it as
    // details, unlike the two above, whose details are empty.
    const QString details = QString::fromUtf8(error.what());
    if (const auto* e = dynamic_cast<const platform::HttpError*>(&error))
        return {httpSentence(e->kind()), details};
    if (const auto* e = dynamic_cast<const platform::sql::Error*>(&error))
        return {sqliteSentence(e->kind()), details};
    // Reached by other exceptions, such as a std::bad_alloc, whose what() text still ends up in
    // the details.
    return {localised("Something went wrong. Try again."), details};
}

void logErrorDetails(const char* context, const ErrorText& text) {
    if (!text.details.isEmpty())
        qWarning("korvala: %s failed: %s", context, qPrintable(text.details));
}

}  // namespace korvala::ui
