#pragma once

// Brings a database to the newest version of a set of migration files
// ("<version>_<name>.<up|down>.<ext>"), keeping its state in the table schema_migrations.

#include "platform/embed/fs.h"
#include "platform/errors/error.h"
#include "platform/sqlite/sqlite.h"

namespace ferlavo::migrate {

// Applies every up migration above the recorded version, in ascending order, one
// transaction per file. "No change" is success. Errors: "Migrations-Treiber erstellen: %w",
// "Migrations-Quelle erstellen: %w", "Migrationen ausführen: %w".
Status Run(sqlite::Pool& db, const embed::FS& migrations);

// The highest version that has an up migration in `migrations` (0 when there is none): the
// schema a database is at once Run has succeeded.
Result<int64_t> LatestVersion(const embed::FS& migrations);

}  // namespace ferlavo::migrate
