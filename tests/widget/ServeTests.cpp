// The `serve` loop answers a scripted session in order, one line a request, with event lines
// after an intent, and answers a malformed line with an error line instead of stopping.
#include <gtest/gtest.h>

#include <sstream>

#include "WidgetTestSupport.hpp"

namespace korvala::testing {
namespace {

using nlohmann::json;

// Gives the `serve` command a whole script of requests as input and parses its output as one JSON
// value a line. A line of output that is not JSON makes the parse throw, so stray text fails the
// test. Answers are matched by position, which is why their number is asserted before any of them
// is indexed.
std::vector<json> lines(const std::string& text) {
    std::vector<json> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(json::parse(line));
    return out;
}

TEST(Serve, AnswersAScriptedSessionInOrder) {
    WidgetContainer fixture;
    fixture.installDictionary();
    fixture.storeFeed(threePlannedDays());
    const std::string script =
        R"({"id":1,"op":"describe"})"
        "\n"
        R"({"id":2,"op":"timeline","kind":"SignQuiz"})"
        "\n"
        "this is not json\n"
        "\n"
        R"({"id":3,"op":"timeline","kind":"Weather"})"
        "\n"
        R"(["an", "array"])"
        "\n"
        R"({"id":"four","op":"perform","intent":"RevealSignIntent","day":"2026-12-18"})"
        "\n"
        R"({"id":5,"op":"timeline","kind":"SignQuiz"})"
        "\n"
        R"({"id":6,"op":"control-value"})"
        "\n"
        R"({"id":7})"
        "\n";
    const CommandResult result = fixture.run({"--now", kEvening, "--offline", "serve"}, script);
    ASSERT_EQ(result.status, 0) << result.err;
    const auto answers = lines(result.out);
    // Nine requests give nine answers, and the reveal adds one event line, which makes ten. The
    // blank line in the script gets no answer.
    ASSERT_EQ(answers.size(), 10u) << result.out;

    EXPECT_EQ(answers[0]["id"], 1);
    EXPECT_EQ(answers[0]["result"]["bundle"], "KorvalaWidgetBundle");
    EXPECT_EQ(answers[1]["id"], 2);
    EXPECT_EQ(answers[1]["result"]["entries"][0]["isRevealed"], false);
    // No id can be read from a broken line, so it is answered with null; the unknown kind below
    // still gets its own id back.
    EXPECT_EQ(answers[2], json::parse(R"({"id": null, "error": "the request is not valid JSON"})"));
    EXPECT_EQ(answers[3], json::parse(R"({"id": 3, "error": "unknown widget kind \"Weather\""})"));
    EXPECT_EQ(answers[4], json::parse(R"({"id": null, "error": "a request is a JSON object"})"));
    // Ids are echoed with their type kept, so a string comes back as a string.
    EXPECT_EQ(answers[5]["id"], "four");
    EXPECT_EQ(answers[5]["result"]["reloadTimelines"], json::parse(R"(["SignQuiz"])"));
    // The event comes right after the answer to the reveal and before the answer to the next
    // request.
    EXPECT_EQ(answers[6], json::parse(R"({"event": "reloadTimelines", "kind": "SignQuiz"})"));
    EXPECT_EQ(answers[7]["id"], 5);
    // The same request as id 2 now gives true, so a reveal made during the session is seen by
    // later requests in it.
    EXPECT_EQ(answers[7]["result"]["entries"][0]["isRevealed"], true);
    EXPECT_EQ(answers[8]["id"], 6);
    EXPECT_EQ(answers[8]["result"]["gloss"], "hello");
    EXPECT_EQ(answers[9], json::parse(R"({"id": 7, "error": "missing \"op\""})"));
}

TEST(Serve, ARequestNestedDeepIsAnsweredWithAnError) {
    WidgetContainer fixture;
    // The brackets are balanced, so depth is the only thing wrong with the line. The nested value
    // stands where the id belongs, and the answer carries null instead of echoing it.
    const std::string deep = std::string(200'000, '[') + std::string(200'000, ']');
    const std::string script =
        R"({"id":)" + deep + R"(,"op":"describe"})" + "\n" + R"({"id":2,"op":"describe"})" + "\n";
    const CommandResult result = fixture.run({"--offline", "serve"}, script);
    ASSERT_EQ(result.status, 0) << result.err;
    const auto answers = lines(result.out);
    ASSERT_EQ(answers.size(), 2u) << result.out;
    EXPECT_EQ(answers[0],
              json::parse(R"({"id": null, "error": "the request is nested too deeply"})"));
    // The session goes on: the request after the rejected line gets its normal answer.
    EXPECT_EQ(answers[1]["id"], 2);
}

TEST(Serve, AnswersEveryLineEvenWhenTheLastHasNoOperation) {
    WidgetContainer fixture;
    const CommandResult result =
        fixture.run({"--offline", "serve"}, "{\"id\":7}\n{\"id\":8,\"op\":\"fly\"}");
    const auto answers = lines(result.out);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], json::parse(R"({"id": 7, "error": "missing \"op\""})"));
    EXPECT_EQ(answers[1], json::parse(R"({"id": 8, "error": "unknown operation \"fly\""})"));
}

}  // namespace
}  // namespace korvala::testing
