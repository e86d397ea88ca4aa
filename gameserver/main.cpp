// gruppetto-server: parses the options, runs the server until SIGINT or SIGTERM.
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>

#include "Options.h"
#include "Server.h"

// Answers help, version and option errors first, then prepares the data folder, and finally either
// copies a database and exits or runs the server until a stop signal. The exit code is 2 for bad
// options, 1 for a failed migration or server, and 0 otherwise.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    gsrv::ParsedOptions opts = gsrv::parseOptions(args, [](const char* name) { return std::getenv(name); });
    if (opts.help) {
        std::cout << gsrv::usageText();
        return 0;
    }
    if (opts.version) {
        std::cout << "gruppetto-server " GRUPPETTO_VERSION "\n";
        return 0;
    }
    if (!opts.error.empty()) {
        std::cerr << "gruppetto-server: " << opts.error << "\n";
        return 2;
    }
    // The data folder holds addresses: only this user may enter it.
    std::filesystem::path folder =
        opts.config.dbPath.empty() ? opts.config.outbox.parent_path() : opts.config.dbPath.parent_path();
    // Only a folder made here gets mode 0700; an existing one keeps its permissions. A bare file
    // name has an empty parent path and needs no folder.
    if (!folder.empty() && !std::filesystem::exists(folder)) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        ::chmod(folder.c_str(), 0700);
    }

    if (!opts.migrateFrom.empty()) {
        try {
            gsrv::DbTarget from{gsrv::Engine::Sqlite, opts.migrateFrom, {}};
            // Checked before opening, because SQLite can create a missing file, and a mistyped
            // path would then look like an empty database.
            if (!std::filesystem::exists(opts.migrateFrom))
                throw std::runtime_error("no such file: " + opts.migrateFrom.string());
            auto source = gsrv::openDb(from, 5000);
            auto target = gsrv::openDb(*gsrv::parseDbTarget(opts.config.database), 5000);
            gsrv::copyDatabase(*source, *target, [](const std::string& line) { std::cout << line << "\n"; });
            std::cout << "copied " << from.describe() << " into "
                      << gsrv::parseDbTarget(opts.config.database)->describe() << "\n";
        } catch (const std::exception& e) {
            std::cerr << "gruppetto-server: migration failed, nothing copied: " << e.what() << "\n";
            return 1;
        }
        return 0;
    }

    // Block the stop signals before any thread starts, so that only sigwait below sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Threads inherit this mask. A signal that arrives while the server is starting stays pending,
    // and sigwait then returns at once.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a connection the peer has closed then fails with an error instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);

    try {
        gsrv::Server server(opts.config);
        server.start();
        int sig = 0;
        sigwait(&stopSignals, &sig);
        server.stop();
    } catch (const std::exception& e) {
        std::cerr << "gruppetto-server: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
