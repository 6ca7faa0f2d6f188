// The one ordered queue of answers and events on their way to the page.
#include "shell/page_channel.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <thread>

namespace reelhold {
namespace {

struct Page {
    std::vector<nlohmann::json> received;
    PageChannel::Deliver deliver() {
        return [this](const std::string& m) { received.push_back(nlohmann::json::parse(m)); };
    }
};

void drain() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

TEST(PageChannel, HoldsMessagesUntilThePageIsReadyAndKeepsTheirOrder) {
    auto channel = std::make_shared<PageChannel>();
    Page page;
    channel->post_event("a", {{"n", 1}});
    channel->post_answer(1, 7, true, "seven");
    channel->post_event("a", {{"n", 2}});
    drain();
    EXPECT_TRUE(page.received.empty());

    channel->open(1, page.deliver());
    drain();
    EXPECT_EQ(page.received, (std::vector<nlohmann::json>{
                                 {{"event", "a"}, {"payload", {{"n", 1}}}},
                                 {{"id", 7}, {"ok", true}, {"value", "seven"}},
                                 {{"event", "a"}, {"payload", {{"n", 2}}}},
                             }));
}

TEST(PageChannel, DropsAnswersForADocumentThatHasGone) {
    auto channel = std::make_shared<PageChannel>();
    Page page;
    channel->open(1, page.deliver());
    channel->close();  // the page navigates away
    channel->post_answer(1, 1, false, "for the old page");
    channel->post_event("kept", nullptr);
    channel->open(2, page.deliver());
    channel->post_answer(2, 1, false, "for the new page");
    drain();
    EXPECT_EQ(page.received, (std::vector<nlohmann::json>{
                                 {{"event", "kept"}, {"payload", nullptr}},
                                 {{"id", 1}, {"ok", false}, {"error", "for the new page"}},
                             }));
}

TEST(PageChannel, KeepsEachThreadsOrder) {
    auto channel = std::make_shared<PageChannel>();
    Page page;
    channel->open(1, page.deliver());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) channel->post_event("e" + std::to_string(t), i);
        });
    }
    for (auto& t : threads) t.join();
    drain();
    ASSERT_EQ(page.received.size(), 800u);
    std::map<std::string, int> next;
    for (const auto& m : page.received) {
        EXPECT_EQ(m["payload"].get<int>(), next[m["event"]]++) << m["event"];
    }
}

}  // namespace
}  // namespace reelhold
