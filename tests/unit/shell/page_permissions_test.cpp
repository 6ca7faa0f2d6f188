// The shell operations the page may ask for, and the opener's scope.
#include "shell/page_permissions.hpp"

#include <gtest/gtest.h>

namespace reelhold {
namespace {

// Each of the three listed operations must be found on the window labelled "main" and on no other
// label. The second loop checks that operations outside the list, and the empty name, come back
// null even on "main".
TEST(PagePermissions, GrantsOnlyTheListedOperationsOnTheMainWindow) {
    const ApplicationConfig config = build_app_context(embedded_fixture_page()).config;
    // A lookup on any other window label, here "other", must give null. The grant is therefore
    // tied to the window as well as to the operation.
    for (const char* op : {kOpOpenUrl, kOpStartDragging, kOpToggleMaximize}) {
        EXPECT_NE(find_page_permission(config, op, "main"), nullptr) << op;
        EXPECT_EQ(find_page_permission(config, op, "other"), nullptr) << op;
    }
    for (const char* op : {"read_clipboard", "show_dialog", "reveal", "set_title", "close", ""}) {
        EXPECT_EQ(find_page_permission(config, op, "main"), nullptr) << op;
    }
}

TEST(PagePermissions, OpenerScopeIsTheProductSiteOnly) {
    const ApplicationConfig config = build_app_context(embedded_fixture_page()).config;
    // The URL allow-list hangs off the open-URL grant. Dereferencing the lookup relies on that
    // grant existing, which the first test checks.
    const auto& scope = find_page_permission(config, kOpOpenUrl, "main")->url_allow;
    struct Case {
        std::string url;
        bool allowed;
    };
    // Allowed: https on the default port to the exact host, with the host in any letter case and
    // any path, query or fragment. Refused: another scheme or port, a look-alike host under
    // another domain, the host in the path or in userinfo, a backslash before "@", a space in the
    // path, non-web schemes and the empty string.
    for (const Case& c : std::vector<Case>{
             {"https://reelhold.tarnfield.com", true},
             {"https://reelhold.tarnfield.com/", true},
             {"https://reelhold.tarnfield.com/privacy", true},
             {"https://reelhold.tarnfield.com/a/b?c=d#e", true},
             {"https://REELHOLD.tarnfield.com/privacy", true},
             {"https://reelhold.tarnfield.com:443/", true},
             {"http://reelhold.tarnfield.com/", false},
             {"https://reelhold.tarnfield.com:8443/", false},
             {"https://reelhold.tarnfield.com.example.com/", false},
             {"https://example.com/reelhold.tarnfield.com/", false},
             {"https://reelhold.tarnfield.com@example.com/", false},
             {"https://user@reelhold.tarnfield.com/", false},
             {"https://reelhold.tarnfield.com\\@example.com/", false},
             {"https://reelhold.tarnfield.com/ x", false},
             {"https://example.com/", false},
             {"mailto:someone@reelhold.tarnfield.com", false},
             {"tel:+100", false},
             {"file:///etc/passwd", false},
             {"javascript:alert(1)", false},
             {"", false},
         }) {
        // The URL is streamed into the failure message so a wrong case can be told apart in the
        // loop.
        EXPECT_EQ(url_in_scope(scope, c.url), c.allowed) << c.url;
    }
}

}  // namespace
}  // namespace reelhold
