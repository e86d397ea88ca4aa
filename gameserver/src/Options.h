// The command line of gruppetto-server.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Server.h"

namespace gsrv {

struct ParsedOptions {
    ServerConfig config;
    bool help = false;
    bool version = false;
    std::string error;                  // empty when the line was understood
    std::filesystem::path migrateFrom;  // --migrate-from: copy this SQLite file, then exit
};

// args without the program name; getenv looks up XDG_DATA_HOME and HOME.
ParsedOptions parseOptions(const std::vector<std::string>& args,
                           const std::function<const char*(const char*)>& getenv);

std::string usageText();

}  // namespace gsrv
