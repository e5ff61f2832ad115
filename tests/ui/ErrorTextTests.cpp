// What a screen says about a failure: transport and database errors become a plain sentence
// with what to do, their own text kept as the detail; messages written for the learner stay.
// The cases check which failures share a sentence and which are told apart, not the wording of
// our own sentences: only the sentences the dictionary's errors fix are spelled out.
#include "korvala/ui/text/ErrorText.hpp"

#include <gtest/gtest.h>

#include <QSet>
#include <functional>
#include <map>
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

ErrorText textOf(const std::function<void()>& raise) {
    try {
        raise();
    } catch (const std::exception& e) {
        return errorText(e);
    }
    ADD_FAILURE() << "nothing was thrown";
    return {};
}

/// Failures of one group share a sentence; every group has a sentence of its own. Each failure
/// keeps its technical text as the detail and out of the sentence.
struct Failure {
    const char* name;
    const char* group;
    std::function<void()> raise;
    QString technical;
};

void expectGroupsApart(const std::vector<Failure>& failures) {
    std::map<std::string, QString> sentenceOfGroup;
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        const ErrorText text = textOf(f.raise);
        EXPECT_FALSE(text.sentence.isEmpty());
        EXPECT_TRUE(text.sentence.endsWith(QLatin1Char('.')));
        EXPECT_EQ(text.details, f.technical);
        EXPECT_FALSE(text.sentence.contains(f.technical));
        const auto [known, added] = sentenceOfGroup.emplace(f.group, text.sentence);
        if (!added) {
            EXPECT_EQ(text.sentence, known->second) << "apart from its group " << f.group;
        }
    }
    QSet<QString> distinct;
    for (const auto& [group, sentence] : sentenceOfGroup)
        distinct.insert(sentence);
    EXPECT_EQ(distinct.size(), qsizetype(sentenceOfGroup.size())) << "two groups share a sentence";
}

TEST(ErrorText, TransportFailuresAreToldApartByWhatTheLearnerCanDo) {
    const std::string raw =
        "Request to http://127.0.0.1:9/releases/latest failed: Failed to connect to 127.0.0.1 "
        "port 9 after 0 ms: Couldn't connect to server";
    const auto http = [&](HttpKind kind) {
        return [=] { throw platform::HttpError(kind, raw, 7); };
    };
    const QString technical = QString::fromStdString(raw);
    expectGroupsApart({
        {"cannot connect", "unreachable", http(HttpKind::cannotConnect), technical},
        {"cannot resolve", "unreachable", http(HttpKind::cannotResolveHost), technical},
        {"offline", "unreachable", http(HttpKind::notConnectedToInternet), technical},
        {"connection lost", "unreachable", http(HttpKind::connectionLost), technical},
        {"timed out", "slow", http(HttpKind::timedOut), technical},
        {"insecure", "insecure", http(HttpKind::secureConnectionFailed), technical},
        {"bad answer", "unusable answer", http(HttpKind::badServerResponse), technical},
        {"too many redirects", "unusable answer", http(HttpKind::tooManyRedirects), technical},
    });
}

TEST(ErrorText, DatabaseFailuresEachSayWhatToDo) {
    const auto sql = [](SqlKind kind, const char* message) {
        return [=] { throw platform::sql::Error(kind, 10, 10, message); };
    };
    expectGroupsApart({
        {"io", "io", sql(SqlKind::ioError, "disk I/O error"), "disk I/O error"},
        {"busy", "busy", sql(SqlKind::busy, "database is locked"), "database is locked"},
        {"full", "full", sql(SqlKind::diskFull, "database or disk is full"),
         "database or disk is full"},
        {"corrupt", "corrupt", sql(SqlKind::corrupt, "database disk image is malformed"),
         "database disk image is malformed"},
        {"denied", "denied", sql(SqlKind::accessDenied, "unable to open database file"),
         "unable to open database file"},
        {"schema", "schema", sql(SqlKind::schemaError, "no such table: words"),
         "no such table: words"},
    });
}

TEST(ErrorText, MessagesWrittenForTheLearnerStayAsTheyAre) {
    const auto store = data::DictionaryStoreError::unusableDatabase("no words table");
    EXPECT_EQ(errorText(store), (ErrorText{QString::fromStdString(store.message()), {}}));
    EXPECT_EQ(textOf([] { throw data::RefreshError::network(503); }),
              (ErrorText{QStringLiteral("The server returned 503."), {}}));

    // A failure nothing describes gets a general sentence, its own text kept as the detail.
    const ErrorText other = textOf([] { throw std::runtime_error("basic_string::_M_create"); });
    EXPECT_FALSE(other.sentence.isEmpty());
    EXPECT_FALSE(other.sentence.contains(QStringLiteral("_M_create")));
    EXPECT_EQ(other.details, QStringLiteral("basic_string::_M_create"));
}

}  // namespace
}  // namespace korvala::ui
