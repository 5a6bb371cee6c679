#pragma once
// The schema steps: the initial schema (version 1) and the steps to 2 ... 15.
// Each runs inside the migration driver's exclusive transaction with foreign
// keys off and returns the first engine error unchanged.

#include "db/sqlite.hpp"

namespace db {

using error::Result;
using sqlite::Connection;

Result<void> create_initial_schema(Connection& conn);
Result<void> migrate_to_v2(Connection& conn);
Result<void> migrate_to_v3(Connection& conn);
Result<void> migrate_to_v4(Connection& conn);
Result<void> migrate_to_v5(Connection& conn);
Result<void> migrate_to_v6(Connection& conn);
Result<void> migrate_to_v7(Connection& conn);
Result<void> migrate_to_v8(Connection& conn);
Result<void> migrate_to_v9(Connection& conn);
Result<void> migrate_to_v10(Connection& conn);
Result<void> migrate_to_v11(Connection& conn);
Result<void> migrate_to_v12(Connection& conn);
Result<void> migrate_to_v13(Connection& conn);
Result<void> migrate_to_v14(Connection& conn);
Result<void> migrate_to_v15(Connection& conn);

// Step N (1 = initial schema), for the driver and for tests that build files
// of earlier versions.
Result<void> run_step(Connection& conn, int n);

}  // namespace db
