// What a screen says about a failure: transport and database errors become a plain sentence
// with what to do, their own text kept as the detail; messages written for the learner stay.
#include "korvala/ui/text/ErrorText.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "korvala/data/DictionaryReleaseError.hpp"
#include "korvala/data/DictionaryStoreError.hpp"
#include "korvala/platform/HttpClient.hpp"
#include "korvala/platform/Sqlite.hpp"

namespace korvala::ui {
namespace {

using HttpKind = platform::HttpError::Kind;
using SqlKind = platform::sql::ErrorKind;

const QString unreachable = QStringLiteral(
    "Korvala could not reach the dictionary server. Check the connection and try again.");
const QString unusableAnswer =
    QStringLiteral("The dictionary server sent an answer Korvala could not use. Try again later.");

struct Case {
    const char* name;
    std::function<void()> raise;
    QString sentence;
    QString details;
};

void expectText(const Case& c) {
    try {
        c.raise();
        FAIL() << c.name << " threw nothing";
    } catch (const std::exception& e) {
        const ErrorText text = errorText(e);
        EXPECT_EQ(text.sentence, c.sentence) << c.name;
        EXPECT_EQ(text.details, c.details) << c.name;
    }
}

TEST(ErrorText, TransportFailuresSayWhatToDo) {
    const std::string raw =
        "Request to http://127.0.0.1:9/releases/latest failed: Failed to connect to 127.0.0.1 "
        "port 9 after 0 ms: Couldn't connect to server";
    const auto http = [&](HttpKind kind) {
        return [=] { throw platform::HttpError(kind, raw, 7); };
    };
    const QString details = QString::fromStdString(raw);
    for (const Case& c : std::vector<Case>{
             {"cannot connect", http(HttpKind::cannotConnect), unreachable, details},
             {"cannot resolve", http(HttpKind::cannotResolveHost), unreachable, details},
             {"offline", http(HttpKind::notConnectedToInternet), unreachable, details},
             {"connection lost", http(HttpKind::connectionLost), unreachable, details},
             {"timed out", http(HttpKind::timedOut),
              "The dictionary server took too long to answer. Check the connection and try again.",
              details},
             {"insecure", http(HttpKind::secureConnectionFailed),
              "Korvala could not make a secure connection to the dictionary server. Check that "
              "the computer's date and time are right, then try again.",
              details},
             {"bad answer", http(HttpKind::badServerResponse), unusableAnswer, details},
             {"too many redirects", http(HttpKind::tooManyRedirects), unusableAnswer, details},
         })
        expectText(c);
}

TEST(ErrorText, DatabaseFailuresSayWhatToDo) {
    const auto sql = [](SqlKind kind, const char* message) {
        return [=] { throw platform::sql::Error(kind, 10, 10, message); };
    };
    for (const Case& c : std::vector<Case>{
             {"io", sql(SqlKind::ioError, "disk I/O error"),
              "Korvala could not read its data from the disk. Check the disk and try again.",
              "disk I/O error"},
             {"busy", sql(SqlKind::busy, "database is locked"),
              "Korvala's data is busy. Try again in a moment.", "database is locked"},
             {"full", sql(SqlKind::diskFull, "database or disk is full"),
              "The disk is full. Free some space on it and try again.", "database or disk is full"},
             {"corrupt", sql(SqlKind::corrupt, "database disk image is malformed"),
              "One of Korvala's data files is damaged. Quit Korvala and open it again; if this "
              "keeps happening, install Korvala again.",
              "database disk image is malformed"},
             {"denied", sql(SqlKind::accessDenied, "unable to open database file"),
              "Korvala could not open its data files. Check that your user can read and write "
              "them, then try again.",
              "unable to open database file"},
             {"schema", sql(SqlKind::schemaError, "no such table: words"),
              "Korvala could not read its data. Try again; if this keeps happening, install "
              "Korvala again.",
              "no such table: words"},
         })
        expectText(c);
}

TEST(ErrorText, MessagesWrittenForTheLearnerStayAsTheyAre) {
    const auto store = data::DictionaryStoreError::unusableDatabase("no words table");
    EXPECT_EQ(errorText(store), (ErrorText{QString::fromStdString(store.message()), {}}));
    for (const Case& c : std::vector<Case>{
             {"refresh",
              [] { throw data::RefreshError::network(503); },
              "The server returned 503.",
              {}},
             {"other", [] { throw std::runtime_error("basic_string::_M_create"); },
              "Something went wrong. Try again.", "basic_string::_M_create"},
         })
        expectText(c);
}

}  // namespace
}  // namespace korvala::ui
