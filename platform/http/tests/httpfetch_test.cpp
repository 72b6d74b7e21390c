#include "httpfetch.h"

#include <atomic>

#include <gtest/gtest.h>

#include <QTimer>

#include "httptestserver.h"

namespace {

using platform::FetchStatus;
using platform::testing::HttpTestServer;

QByteArray Body(qsizetype size) {
    QByteArray body(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        body[i] = static_cast<char>(i * 7 + i / 251);
    return body;
}

struct Case {
    const char* name;
    void (*setUp)(HttpTestServer&);
    FetchStatus status;
    qsizetype bodySize;          // bytes kept on success
    qint64 contentLength;        // as announced
    const char* errorContains;   // on failure
};

const Case kCases[] = {
    {"whole body", [](HttpTestServer& s) { s.Serve(QStringLiteral("/f"), Body(5000)); }, FetchStatus::Ok, 5000, 5000,
     ""},
    {"empty body", [](HttpTestServer& s) { s.Serve(QStringLiteral("/f"), {}); }, FetchStatus::Ok, 0, 0, ""},
    {"short body", [](HttpTestServer& s) { s.ServeShort(QStringLiteral("/f"), Body(3000), 5000); },
     FetchStatus::Failed, 0, 5000, "数据不完整"},
    {"no length reads to the end", [](HttpTestServer& s) { s.ServeUntilClose(QStringLiteral("/f"), Body(7000)); },
     FetchStatus::Ok, 7000, -1, ""},
    {"redirect",
     [](HttpTestServer& s) {
         s.Serve(QStringLiteral("/real"), Body(1500));
         s.Redirect(QStringLiteral("/f"), s.Address() + QStringLiteral("/real"));
     },
     FetchStatus::Ok, 1500, 1500, ""},
    {"relative redirect",
     [](HttpTestServer& s) {
         s.ServeUntilClose(QStringLiteral("/dir/real"), Body(2500));
         s.Redirect(QStringLiteral("/f"), QStringLiteral("/dir/real"));
     },
     FetchStatus::Ok, 2500, -1, ""},
    {"redirect to a missing file",
     [](HttpTestServer& s) { s.Redirect(QStringLiteral("/f"), QStringLiteral("/gone")); }, FetchStatus::Failed, 0,
     -1, "404"},
    {"chunked body",
     [](HttpTestServer& s) {
         const QByteArray body = Body(3000);
         QByteArray response = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
         for (qsizetype at = 0; at < body.size(); at += 1000)
             response += QByteArray::number(1000, 16) + "\r\n" + body.mid(at, 1000) + "\r\n";
         s.SetRoute(QStringLiteral("/f"), {response + "0\r\n\r\n"});
     },
     FetchStatus::Ok, 3000, -1, ""},
    {"kept-alive connection",
     [](HttpTestServer& s) {
         s.SetRoute(QStringLiteral("/f"), {"HTTP/1.1 200 OK\r\nContent-Length: 2000\r\nConnection: keep-alive\r\n\r\n" +
                                           Body(2000), true});
     },
     FetchStatus::Ok, 2000, 2000, ""},
    {"missing file", [](HttpTestServer&) {}, FetchStatus::Failed, 0, -1, "404"},
    {"silent server", [](HttpTestServer& s) { s.Silent(QStringLiteral("/f")); }, FetchStatus::Failed, 0, -1,
     "没有回应"},
    {"stalled body", [](HttpTestServer& s) { s.ServeStalled(QStringLiteral("/f"), Body(100), 5000); },
     FetchStatus::Failed, 0, 5000, "没有回应"},
};

class FetchCases : public ::testing::TestWithParam<Case> {};

TEST_P(FetchCases, EndsAsTheServerAnswered) {
    const Case& c = GetParam();
    HttpTestServer server;
    c.setUp(server);
    QByteArray body;
    platform::FetchOptions options;
    options.transferTimeoutMs = 400;
    const platform::FetchResult result = platform::FetchBytes(server.Url(QStringLiteral("/f")), body, 1 << 20, options);
    EXPECT_EQ(result.status, c.status) << result.error.toStdString();
    if (c.status == FetchStatus::Ok) {
        EXPECT_EQ(body, Body(c.bodySize));
        EXPECT_TRUE(result.error.isEmpty());
    } else {
        EXPECT_TRUE(body.isEmpty());
        EXPECT_TRUE(result.error.contains(QString::fromUtf8(c.errorContains))) << result.error.toStdString();
    }
    if (c.contentLength >= 0 || c.status == FetchStatus::Ok) {
        EXPECT_EQ(result.head.contentLength, c.contentLength);
    }
}

INSTANTIATE_TEST_SUITE_P(Server, FetchCases, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    }
    return name;
});

TEST(Fetch, HandsBlocksOfAtMostTheBlockSizeAfterTheHead) {
    HttpTestServer server;
    server.Serve(QStringLiteral("/f"), Body(5000), "Last-Modified: Tue, 02 Jan 2024 10:00:00 GMT\r\n");
    QByteArray kept;
    QByteArray lastModified;
    qsizetype largest = 0;
    bool headFirst = true;
    const auto result = platform::Fetch(
        server.Url(QStringLiteral("/f")), [&](const platform::FetchHead& head) { lastModified = head.lastModified; },
        [&](const QByteArray& block) {
            headFirst = headFirst && !lastModified.isEmpty();
            largest = std::max(largest, block.size());
            kept += block;
            return true;
        });
    ASSERT_TRUE(result.Ok()) << result.error.toStdString();
    EXPECT_TRUE(headFirst);
    EXPECT_EQ(lastModified, "Tue, 02 Jan 2024 10:00:00 GMT");
    EXPECT_LE(largest, 1024);
    EXPECT_EQ(kept, Body(5000));
}

TEST(Fetch, StopRequestEndsAWaitingTransfer) {
    HttpTestServer server;
    server.ServeStalled(QStringLiteral("/f"), Body(2048), 100000);
    std::atomic<bool> stop{false};
    qint64 kept = 0;
    platform::FetchOptions options;
    options.stop = &stop;
    const auto result = platform::Fetch(server.Url(QStringLiteral("/f")), {}, [&](const QByteArray& block) {
        kept += block.size();
        if (kept >= 2048)
            QTimer::singleShot(0, [&] { stop = true; });
        return true;
    }, options);
    EXPECT_EQ(result.status, FetchStatus::Stopped);
    EXPECT_EQ(kept, 2048);
}

TEST(Fetch, RefusedBlockFailsTheFetch) {
    HttpTestServer server;
    server.Serve(QStringLiteral("/f"), Body(4000));
    QByteArray body;
    EXPECT_EQ(platform::FetchBytes(server.Url(QStringLiteral("/f")), body, 3000).status, FetchStatus::Failed);
    EXPECT_TRUE(body.isEmpty());
}

TEST(Fetch, HttpsIsFetchedAndNeverLeftForHttp) {
    HttpTestServer::TrustCertificate();
    HttpTestServer secure(HttpTestServer::Tls::On);
    HttpTestServer plain;
    secure.Serve(QStringLiteral("/f"), Body(3000));
    secure.Redirect(QStringLiteral("/down"), plain.Address() + QStringLiteral("/f"));
    plain.Serve(QStringLiteral("/f"), Body(10));

    QByteArray body;
    const auto result = platform::FetchBytes(secure.Url(QStringLiteral("/f")), body, 1 << 20);
    ASSERT_TRUE(result.Ok()) << result.error.toStdString();
    EXPECT_EQ(body, Body(3000));

    EXPECT_EQ(platform::FetchBytes(secure.Url(QStringLiteral("/down")), body, 1 << 20).status, FetchStatus::Failed);
    EXPECT_TRUE(plain.Requests().isEmpty());
}

TEST(Fetch, OnlyHttpAddressesAreFetched) {
    for (const char* address : {"file:///etc/hostname", "ftp://127.0.0.1/x", "", "http://"}) {
        QByteArray body;
        const auto result = platform::FetchBytes(QUrl(QString::fromUtf8(address)), body, 1024);
        EXPECT_EQ(result.status, FetchStatus::Failed) << address;
        EXPECT_TRUE(body.isEmpty()) << address;
    }
}

}  // namespace
