// korvala-sample-daily-service: a local stand-in for the system's web service, for `make run`.
// It serves "/daily/feed.json" and "/daily/challenge.json" made from the shipped sample
// dictionary on 127.0.0.1 at a free port, prints its address ("http://127.0.0.1:PORT") as its
// first line, and runs until SIGINT or SIGTERM, or until the process that started it ends.
#include <signal.h>
#include <sys/prctl.h>

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <httplib.h>

#include "SampleDailyDocuments.hpp"
#include "korvala/daily/DailyJSON.hpp"
#include "korvala/data/BundledDatabase.hpp"
#include "korvala/data/DatabaseLocation.hpp"
#include "korvala/data/DictionaryStore.hpp"
#include "korvala/platform/Iso8601.hpp"

namespace {

constexpr const char* kUsage =
    "usage: korvala-sample-daily-service [--now ISO8601] [--dictionary FOLDER]\n"
    "Serves the daily feed and challenge of the shipped sample dictionary (or of the nzsl.db\n"
    "in FOLDER) on 127.0.0.1 at a free port and prints its address.\n";

std::chrono::sys_seconds systemNow() {
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

}  // namespace

int main(int argc, char** argv) {
    using namespace korvala;
    std::optional<std::chrono::sys_seconds> fixedNow;
    std::optional<std::filesystem::path> folder;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--now" || a == "--dictionary") && i + 1 >= argc) {
            std::cerr << "korvala-sample-daily-service: " << a << " needs a value\n" << kUsage;
            return 2;
        }
        if (a == "--now") {
            fixedNow = platform::parseIso8601(argv[++i]);
            if (!fixedNow) {
                std::cerr << "korvala-sample-daily-service: --now is not an ISO 8601 date-time\n"
                          << kUsage;
                return 2;
            }
        } else if (a == "--dictionary") {
            folder = argv[++i];
        } else {
            std::cerr << "korvala-sample-daily-service: unknown argument " << a << '\n' << kUsage;
            return 2;
        }
    }
    // Gone with whoever started it, even when that process could not stop it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Signals are taken by one thread, which stops the server; every other thread blocks them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::unique_ptr<widget::SampleDailyDocuments> documents;
    try {
        const auto location =
            data::DatabaseLocation(folder ? *folder : data::BundledDatabase::url().parent_path());
        const auto store = data::DictionaryStore::openingExistingAt(location);
        documents = std::make_unique<widget::SampleDailyDocuments>(*store);
    } catch (const std::exception& error) {
        std::cerr << "korvala-sample-daily-service: " << error.what() << '\n';
        return 1;
    }
    const auto now = [&] { return fixedNow ? *fixedNow : systemNow(); };

    httplib::Server server;
    server.Get("/daily/feed.json", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(daily::dailyjson::encode(documents->feed(now())), "application/json");
    });
    server.Get("/daily/challenge.json", [&](const httplib::Request&, httplib::Response& response) {
        const auto challenge = documents->challenge(now());
        if (!challenge) {
            response.status = 404;
            return;
        }
        response.set_content(daily::dailyjson::encode(*challenge), "application/json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::cerr << "korvala-sample-daily-service: cannot listen on 127.0.0.1\n";
        return 1;
    }
    std::cout << "http://127.0.0.1:" << port << std::endl;

    std::thread stopper([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.stop();
    });
    server.listen_after_bind();
    // The server also ends when listening fails; the waiting thread is then woken to finish.
    ::kill(::getpid(), SIGTERM);
    stopper.join();
    return 0;
}
