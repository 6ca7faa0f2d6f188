// Output names held by runs of this process: the free-name search passes over them, a name is
// held until its holder goes, and a wait for a held name ends when it is let go.
#include "paths/output_reservation.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "core/runtime.hpp"
#include "support/temp_dir.hpp"

namespace reelhold {
namespace {

namespace fs = std::filesystem;

std::string name_of(const OutputReservation& held) { return held.path().filename().string(); }

TEST(OutputReservation, FreeNameSearchPassesOverHeldAndExistingNames) {
    testing::TempDir folder;
    std::ofstream(folder.path() / "Talk_clip_1-3 (2).mp4") << "x";

    std::optional<OutputReservation> first =
        reserve_unique_output_path(folder.path(), "Talk", "_clip_1-3", "mp4");
    OutputReservation second =
        reserve_unique_output_path(folder.path(), "Talk", "_clip_1-3", "mp4");
    OutputReservation third = reserve_unique_output_path(folder.path(), "Talk", "_clip_1-3", "mp4");
    EXPECT_EQ(name_of(*first), "Talk_clip_1-3.mp4");
    EXPECT_EQ(name_of(second), "Talk_clip_1-3 (3).mp4");  // (2) exists on disk
    EXPECT_EQ(name_of(third), "Talk_clip_1-3 (4).mp4");
    // Nothing is created: the gate's own search still sees the first name as free.
    EXPECT_EQ(unique_output_path(folder.path(), "Talk", "_clip_1-3", "mp4").filename(),
              "Talk_clip_1-3.mp4");

    first.reset();
    OutputReservation again = reserve_unique_output_path(folder.path(), "Talk", "_clip_1-3", "mp4");
    EXPECT_EQ(name_of(again), "Talk_clip_1-3.mp4");

    // A moved-from holder lets nothing go; the new owner holds the name.
    OutputReservation moved = std::move(again);
    EXPECT_FALSE(try_reserve_output_path(moved.path()));
}

TEST(OutputReservation, ANamedPathIsHeldOnceAndWaitedFor) {
    testing::TempDir folder;
    const fs::path path = folder.path() / "out.mp4";
    Runtime runtime;

    // Nobody holds it: the wait ends at once.
    asio::co_spawn(runtime.tasks(), wait_for_output_release(path), asio::use_future).get();

    std::optional<OutputReservation> held = try_reserve_output_path(path);
    ASSERT_TRUE(held);
    EXPECT_FALSE(try_reserve_output_path(path));
    EXPECT_EQ(name_of(reserve_unique_output_path(folder.path(), "out", "", "mp4")), "out (2).mp4");

    std::future<void> waiting =
        asio::co_spawn(runtime.tasks(), wait_for_output_release(path), asio::use_future);
    held.reset();
    waiting.get();  // ends because the name was let go
    EXPECT_TRUE(try_reserve_output_path(path));
}

}  // namespace
}  // namespace reelhold
