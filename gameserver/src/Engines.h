// The two engines behind Db, for Database.cpp only.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "Database.h"

namespace gsrv {

std::unique_ptr<Db> openSqlite(const std::filesystem::path& file, int busyTimeoutMs, bool fullSync);
std::unique_ptr<Db> openPostgres(const std::string& conninfo);
// After rows were copied in with their own ids: the engine's id counters start after them.
void afterBulkCopy(Db& db);

}  // namespace gsrv
