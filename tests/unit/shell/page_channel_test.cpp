// The one ordered queue of answers and events on their way to the page.
#include "shell/page_channel.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <utility>

namespace reelhold {
namespace {

// Stands in for the page: each delivered batch is parsed as a JSON array, its size is recorded and
// its messages are appended in order. on_batch lets a test act between batches.
struct Page {
    std::vector<nlohmann::json> received;
    std::vector<std::size_t> batch_sizes;
    std::function<void()> on_batch = [] {};
    PageChannel::Deliver deliver() {
        return [this](const std::string& batch) {
            nlohmann::json messages = nlohmann::json::parse(batch);
            batch_sizes.push_back(messages.size());
            for (auto& m : messages) received.push_back(std::move(m));
            on_batch();
        };
    }
};

// Delivery runs on the default main context, so nothing reaches the page until the loop is
// iterated. This runs it until no source is ready.
void drain() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// Messages posted before open are queued and handed on after it, events and answers together in
// posting order. A successful answer carries "value".
TEST(PageChannel, HoldsMessagesUntilThePageIsReadyAndKeepsTheirOrder) {
    auto channel = std::make_shared<PageChannel>();
    Page page;
    channel->post_event("a", {{"n", 1}});
    channel->post_answer(1, 7, true, "seven");
    channel->post_event("a", {{"n", 2}});
    drain();
    EXPECT_TRUE(page.received.empty());

    // The first argument is the document number that answers must match; the answer above was
    // posted for document 1.
    channel->open(1, page.deliver());
    drain();
    EXPECT_EQ(page.received, (std::vector<nlohmann::json>{
                                 {{"event", "a"}, {"payload", {{"n", 1}}}},
                                 {{"id", 7}, {"ok", true}, {"value", "seven"}},
                                 {{"event", "a"}, {"payload", {{"n", 2}}}},
                             }));
}

// After close, answers for the old document are dropped while events wait for the next page. A
// failed answer carries "error" instead of "value".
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

// Four threads post at once, so only each thread's own order is checked: every event name's
// payloads must run 0 to 199 with no gap or swap.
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
    // A new name starts at 0 in the map, so each name's first payload must be 0.
    std::map<std::string, int> next;
    for (const auto& m : page.received) {
        EXPECT_EQ(m["payload"].get<int>(), next[m["event"]]++) << m["event"];
    }
}

// 10000 answers are queued before the loop runs. They must come out in order, in batches of at
// most kBatchMessages, with the main loop free to run other sources between batches.
TEST(PageChannel, HandsABurstOnInBatchesAndLetsTheMainLoopRunBetweenThem) {
    auto channel = std::make_shared<PageChannel>();
    Page page;
    channel->open(1, page.deliver());
    constexpr int kAnswers = 10000;
    std::thread worker([&] {
        for (int i = 0; i < kAnswers; ++i) channel->post_answer(1, i, true, i);
    });
    worker.join();

    // Idle work that becomes due during the burst runs before the burst has been handed on.
    std::optional<std::size_t> batches_when_idle_ran;
    // After the first batch only, an idle source is added that records how many batches had
    // arrived by the time it ran.
    page.on_batch = [&] {
        if (page.batch_sizes.size() != 1) return;
        g_idle_add(
            [](gpointer data) -> gboolean {
                // g_idle_add passes one pointer, so both targets travel in a heap pair that the
                // callback deletes before removing its source.
                auto* p = static_cast<std::pair<Page*, std::optional<std::size_t>*>*>(data);
                *p->second = p->first->batch_sizes.size();
                delete p;
                return G_SOURCE_REMOVE;
            },
            new std::pair<Page*, std::optional<std::size_t>*>(&page, &batches_when_idle_ran));
    };
    drain();

    ASSERT_EQ(page.received.size(), static_cast<std::size_t>(kAnswers));
    for (int i = 0; i < kAnswers; ++i) ASSERT_EQ(page.received[i]["id"], i);
    for (std::size_t size : page.batch_sizes) EXPECT_LE(size, PageChannel::kBatchMessages);
    ASSERT_TRUE(batches_when_idle_ran.has_value());
    // Fewer batches than the total means the idle ran before the burst ended, so the burst did not
    // hold the loop.
    EXPECT_LT(*batches_when_idle_ran, page.batch_sizes.size());
    // Once drained, nothing is left waiting in the queue.
    EXPECT_EQ(channel->waiting(), 0u);
}

// A payload of kBatchBytes alone exceeds the batch byte limit, so the large event goes in a batch
// of its own and is not joined to its small neighbours: three batches of one each.
TEST(PageChannel, AMessageLargerThanABatchGoesAlone) {
    auto channel = std::make_shared<PageChannel>();
    Page page;
    channel->post_event("small", 1);
    channel->post_event("large", std::string(PageChannel::kBatchBytes, 'x'));
    channel->post_event("small", 2);
    channel->open(1, page.deliver());
    drain();
    EXPECT_EQ(page.batch_sizes, (std::vector<std::size_t>{1, 1, 1}));
    ASSERT_EQ(page.received.size(), 3u);
    EXPECT_EQ(page.received[1]["event"], "large");
}

// post_part text is a comma-separated run of JSON values, handed on as the "part" array of an id.
// A part posted for document 2 is dropped while document 1 is open. value_text is raw JSON used as
// the answer's value.
TEST(PageChannel, PartsOfALongAnswerGoAheadOfItAsMessagesOfTheirOwn) {
    auto channel = std::make_shared<PageChannel>();
    Page page;
    channel->open(1, page.deliver());
    channel->post_part(1, 7, R"({"t":"a"},{"t":"b"})");
    channel->post_part(2, 8, R"({"t":"gone"})");  // for a document that is no longer shown
    channel->post_part(1, 7, "{\"t\":\"\u00e9\"}");
    Answer rest{true, nullptr};
    rest.value_text = R"([{"t":"d"}])";
    channel->post_answer(1, 7, std::move(rest));
    drain();
    EXPECT_EQ(page.received, (std::vector<nlohmann::json>{
                                 {{"id", 7}, {"part", {{{"t", "a"}}, {{"t", "b"}}}}},
                                 {{"id", 7}, {"part", {{{"t", "\u00e9"}}}}},
                                 {{"id", 7}, {"ok", true}, {"value", {{{"t", "d"}}}}},
                             }));
}

TEST(PageChannel, WritesTextPastAsciiAsEscapesThatMeanTheSameCharacters) {
    auto channel = std::make_shared<PageChannel>();
    std::vector<std::string> batches;
    channel->open(1, [&](const std::string& batch) { batches.push_back(batch); });
    // Two-, three- and four-byte characters (the last a surrogate pair) and a line separator,
    // between runs of ASCII of every length up to a few words.
    const std::string mixed = "Caf\u00e9 \u6771\u4eac \U0001F3AC \u2028 \u0417\u0438\u043c\u0430";
    nlohmann::json titles = nlohmann::json::array();
    // ASCII prefixes of 0 to 39 bytes move the multi-byte characters to every offset within a
    // batch.
    for (std::size_t i = 0; i < 40; ++i) titles.push_back(std::string(i, 'a') + mixed);
    channel->post_event("titles", titles);
    // A long answer's text, which has room to spare, and one with a byte that starts no UTF-8
    // sequence.
    Answer spare{true, nullptr};
    spare.value_text = titles.dump();
    spare.value_text->reserve(spare.value_text->size() * 2);
    channel->post_answer(1, 3, std::move(spare));
    Answer stray{true, nullptr};
    stray.value_text = "[\"ab\xff\xc3\xa9\"]";
    channel->post_answer(1, 4, std::move(stray));
    drain();

    // All three messages fit in one batch, and every byte of it must be ASCII.
    ASSERT_EQ(batches.size(), 1u);
    for (unsigned char c : batches[0]) ASSERT_LT(c, 0x80) << batches[0];
    const auto messages = nlohmann::json::parse(batches[0]);
    EXPECT_EQ(messages[0]["payload"], titles);
    EXPECT_EQ(messages[1]["value"], titles);
    // The stray 0xFF becomes U+FFFD, while the valid two-byte character after it is kept.
    EXPECT_EQ(messages[2]["value"][0], "ab\xef\xbf\xbd\xc3\xa9");
}

}  // namespace
}  // namespace reelhold
