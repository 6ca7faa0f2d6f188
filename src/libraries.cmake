# Third-party libraries linked into the core (found once, here).

# SQLite through SQLiteCpp: the database pool on reelhold.db.
find_package(SQLiteCpp REQUIRED)
target_link_libraries(reelhold_core PUBLIC SQLiteCpp)
