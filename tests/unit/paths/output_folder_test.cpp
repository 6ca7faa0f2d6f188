/*
 * Checks that default_output_folder picks Downloads inside the home folder that Dirs reports, and
 * the relative "Downloads" when home() throws. FixedHome supplies a fixed home, or none, and
 * builds its other folders from that home.
 */
#include "paths/output_folder.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "platform/dirs.hpp"

namespace reelhold {
namespace {

namespace fs = std::filesystem;

// A Dirs whose home folder is given, or unknown when there is none.
class FixedHome : public Dirs {
  public:
    explicit FixedHome(std::optional<fs::path> home) : home_(std::move(home)) {}
    fs::path home() const override {
        // Throwing DirsError stands for a home that is not known; the nullopt case expects
        // "Downloads", so default_output_folder must catch this throw.
        if (!home_) throw DirsError("no home folder is known");
        return *home_;
    }
    fs::path app_data() const override { return home() / "data"; }
    fs::path app_config() const override { return home() / "config"; }
    fs::path app_cache() const override { return home() / "cache"; }
    fs::path resources() const override { return "/opt/reelhold"; }

  private:
    std::optional<fs::path> home_;
};

TEST(DefaultOutputFolder, DownloadsInTheHomeFolderElseARelativeDownloads) {
    const struct {
        std::optional<fs::path> home;
        fs::path expected;
    } cases[] = {
        {fs::path("/home/ana"), "/home/ana/Downloads"},
        {fs::path("/"), "/Downloads"},
        {std::nullopt, "Downloads"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(default_output_folder(FixedHome(c.home)), c.expected)
            << c.home.value_or("(none)");
    }
}

}  // namespace
}  // namespace reelhold
