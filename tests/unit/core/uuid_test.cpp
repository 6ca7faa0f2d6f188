/*
 * Makes 64 ids. Each must be 36 characters: lower-case hex with dashes at 8, 13, 18 and 23, '4' at
 * 14, and 8 to b at 19. No id may repeat.
 */
#include "core/uuid.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace reelhold {
namespace {

// Lower-case hex in 8-4-4-4-12 groups, the version nibble 4 and the RFC 4122 variant (8 to b).
TEST(Uuid, IsARandomVersion4UuidInCanonicalForm) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        const std::string id = new_uuid_v4();
        ASSERT_EQ(id.size(), 36u) << id;
        for (std::size_t k = 0; k < id.size(); ++k) {
            if (k == 8 || k == 13 || k == 18 || k == 23) {
                EXPECT_EQ(id[k], '-') << id;
            } else {
                EXPECT_NE(std::string("0123456789abcdef").find(id[k]), std::string::npos) << id;
            }
        }
        EXPECT_EQ(id[14], '4') << id;
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
        seen.insert(id);
    }
    // A repeat among the 64 would leave fewer entries in the set.
    EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
}  // namespace reelhold
