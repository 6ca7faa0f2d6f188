// What the page's scheme answers for a path: the lookup order, content types and the policy.
#include "shell/page_server.hpp"

#include <gtest/gtest.h>

#include "shell/app_config.hpp"

namespace reelhold {
namespace {

// As the cases show, a lookup takes the exact path first, then the path with ".html" added.
// Anything else not found falls back to "/index.html", including page routes, paths without the
// leading slash and paths differing only in letter case.
TEST(PageServer, ResolvesPathsInTheLookupOrder) {
    const EmbeddedPage& page = embedded_fixture_page();
    struct Case {
        std::string request;
        std::string served;
    };
    for (const Case& c : std::vector<Case>{
             {"", "/index.html"},
             {"/", "/index.html"},
             {"/settings", "/index.html"},  // a route of the page, not a file
             {"/ai-notes/", "/index.html"},
             {"/inline", "/inline.html"},  // with ".html"
             {"/inline.html", "/inline.html"},
             {"/assets/app-Fx1.css", "/assets/app-Fx1.css"},
             {"/assets/App-Fx1.css", "/index.html"},  // paths are compared case-sensitively
             {"assets/app-Fx1.css", "/index.html"},   // only paths from the root
             {"/assets/../index.html", "/index.html"},
         }) {
        // ASSERT ends the test on a null result, so the dereference on the next line never reads a
        // null pointer.
        const EmbeddedFile* file = resolve_page_path(page, c.request);
        ASSERT_NE(file, nullptr) << c.request;
        EXPECT_EQ(file->path, c.served) << c.request;
    }
}

TEST(PageServer, FindsAFolderByItsIndexFile) {
    static const unsigned char kEmpty[] = {0x3b};  // the Brotli stream of no bytes
    static const EmbeddedFile kFiles[] = {{"/index.html", kEmpty, 1},
                                          {"/guide/index.html", kEmpty, 1}};
    // A page built from just two files and no script hashes, so the folder rule is tested apart
    // from the fixture.
    EmbeddedPage page{kFiles, {}};
    // "/guide" finds the folder's "/guide/index.html" because no file "/guide" or "/guide.html"
    // exists.
    EXPECT_EQ(resolve_page_path(page, "/guide")->path, "/guide/index.html");
    // With a trailing slash the folder's index is not found, and the start page is served instead.
    EXPECT_EQ(resolve_page_path(page, "/guide/")->path, "/index.html");
    // Without "/index.html" in the page there is nothing to fall back to, so even the root
    // resolves to null.
    EmbeddedPage no_start{std::span<const EmbeddedFile>(kFiles + 1, 1), {}};
    EXPECT_EQ(resolve_page_path(no_start, "/"), nullptr);
}

TEST(PageServer, AnswersContentTypesAndThePolicyOnHtmlOnly) {
    const EmbeddedPage& page = embedded_fixture_page();
    const std::string policy = build_app_context(page).config.content_security_policy;
    struct Case {
        std::string request;
        std::string type;
        bool html;
    };
    for (const Case& c : std::vector<Case>{
             {"/", "text/html", true},
             {"/assets/app-Fx1.js", "text/javascript", false},
             {"/assets/app-Fx1.css", "text/css", false},
             {"/favicon.svg", "image/svg+xml", false},
         }) {
        // The answer is an optional-like result; each of these paths must produce one.
        auto answer = serve_page_request(page, c.request, policy);
        ASSERT_TRUE(answer) << c.request;
        EXPECT_EQ(answer->content_type, c.type) << c.request;
        // Only the HTML answer carries the policy; scripts, styles and images get none.
        EXPECT_EQ(answer->content_security_policy.has_value(), c.html) << c.request;
        if (c.html) {
            EXPECT_EQ(*answer->content_security_policy, policy);
            // rfind from position 0 only matches at the very start, so this checks that the served
            // body begins with the doctype as text.
            EXPECT_EQ(answer->body.rfind("<!doctype html>", 0), 0u);
        }
    }
    EXPECT_EQ(content_type_for("/assets/x.mjs"), "text/javascript");
    EXPECT_EQ(content_type_for("/fonts/a.woff2"), "font/woff2");
    // A path with no known extension gets the generic binary type.
    EXPECT_EQ(content_type_for("/blob"), "application/octet-stream");
}

TEST(PageServer, PolicyCarriesFrameAndScriptLimitsAndTheTableHashes) {
    const std::string policy =
        build_app_context(embedded_fixture_page()).config.content_security_policy;
    for (const char* directive :
         {"script-src 'self';", "frame-src 'none'", "object-src 'none'", "connect-src 'self';"}) {
        // The trailing semicolons in "script-src 'self';" and "connect-src 'self';" pin those
        // directives to exactly 'self' with no further sources.
        EXPECT_NE(policy.find(directive), std::string::npos) << directive;
    }
    static const std::string_view kHashes[] = {"'sha256-aaa='", "'sha256-bbb='"};
    // The page carries two hash entries, so the HTML policy must append them after 'self' inside
    // script-src, in the given order, before the closing semicolon.
    EmbeddedPage page{embedded_fixture_page().files, kHashes};
    EXPECT_NE(html_content_security_policy(page, policy)
                  .find("script-src 'self' 'sha256-aaa=' 'sha256-bbb=';"),
              std::string::npos);
}

TEST(PageServer, RefusesACorruptStream) {
    static const unsigned char kBroken[] = {0x1b, 0x03, 0x00, 0x00};
    EmbeddedFile file{"/broken.js", kBroken, sizeof kBroken};
    // Decompressing a stream that does not decode must throw std::runtime_error.
    EXPECT_THROW(decompress_embedded_file(file), std::runtime_error);
}

}  // namespace
}  // namespace reelhold
