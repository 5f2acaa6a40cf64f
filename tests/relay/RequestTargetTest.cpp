// The target as the server reads it once: origin form, slashes made one, the key taken off.
#include <gtest/gtest.h>

#include "relay/server/RelayMessages.h"
#include "relay/server/RequestTarget.h"

namespace {

TEST(RequestTarget, IsReadOnceIntoPathQueryAndKey) {
    struct Case {
        const char* sent;
        const char* target;
        const char* authority;
        const char* key;
        const char* path;
    };
    for (const Case& c : {
             Case{"/dl/yy1.php?t=1", "/dl/yy1.php?t=1", "", "", "/dl/yy1.php"},
             Case{"//a///b?x=//y", "/a/b?x=//y", "", "", "/a/b"},
             Case{"/k/KEY/dl/yy1.php?t=1", "/dl/yy1.php?t=1", "", "KEY", "/dl/yy1.php"},
             Case{"//k//KEY///live/1.m3u8", "/live/1.m3u8", "", "KEY", "/live/1.m3u8"},
             Case{"/k/KEY", "/", "", "KEY", "/"},
             Case{"HTTP://Relay:8866//k/KEY/x", "/x", "Relay:8866", "KEY", "/x"},
             Case{"http://relay", "/", "relay", "", "/"},
             Case{"", "/", "", "", "/"},
             Case{"?q=1", "/?q=1", "", "", "/"},
             Case{"a//b", "/a/b", "", "", "/a/b"},
         }) {
        SCOPED_TRACE(c.sent);
        std::string authority;
        RelayRequest request;
        takeTarget(request, normalisedTarget(c.sent, authority));
        EXPECT_EQ(request.target, c.target);
        EXPECT_EQ(authority, c.authority);
        EXPECT_EQ(request.pathKey, c.key);
        EXPECT_EQ(request.keyInPath, std::string(c.key) != "");
        EXPECT_EQ(request.path(), c.path);
    }
}

}  // namespace
