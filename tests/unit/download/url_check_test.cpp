#include "download/url_check.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/app_error.hpp"

namespace reelhold {
namespace {

TEST(ValidateDownloadUrl, AcceptsAbsoluteWebAddresses) {
    const char* accepted[] = {
        "http://example.com",
        "https://example.com/watch?v=abc#t=1",
        "HTTPS://Example.COM/Path",
        "http://127.0.0.1:8080/media/plain.mp4",
        "http://[::1]:9000/a.m3u8",
        "http://[2001:db8::1.2.3.4]/",
        "https://user:pw@host.example/",
        "  https://example.com/ \n",
        "ht\ttp://example.com",
        "http:example.com",         // slashes are optional for web schemes
        "http:\\\\example.com\\a",  // and may lean either way
        "http://example.com:/",     // an empty port is no port
        "http://0x7f.1/",           // numeric hosts in the forms browsers accept
        "http://b\xC3\xBC"
        "cher.example/",
        "http://example.com/a b/%zz",  // the path is never a reason to refuse
    };
    for (const char* url : accepted) {
        EXPECT_NO_THROW(validate_download_url(url)) << url;
    }
}

TEST(ValidateDownloadUrl, RefusesEverythingElseWithTheInvalidUrlText) {
    // A NUL byte would cut the address short on its way to yt-dlp, wherever it stands.
    const std::string nul(1, '\0');
    const std::string refused[] = {
        "http://example.com/a" + nul + "b",
        "http://example.com" + nul + ".evil.example/",
        nul + "http://example.com/",
        "http://example.com/" + nul,
        "",
        "example.com/video",
        "/home/user/video.mp4",
        "ftp://example.com/a.mp4",
        "file:///etc/passwd",
        "javascript:alert(1)",
        "data:text/plain,hi",
        "httpx://example.com",
        "http://",
        "https://?q=1",
        "http://user@/",
        "http://exa mple.com/",
        "http://exa%20mple.com/",
        "http://a<b/",
        "http://example.com:65536/",
        "http://example.com:80a/",
        "http://1.2.3.256/",
        "http://1.2.3.4.5/",
        "http://09/",
        "http://[::1/",
        "http://[1:2:3:4:5:6:7:8:9]/",
        "http://%zz%c3/",
        "-http://example.com",
    };
    for (const std::string& url : refused) {
        try {
            validate_download_url(url);
            ADD_FAILURE() << "accepted: " << url;
        } catch (const AppError& error) {
            EXPECT_EQ(error.kind(), ErrorKind::InvalidUrl) << url;
            EXPECT_EQ(error.message(), "Invalid URL. Only http and https URLs are supported.");
        }
    }
}

}  // namespace
}  // namespace reelhold
