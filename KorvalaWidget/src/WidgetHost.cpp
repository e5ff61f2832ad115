/*
 * Answers JSON requests about the widgets. The host reads the operation's name, checks the fields
 * it needs, calls a provider or an intent and returns a result, together with events when a reveal
 * calls for a reload. Rendering also draws a view and writes it as a PNG. A bad request is
 * reported by throwing WidgetRequestError, which the serve loop turns into an error reply so that
 * it can go on with the next line.
 */
#include "korvala/widget/WidgetHost.hpp"

#include <QByteArray>
#include <QGuiApplication>
#include <QImageWriter>
#include <QString>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>

#include "korvala/platform/Files.hpp"
#include "korvala/platform/Iso8601.hpp"
#include "korvala/platform/Json.hpp"
#include "korvala/widget/SignOfTheDayControl.hpp"
#include "korvala/widget/SignOfTheDayWidget.hpp"
#include "korvala/widget/SignQuizWidget.hpp"
#include "korvala/widget/WidgetJson.hpp"
#include "korvala/widget/WidgetKinds.hpp"
#include "korvala/widget/WidgetRender.hpp"

namespace korvala::widget {

using nlohmann::json;

namespace {

std::string stringField(const json& request, const char* name) {
    const auto it = request.find(name);
    // A field that is absent and one of another type give the same message, so callers need no
    // type check of their own.
    if (it == request.end() || !it->is_string())
        throw WidgetRequestError(std::string("missing \"") + name + "\"");
    return it->get<std::string>();
}

enum class Kind { signOfTheDay, signQuiz };

Kind widgetKind(const json& request) {
    const std::string kind = stringField(request, "kind");
    if (kind == kSignOfTheDayKind)
        return Kind::signOfTheDay;
    if (kind == kSignQuizKind)
        return Kind::signQuiz;
    throw WidgetRequestError("unknown widget kind \"" + kind + "\"");
}

// Rendering needs a GUI application; a one-shot command or the serve loop has none of its
// own, so one is made on first need, off screen unless a platform was chosen.
void ensureGuiApplication() {
    // An application that already exists, such as the desktop window's, is used as it is, because
    // Qt allows only one at a time.
    if (QGuiApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QGuiApplication keeps references to argc and argv for as long as it lives, so these must be
    // static and not locals that end with the call.
    static int argc = 1;
    static char name[] = "korvala-widgets";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QGuiApplication> app = std::make_unique<QGuiApplication>(argc, argv);
}

json hitMapJson(const RenderedWidget& rendered) {
    json regions = json::array();
    for (const auto& region : rendered.hitMap) {
        json r{{"rect", json::array({region.rect.x(), region.rect.y(), region.rect.width(),
                                     region.rect.height()})}};
        if (region.url)
            r["url"] = *region.url;
        if (region.revealIntent)
            r["intent"] =
                json{{"name", "RevealSignIntent"}, {"day", region.revealIntent->day.value_or("")}};
        regions.push_back(std::move(r));
    }
    return regions;
}

void writePng(const QImage& image, const std::filesystem::path& out) {
    if (out.empty())
        throw WidgetRequestError("missing \"out\"");
    // A bare file name has an empty parent path, which stands for the current folder.
    const auto folder = out.parent_path().empty() ? std::filesystem::path(".") : out.parent_path();
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        throw WidgetRequestError("cannot write " + out.string() + ": no such folder");
    try {
        platform::files::replaceAtomically(out, [&](const std::filesystem::path& temporary) {
            // The format is named explicitly because the temporary path need not end in .png.
            QImageWriter writer(QString::fromStdString(temporary.string()), "png");
            if (!writer.write(image)) {
                throw WidgetRequestError("cannot write " + out.string() + ": " +
                                         writer.errorString().toStdString());
            }
        });
    } catch (const WidgetRequestError&) {
        // Passed on unchanged, so that the handler below does not put the "cannot write" text in
        // front of it a second time.
        throw;
    } catch (const std::exception& error) {
        throw WidgetRequestError("cannot write " + out.string() + ": " + error.what());
    }
}

json render(const WidgetEnvironment& environment, const json& request) {
    const Kind kind = widgetKind(request);
    // An absent family means small, but one that is present must be text: a null is an error here,
    // whereas a null "at" below counts as not given.
    const std::string familyText =
        request.contains("family") ? stringField(request, "family") : "small";
    const auto family = parseFamily(familyText);
    if (!family)
        throw WidgetRequestError("unknown family \"" + familyText + "\"");
    if (kind == Kind::signQuiz && *family != WidgetFamily::systemSmall)
        throw WidgetRequestError("SignQuiz comes in the small family only");
    const std::string schemeText =
        request.contains("scheme") ? stringField(request, "scheme") : "light";
    if (schemeText != "light" && schemeText != "dark")
        throw WidgetRequestError("unknown scheme \"" + schemeText + "\"");
    const auto scheme = schemeText == "dark" ? ui::ColourScheme::dark : ui::ColourScheme::light;
    Instant at = environment.now();
    if (request.contains("at") && !request["at"].is_null()) {
        const auto parsed = platform::parseIso8601(stringField(request, "at"));
        if (!parsed)
            throw WidgetRequestError("\"at\" is not an ISO 8601 date-time");
        at = *parsed;
    }
    const std::filesystem::path out = stringField(request, "out");

    // Comes after the checks on the request, so a wrong field fails without starting a GUI
    // application.
    ensureGuiApplication();
    json answer{{"kind", stringField(request, "kind")},
                {"family", std::string(familyName(*family))},
                {"scheme", schemeText}};
    RenderedWidget rendered;
    if (kind == Kind::signOfTheDay) {
        const auto entry = SignOfTheDayProvider(environment).entry(at);
        rendered = SignOfTheDayView{entry, *family, scheme}.render();
        answer["entry"] = toJson(entry);
    } else {
        // Never forces the reveal, so the picture shows the word only if that day has been
        // revealed.
        const auto entry = SignQuizProvider(environment).entry(at, false);
        rendered = SignQuizView{entry, scheme}.render();
        answer["entry"] = toJson(entry);
    }
    // Written before the answer is completed, so a failed write gives an error and not a result
    // that names a missing file.
    writePng(rendered.image, out);
    answer["out"] = out.string();
    answer["size"] = json::array({rendered.size.width(), rendered.size.height()});
    answer["scale"] = rendered.scale;
    answer["hitMap"] = hitMapJson(rendered);
    return answer;
}

}  // namespace

// Returns a filled answer or throws; there is no half-finished result. The operations build their
// providers from the host's environment for each call, so nothing is cached here between requests.
WidgetAnswer WidgetHost::handle(const json& request) const {
    if (!request.is_object())
        throw WidgetRequestError("a request is a JSON object");
    const std::string op = stringField(request, "op");
    WidgetAnswer answer;
    if (op == "describe") {
        answer.result = describeBundle();
    } else if (op == "placeholder") {
        const Kind kind = widgetKind(request);
        answer.result = json{{"kind", stringField(request, "kind")}};
        answer.result["entry"] = kind == Kind::signOfTheDay
                                     ? toJson(SignOfTheDayProvider(environment_).placeholder())
                                     : toJson(SignQuizProvider(environment_).placeholder());
    } else if (op == "snapshot") {
        const Kind kind = widgetKind(request);
        const auto preview = request.find("preview");
        if (preview != request.end() && !preview->is_boolean())
            throw WidgetRequestError("\"preview\" is true or false");
        // A missing preview means false. The type check above has to come first, as get<bool>
        // throws a different exception for other types.
        const bool isPreview = preview != request.end() && preview->get<bool>();
        answer.result = json{{"kind", stringField(request, "kind")}};
        answer.result["entry"] = kind == Kind::signOfTheDay
                                     ? toJson(SignOfTheDayProvider(environment_).snapshot())
                                     : toJson(SignQuizProvider(environment_).snapshot(isPreview));
    } else if (op == "timeline") {
        const Kind kind = widgetKind(request);
        answer.result = kind == Kind::signOfTheDay
                            ? toJson(SignOfTheDayProvider(environment_).timeline())
                            : toJson(SignQuizProvider(environment_).timeline());
    } else if (op == "control-value") {
        answer.result = toJson(SignOfTheDayControlProvider(environment_).currentValue());
    } else if (op == "perform") {
        const std::string intent = stringField(request, "intent");
        if (intent == "RevealSignIntent") {
            const std::string day = stringField(request, "day");
            const auto reloads = RevealSignIntent(day).perform();
            answer.result = json{{"intent", intent}, {"day", day}, {"reloadTimelines", reloads}};
            // The kinds appear both in the result and as events, so a caller can act on the events
            // without knowing which intent ran.
            for (const auto& kind : reloads)
                answer.events.push_back(json{{"event", "reloadTimelines"}, {"kind", kind}});
        } else if (intent == "OpenSignIntent") {
            // Without a sign id (the control found no sign) the intent only brings the
            // application forward.
            const auto id = request.find("signID");
            if (id == request.end() || id->is_null()) {
                answer.result = toJson(ui::OpenSignIntent());
            } else if (id->is_number_integer()) {
                answer.result = toJson(ui::OpenSignIntent(id->get<std::int64_t>()));
            } else {
                throw WidgetRequestError("\"signID\" is an integer");
            }
        } else {
            throw WidgetRequestError("unknown intent \"" + intent + "\"");
        }
    } else if (op == "render") {
        answer.result = render(environment_, request);
    } else {
        throw WidgetRequestError("unknown operation \"" + op + "\"");
    }
    return answer;
}

// Reads one request per line and answers in the same order, until the input ends. Each reply takes
// one line, followed by a line for each event, so a client should expect event lines between
// replies.
void serveRequests(const WidgetHost& host, std::istream& in, std::ostream& out) {
    std::string line;
    while (std::getline(in, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        // Starts as JSON null, which is what the reply carries when the request has no id or is
        // not an object.
        json id = nullptr;
        json reply;
        std::vector<json> events;
        const json request = platform::parseJson(line);
        // The parser reports failure through a discarded value, not an exception. The nesting test
        // then only selects the message, and the id is null because nothing could be read from the
        // line.
        if (request.is_discarded()) {
            const char* error = platform::jsonNestsWithin(line)
                                    ? "the request is not valid JSON"
                                    : "the request is nested too deeply";
            out << json{{"id", nullptr}, {"error", error}}.dump() << '\n';
            out.flush();
            continue;
        }
        try {
            // Taken before the request is handled, so that an error reply carries the id as well.
            if (request.is_object() && request.contains("id"))
                id = request["id"];
            WidgetAnswer answer = host.handle(request);
            reply = json{{"id", id}, {"result", std::move(answer.result)}};
            events = std::move(answer.events);
        } catch (const WidgetRequestError& error) {
            reply = json{{"id", id}, {"error", error.what()}};
        } catch (const std::exception& error) {
            // Other failures also become a reply, so one failing request does not end the loop.
            // Events stay empty, since they are filled only after handle returns.
            reply = json{{"id", id}, {"error", error.what()}};
        }
        out << reply.dump() << '\n';
        for (const auto& event : events)
            out << event.dump() << '\n';
        // Flushed after each request because a client on a pipe may wait for this answer before it
        // sends the next line.
        out.flush();
    }
}

}  // namespace korvala::widget
