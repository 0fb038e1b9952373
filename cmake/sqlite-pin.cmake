# The SQLite amalgamation the Windows build compiles: from the npm registry's better-sqlite3
# package, whose deps/sqlite3 folder carries it. scripts/fetch-sqlite.sh reads these lines too.
set(VORN_SQLITE_NPM_PACKAGE better-sqlite3@12.4.1)
set(VORN_SQLITE_VERSION 3.50.4)
set(VORN_SQLITE_SHA256_sqlite3.c 90b7189566ea710ee18361b25d893f5cda3fcf43033223a16384762f53e99a85)
set(VORN_SQLITE_SHA256_sqlite3.h abd1514e0351f79393d1be882830afdb40a8099e8257f311f0bfdf8486f11bea)
