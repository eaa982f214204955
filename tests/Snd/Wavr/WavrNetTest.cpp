// The socket layer and network streams against a loopback HTTP/ICY server of the test's own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Host/Socket/HostSocket.h"
#include "Host/Thread/HostThread.h"
#include "Snd/Wavr/WavrNet.h"
#include "Snd/Wavr/WavrNetFile.h"

using namespace WAVR;

namespace {

// Accepts connections one after another; for each, reads the request head and answers with
// what the script gives for that connection's number (null: close at once without a word,
// "stall": keep the connection open and silent until the server ends), then runs the feed
// (when given) on the open connection until it returns.
class LoopbackServer {
public:
    typedef std::function<std::string(int index, const std::string& request)> Script;
    typedef std::function<void(int socket)> Feed;
    explicit LoopbackServer(Script script, Feed feed = nullptr) : mScript(std::move(script)), mFeed(std::move(feed)) {
        mListen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(mListen, (sockaddr*)&a, sizeof a);
        socklen_t n = sizeof a;
        getsockname(mListen, (sockaddr*)&a, &n);
        port = ntohs(a.sin_port);
        listen(mListen, 8);
        mThread = std::thread([this] { run(); });
    }
    ~LoopbackServer() {
        mStop = true;
        mThread.join();
        close(mListen);
    }
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> g(mLock);
        return mRequests;
    }
    int connections() const { return mCount; }
    unsigned short port = 0;

private:
    void run() {
        while (!mStop) {
            pollfd p{mListen, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            int c = accept(mListen, nullptr, nullptr);
            if (c < 0) continue;
            std::string head;
            char ch;
            while (head.find("\r\n\r\n") == std::string::npos) {
                pollfd q{c, POLLIN, 0};
                if (poll(&q, 1, 2000) <= 0 || recv(c, &ch, 1, 0) != 1) break;
                head += ch;
            }
            {
                std::lock_guard<std::mutex> g(mLock);
                mRequests.push_back(head);
            }
            std::string reply = mScript(mCount++, head);
            if (reply == "stall") {
                while (!mStop) usleep(5000);
            } else {
                size_t off = 0;
                while (off < reply.size()) {
                    ssize_t n = send(c, reply.data() + off, reply.size() - off, MSG_NOSIGNAL);
                    if (n <= 0) break;
                    off += (size_t)n;
                }
                if (mFeed) mFeed(c);
            }
            close(c);
        }
    }
    Script mScript;
    Feed mFeed;
    int mListen = -1;
    std::thread mThread;
    std::atomic<bool> mStop{false};
    std::atomic<int> mCount{0};
    std::mutex mLock;
    std::vector<std::string> mRequests;
};

std::string Url(const LoopbackServer& s, const std::string& path, const std::string& credentials = "") {
    return "http://" + credentials + "127.0.0.1:" + std::to_string(s.port) + path;
}

const Tag* FindTag(NetFile& f, const char* name, Tag* out) {
    return f.tags().get(name, 0, out) == OK ? out : nullptr;
}

std::string ReadAll(NetFile& f, int* lastResult) {
    std::string out;
    char buffer[100];
    for (int i = 0; i < 1000; i++) {
        unsigned got = 0;
        int r = f.reallyRead(buffer, sizeof buffer, &got);
        out.append(buffer, got);
        if (r != OK) {
            *lastResult = r;
            break;
        }
    }
    return out;
}

std::atomic<int> g_resolves{0};
std::atomic<bool> g_release{false};
bool CountingResolver(const char* name, uint32_t* address) {
    g_resolves++;
    if (!strcmp(name, "stream.test")) {
        *address = htonl(INADDR_LOOPBACK);
        return true;
    }
    while (!g_release) usleep(1000);
    return false;
}

}  // namespace

TEST(WavrNet, ConnectByAddressOrNameAndTimeOut) {
    LoopbackServer server([](int, const std::string&) { return std::string("x"); });
    HostLookupSetResolver(CountingResolver);
    g_resolves = 0;
    ASSERT_EQ(NetInit(), 0);
    intptr_t s = -1;
    ASSERT_EQ(NetConnect("127.0.0.1", server.port, &s), 0);
    EXPECT_EQ(g_resolves, 0) << "a dotted address takes no look-up";
    NetClose(s);
    ASSERT_EQ(NetConnect("stream.test", server.port, &s), 0);
    EXPECT_EQ(g_resolves, 1);
    NetClose(s);
    // A name that does not resolve within 5000 ms on the library's clock.
    g_release = false;
    std::thread clock([] {
        usleep(50000);
        HostClockAdvanceMs(6000);
    });
    EXPECT_EQ(NetConnect("never.test", server.port, &s), ERR_NET_LOOKUP);
    clock.join();
    g_release = true;
    NetClose(s);
    // Nothing listens on a closed port.
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(probe, (sockaddr*)&a, sizeof a);
    socklen_t n = sizeof a;
    getsockname(probe, (sockaddr*)&a, &n);
    close(probe);
    EXPECT_EQ(NetConnect("127.0.0.1", ntohs(a.sin_port), &s), ERR_NET_CONNECT);
    HostLookupSetResolver(nullptr);
}

TEST(WavrNet, ReceiveAndReadLine) {
    struct Case {
        std::string sent;
        unsigned size;
        int result;
        std::string line;
        std::string rest;
    };
    const Case cases[] = {
        // A line that does not fit fails; reading stops at the byte that does not fit.
        {"abcde\r\nz", 4, ERR_HTTP, "abc", "e\r\nz"},
        {"abc\r\nz", 4, 0, "abc", "z"},
        {"ab\r\ncd", 64, 0, "ab", "cd"},
        {"\r\nq", 8, 0, "", "q"},
    };
    for (const Case& c : cases) {
        LoopbackServer server([&](int, const std::string&) { return c.sent; });
        intptr_t s = -1;
        ASSERT_EQ(NetConnect("127.0.0.1", server.port, &s), 0);
        ASSERT_EQ(NetSend(s, "GET\r\n\r\n", 7, nullptr), 0);
        char line[64];
        ASSERT_EQ(NetReadLine(s, line, c.size), c.result) << c.sent;
        EXPECT_EQ(std::string(line), c.line);
        char rest[8] = {};
        unsigned got = 0;
        EXPECT_EQ(NetReceive(s, rest, (unsigned)c.rest.size(), &got), 0);
        EXPECT_EQ(std::string(rest), c.rest) << "the rest stays unread";
        // The peer closes: the next receive answers 22.
        EXPECT_EQ(NetReceive(s, rest, 1, &got), ERR_FILE_EOF);
        NetClose(s);
    }
    EXPECT_EQ(NetReceive(-1, nullptr, 1, nullptr), ERR_NET_SOCKET_ERROR);
}

TEST(WavrNetFile, RequestLinesAndCredentials) {
    LoopbackServer server([](int, const std::string&) { return std::string("HTTP/1.1 200 OK\r\n\r\n"); });
    NetFile f;
    unsigned size = 0;
    std::string url = Url(server, "/stream ", "user:pass@");
    ASSERT_EQ(f.reallyOpen(url.c_str(), &size), 0);
    EXPECT_EQ(size, 0xFFFFFFFFu) << "no length without Content-Length";
    f.reallyClose();
    std::string expect = "GET /stream HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: WAVR/22.2\r\nIcy-MetaData:1\r\n"
                         "Authorization: Basic dXNlcjpwYXNz\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0], expect);
    // The backslash form of the scheme in upper case, nothing after the host: path "/".
    NetFile g;
    std::string plain = "HTTP:\\\\127.0.0.1:" + std::to_string(server.port);
    ASSERT_EQ(g.reallyOpen(plain.c_str(), &size), 0);
    g.reallyClose();
    EXPECT_EQ(server.requests()[1].substr(0, 16), "GET / HTTP/1.1\r\n");
}

TEST(WavrNetFile, UrlParsing) {
    struct Case {
        const char* url;
        int result;
        const char* host;
        int port;
        const char* path;
    };
    const Case cases[] = {
        {"http://a.b:8000/x y ", 0, "a.b", 8000, "/x y"},
        {"https://host", 0, "host", 80, "/"},
        {"mms://host/s", 0, "host", 80, "/s"},
        {"ftp://host/s", ERR_INVALID_PARAM, "", 0, ""},
        {"http://host:99999/", ERR_INVALID_PARAM, "", 0, ""},
    };
    for (const Case& c : cases) {
        NetUrl u;
        EXPECT_EQ(WavrNetParseUrl(c.url, &u), c.result) << c.url;
        if (c.result) continue;
        EXPECT_STREQ(u.host, c.host);
        EXPECT_EQ(u.port, c.port);
        EXPECT_STREQ(u.path, c.path);
    }
    std::string longHost = "http://" + std::string(300, 'h') + "/";
    NetUrl u;
    EXPECT_EQ(WavrNetParseUrl(longHost.c_str(), &u), ERR_INVALID_PARAM);
    NetFile f;
    EXPECT_EQ(f.reallyOpen("mms://host/s", nullptr), ERR_UNSUPPORTED);
}

TEST(WavrNetFile, StatusCodes) {
    struct Case {
        const char* status;
        int result;
    };
    const Case cases[] = {
        {"HTTP/1.1 404 Not Found", ERR_FILE_NOT_FOUND}, {"HTTP/1.0 407 Proxy", ERR_HTTP_PROXY_AUTH},
        {"HTTP/1.1 401 No", ERR_HTTP_ACCESS},           {"HTTP/1.1 403 No", ERR_HTTP_ACCESS},
        {"HTTP/1.1 408 Late", ERR_HTTP_TIMEOUT},         {"HTTP/1.1 503 Busy", ERR_HTTP_SERVER_ERROR},
        {"HTTP/1.1 418 Teapot", ERR_HTTP},               {"SPDY/3 200 OK", ERR_INVALID_PARAM},
        {"HTTP/1.1", ERR_INVALID_PARAM},                 {"HTTP/1.1 302 Moved", ERR_HTTP},
    };
    for (const Case& c : cases) {
        LoopbackServer server([&](int, const std::string&) { return std::string(c.status) + "\r\n\r\n"; });
        NetFile f;
        EXPECT_EQ(f.reallyOpen(Url(server, "/").c_str(), nullptr), c.result) << c.status;
    }
}

TEST(WavrNetFile, RedirectsAreFollowedSixteenTimes) {
    // Relative locations stay on the server (its port included); the seventeenth fails.
    LoopbackServer endless([](int i, const std::string&) {
        return "HTTP/1.1 302 Found\r\nServer: x\r\nLocation: /hop" + std::to_string(i) + "\r\n\r\n";
    });
    NetFile f;
    EXPECT_EQ(f.reallyOpen(Url(endless, "/").c_str(), nullptr), ERR_HTTP);
    EXPECT_EQ(endless.connections(), 17);
    EXPECT_EQ(endless.requests()[16].substr(0, 10), "GET /hop15");
    LoopbackServer twice([](int i, const std::string&) {
        return i < 2 ? "HTTP/1.1 301 Moved\r\nLocation: /next.mp3\r\n\r\n"
                     : std::string("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
    });
    NetFile g;
    unsigned size = 0;
    ASSERT_EQ(g.reallyOpen(Url(twice, "/a").c_str(), &size), 0);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(g.serverKind(), 1);
    int last = 0;
    EXPECT_EQ(ReadAll(g, &last), "hello");
    EXPECT_EQ(last, ERR_FILE_EOF);
}

TEST(WavrNetFile, IcyMetadataBecomesTags) {
    struct Case {
        std::string title;
        const char* artist;
        const char* song;  // null: no TITLE tag
    };
    const Case cases[] = {{"A - B", "A", "B"}, {"Solo", "Solo", nullptr}};
    for (const Case& c : cases) {
        std::string meta = "StreamTitle='" + c.title + "';StreamUrl='http://x';";
        meta.resize(48, '\0');
        std::string body = "HTTP/1.0 200 OK\r\nicy-metaint: 8\r\nicy-name: Radio One\r\nicy-br:128\r\n\r\n" +
                           std::string("12345678") + std::string(1, '\x03') + meta + "abcdefgh" +
                           std::string(1, '\0') + "ijkl";
        LoopbackServer server([&](int, const std::string&) { return body; });
        NetFile f;
        ASSERT_EQ(f.reallyOpen(Url(server, "/radio").c_str(), nullptr), 0);
        EXPECT_EQ(f.serverKind(), 2);
        EXPECT_EQ(f.contentHint(), 4);
        int last = 0;
        EXPECT_EQ(ReadAll(f, &last), "12345678abcdefghijkl") << "the metadata blocks are taken out";
        Tag t;
        ASSERT_TRUE(FindTag(f, "ARTIST", &t));
        EXPECT_STREQ((const char*)t.data, c.artist);
        EXPECT_EQ(t.type, TAGTYPE_SHOUTCAST);
        if (c.song) {
            ASSERT_TRUE(FindTag(f, "TITLE", &t));
            EXPECT_STREQ((const char*)t.data, c.song);
        } else {
            EXPECT_FALSE(FindTag(f, "TITLE", &t));
        }
        ASSERT_TRUE(FindTag(f, "StreamUrl", &t));
        EXPECT_STREQ((const char*)t.data, "http://x");
        ASSERT_TRUE(FindTag(f, "icy-name", &t));
        EXPECT_STREQ((const char*)t.data, "Radio One");
        ASSERT_TRUE(FindTag(f, "icy-br", &t));
        EXPECT_STREQ((const char*)t.data, "128");
    }
}

TEST(WavrNetFile, ChunkedBodiesAndForwardSeeks) {
    LoopbackServer server([](int, const std::string&) {
        return std::string(
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nice-name: Ice\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n");
    });
    NetFile f;
    ASSERT_EQ(f.reallyOpen(Url(server, "/song.ogg").c_str(), nullptr), 0);
    EXPECT_EQ(f.serverKind(), 1);
    EXPECT_EQ(f.contentHint(), 3);
    int last = 0;
    EXPECT_EQ(ReadAll(f, &last), "hello world") << "every chunk, not only the first";
    EXPECT_EQ(last, ERR_FILE_EOF);
    LoopbackServer plain([](int, const std::string&) {
        return std::string("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789");
    });
    NetFile g;
    ASSERT_EQ(g.reallyOpen(Url(plain, "/").c_str(), nullptr), 0);
    EXPECT_EQ(g.reallySeek(4), 0);
    EXPECT_EQ(g.reallySeek(4), 0);
    EXPECT_EQ(g.reallySeek(2), ERR_FILE_CANT_SEEK);
    EXPECT_EQ(ReadAll(g, &last), "456789");
}

// A line without end (the status line or a header) fails the open at the line buffer's size
// while the server still sends: the client closes the connection before the server gives up.
TEST(WavrNetFile, ALineWithoutEndFailsTheOpen) {
    for (const char* head : {"HTTP/1.1 200 ", "HTTP/1.1 200 OK\r\nX-Long: "}) {
        std::atomic<bool> cut{false};
        LoopbackServer server([&](int, const std::string&) { return std::string(head); },
                              [&](int socket) {
                                  std::string block(4096, 'y');
                                  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                                  while (std::chrono::steady_clock::now() < until) {
                                      if (send(socket, block.data(), block.size(), MSG_NOSIGNAL) < 0) {
                                          cut = true;
                                          return;
                                      }
                                  }
                              });
        NetFile f;
        EXPECT_EQ(f.reallyOpen(Url(server, "/").c_str(), nullptr), ERR_HTTP) << head;
        f.reallyClose();
        // The server notices the close at its next sends.
        for (int i = 0; i < 500 && !cut; i++) usleep(10000);
        EXPECT_TRUE(cut.load()) << head;
    }
}

// Headers that trickle in, each byte well within the receive time-out, fail the open once
// the library's clock passes their deadline.
TEST(WavrNetFile, HeadersHaveADeadline) {
    std::atomic<bool> cut{false};
    LoopbackServer server([](int, const std::string&) { return std::string("HTTP/1.1 200 OK\r\n"); },
                          [&](int socket) {
                              const std::string line = "X-Slow: 1\r\n";
                              auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                              for (size_t i = 0; std::chrono::steady_clock::now() < until; i++) {
                                  if (send(socket, &line[i % line.size()], 1, MSG_NOSIGNAL) < 0) {
                                      cut = true;
                                      return;
                                  }
                                  usleep(10000);
                              }
                          });
    std::atomic<bool> done{false};
    std::thread clock([&] {
        while (!done) {
            usleep(20000);
            if (server.connections() > 0) HostClockAdvanceMs(200);
        }
    });
    NetFile f;
    EXPECT_EQ(f.reallyOpen(Url(server, "/").c_str(), nullptr), ERR_HTTP_TIMEOUT);
    f.reallyClose();
    done = true;
    clock.join();
    for (int i = 0; i < 500 && !cut; i++) usleep(10000);
    EXPECT_TRUE(cut.load()) << "the open returned only when the server stopped";
}

TEST(WavrNetFile, HostileServersFailWithoutHanging) {
    // A server that never answers: the receive gives up after the time-out on the library's
    // clock, and the empty status line is refused.
    {
        LoopbackServer server([](int, const std::string&) { return std::string("stall"); });
        std::atomic<bool> done{false};
        std::thread clock([&] {
            while (!done) {
                usleep(20000);
                if (server.connections() > 0) HostClockAdvanceMs(1000);
            }
        });
        NetFile f;
        EXPECT_EQ(f.reallyOpen(Url(server, "/").c_str(), nullptr), ERR_INVALID_PARAM);
        done = true;
        clock.join();
    }
    // Endless header lines end the headers at the bound; a closed connection ends the body.
    {
        std::string flood = "HTTP/1.1 200 OK\r\n";
        for (int i = 0; i < 5000; i++) flood += "X-Filler: " + std::to_string(i) + "\r\n";
        LoopbackServer server([&](int, const std::string&) { return flood; });
        NetFile f;
        ASSERT_EQ(f.reallyOpen(Url(server, "/").c_str(), nullptr), 0);
        int last = 0;
        ReadAll(f, &last);
        EXPECT_EQ(last, ERR_FILE_EOF);
    }
    // A chunk size that is no number.
    {
        LoopbackServer server([](int, const std::string&) {
            return std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n");
        });
        NetFile f;
        ASSERT_EQ(f.reallyOpen(Url(server, "/").c_str(), nullptr), 0);
        char b[8];
        unsigned got = 0;
        EXPECT_EQ(f.reallyRead(b, sizeof b, &got), ERR_FILE_EOF);
    }
}
