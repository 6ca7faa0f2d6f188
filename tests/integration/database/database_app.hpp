// A core with its database opened the way setup opens it, under a temporary HOME, and direct
// SQL on the same pool for arranging rows and looking at what the commands stored.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/setup.hpp"
#include "database/db_pool.hpp"
#include "support/run_sync.hpp"
#include "support/test_app.hpp"

namespace reelhold::testing {

class DatabaseApp {
  public:
    DatabaseApp() {
        std::filesystem::create_directories(home.path() / "Downloads");
        app = std::make_unique<TestApp>();
        open_database_at_setup(app->app(), app->dirs.app_config());
        pool = app->state.try_get<DbPool>();
    }

    std::filesystem::path downloads() const { return home.path() / "Downloads"; }
    std::filesystem::path db_file() const { return app->dirs.app_config() / "reelhold.db"; }

    void sql(std::string text, SqlParams params = {}) {
        run_sync(app->runtime, pool->execute(std::move(text), std::move(params)));
    }
    std::vector<DbRow> rows(std::string text, SqlParams params = {}) {
        return run_sync(app->runtime, pool->fetch_all(std::move(text), std::move(params)));
    }

    TempHome home;
    std::unique_ptr<TestApp> app;
    std::shared_ptr<DbPool> pool;
};

}  // namespace reelhold::testing
