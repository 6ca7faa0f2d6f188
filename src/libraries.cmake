# Third-party libraries linked into the core (found once, here).

# PCRE2: the download engine's output patterns (UTF + Unicode classes).
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
target_link_libraries(reelhold_core PUBLIC PkgConfig::PCRE2)

# SQLite through SQLiteCpp: the database pool on reelhold.db.
find_package(SQLiteCpp REQUIRED)
target_link_libraries(reelhold_core PUBLIC SQLiteCpp)

# libcurl and OpenSSL's libcrypto: the HTTPS client in src/net/ and its running SHA-256. Private:
# their headers stay inside src/net/'s .cpp files.
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
find_package(OpenSSL REQUIRED)
target_link_libraries(reelhold_core PRIVATE PkgConfig::CURL OpenSSL::Crypto)

# libsodium: minisign signatures of update packages (Ed25519, BLAKE2b). Private: its header stays
# inside src/update/'s .cpp files.
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
target_link_libraries(reelhold_core PRIVATE PkgConfig::SODIUM)
