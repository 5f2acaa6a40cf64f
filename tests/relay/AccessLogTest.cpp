// The access log on a pipe nobody reads: serving never waits on it and it holds bounded memory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "relay/server/AccessLog.h"

namespace {

TEST(AccessLog, APipeNobodyReadsNeitherBlocksNorGrowsTheLog) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    constexpr int kLines = 50000;
    {
        AccessLog log(ends[1], 1000);
        const std::string target = "/dl/yy1.php?t=" + std::string(400, '1');
        // The pipe takes about 64 KiB: a writer that waited for it would hang here for good.
        for (int i = 0; i < kLines; ++i) log.write("127.0.0.1", "GET", target, 302, 5, false);
        // Of 50,000 lines of about 470 bytes the pipe holds some; at most 1,000 wait, and as
        // many more in the batch that the writer holds.
        EXPECT_GT(log.dropped(), kLines - 2 * 1000 - 65536 / 400);
    }  // and ending it does not wait for the reader either
    char first[64] = {};
    ASSERT_GT(::read(ends[0], first, sizeof first - 1), 0);
    EXPECT_NE(std::string(first).find(" 127.0.0.1 GET /dl/yy1.php?t=1"), std::string::npos);
    ::close(ends[0]);
    ::close(ends[1]);
}

TEST(AccessLog, LinesKeepTheirOrderAndStayOnOneLine) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    {
        AccessLog log(ends[1]);
        log.write("10.0.0.1", "GET", "/a\r\nforged 200", 200, -1, false);
        log.write("10.0.0.2", "HEAD", "/b", 404, -1, true);
        log.write("10.0.0.3", "GET", "/c", 302, 12, false);
    }
    ::close(ends[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
    ::close(ends[0]);
    const auto a = text.find(" 10.0.0.1 GET /a  forged 200 200 -\n");
    const auto b = text.find(" 10.0.0.2 HEAD /b 404 cached\n");
    const auto c = text.find(" 10.0.0.3 GET /c 302 12ms\n");
    ASSERT_NE(a, std::string::npos) << text;
    ASSERT_NE(b, std::string::npos) << text;
    ASSERT_NE(c, std::string::npos) << text;
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
}

}  // namespace
