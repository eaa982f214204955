// The report mail against a loopback SMTP server: the exact dialogue, dot-stuffing of the
// body, the sender and subject rules, and the outcomes of failing servers.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Base/Rtl/EdDialog.h"
#include "Base/Rtl/EdError.h"
#include "EdMailPeer.h"

namespace {

struct MailConfigGuard {
    MailConfigGuard(const char* host, const char* recipients) { EdMailSetConfig(host, recipients); }
    ~MailConfigGuard() {
        EdMailSetConfig(nullptr, nullptr);
        EdSetReportSender(u"");
    }
};

// A report buffer holding text, with room for the mail's parameters at its end.
std::vector<char> ReportBuffer(const std::string& text, size_t bytes = 16384) {
    std::vector<char> buf(bytes, 0);
    memcpy(buf.data(), text.c_str(), text.size() + 1);
    return buf;
}

std::string Message(const std::string& sender, const std::string& recipients, const std::string& subject,
                    const std::string& body, const std::string& notesPart) {
    return "From: " + sender + " <" + sender + ">\r\nTo: " + recipients + "\r\nSubject: " + subject +
           "\r\nContent-Type: text/plain; charset=\"utf-8\"\r\n\r\n" + body + "\r\n*--> Email from <--*\r\n" +
           sender + "\r\n\r\n" + notesPart + "\r\n.\r\n";
}

// Sends on a thread of its own and waits for its exit code.
u32 SendAsync(EdMailPeer& peer, const char* kind, const char* file, int line, const char* notes,
              std::vector<char>& buf, u32 include) {
    std::string host = peer.HostText();
    EdMailThreadHandle* h =
        EdMailStart("Dm", host.c_str(), kind, file, line, notes, (u32)buf.size(), buf.data(), 0, include);
    EXPECT_NE(h, nullptr);
    u32 code = EdMailWaitThread(h, 10000);
    EdMailStopThread(&h);
    EXPECT_EQ(h, nullptr);
    return code;
}

TEST(EdMail, SendsTheExactDialogueToEveryRecipient) {
    EdMailPeer peer(EdMailPeer::kAccept);
    MailConfigGuard config(nullptr, "first@reports.test; second@reports.test");
    EdSetReportSender(u"player@home.test");
    std::string report = "*--> Crash <--*\r\nAssertion: x\r\nArray(425)\r\n";
    auto buf = ReportBuffer(report);

    EXPECT_EQ(SendAsync(peer, "Assertion", "src\\Base\\Array", 425, "it broke", buf, 1), 0u);
    ASSERT_TRUE(peer.WaitDone());

    std::string sender = "player@home.test";
    std::string expected = std::string("\x08") + "helo " ED_MAIL_HELO_DOMAIN "\r\n" + "mail from:<" + sender +
                           ">\r\n" + "rcpt to:<first@reports.test>\r\n" + "rcpt to:<second@reports.test>\r\n" +
                           "data\r\n" +
                           Message(sender, "first@reports.test; second@reports.test",
                                   "Error:Assertion Dm (Array:425) (notes)", report, "User notes:\r\nit broke\r\n") +
                           "quit\r\n";
    EXPECT_EQ(peer.Received(), expected);
}

TEST(EdMail, SenderAndSubjectFollowTheChoices) {
    struct Case {
        u32 include;
        const char16_t* account;  // the address the interface set
        const char* notes;
        const char* sender;
        const char* subjectEnd;
        const char* notesPart;
    } cases[] = {
        {1, u"player@home.test", "", "player@home.test", "", ""},
        {0, u"player@home.test", "n", ED_MAIL_PLACEHOLDER_SENDER, " (notes)", "User notes:\r\nn\r\n"},
        {1, u"", "", ED_MAIL_PLACEHOLDER_SENDER, "", ""},  // no account address yet
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sender + std::string(" include=") + std::to_string(c.include));
        EdMailPeer peer(EdMailPeer::kAccept);
        MailConfigGuard config(nullptr, "box@reports.test");
        EdSetReportSender(c.account);
        auto buf = ReportBuffer("report");
        EXPECT_EQ(SendAsync(peer, "Exception", "EdError", 1084, c.notes, buf, c.include), 0u);
        ASSERT_TRUE(peer.WaitDone());
        std::string got = peer.Received();
        EXPECT_NE(got.find(std::string("mail from:<") + c.sender + ">\r\n"), std::string::npos) << got;
        EXPECT_NE(got.find(Message(c.sender, "box@reports.test",
                                   std::string("Error:Exception Dm (EdError:1084)") + c.subjectEnd, "report",
                                   c.notesPart)),
                  std::string::npos)
            << got;
    }
}

TEST(EdMail, LinesStartingWithADotAreDoubled) {
    EdMailPeer peer(EdMailPeer::kAccept);
    MailConfigGuard config(nullptr, "box@reports.test");
    // A line holding only a dot would end the mail; a leading dot would be lost.
    std::string report = ".first\r\nmiddle\r\n.\r\n..two\r\nlast.\r\n.";
    auto buf = ReportBuffer(report);
    EXPECT_EQ(SendAsync(peer, "Assertion", "Log", 7, ".note\r\n.", buf, 0), 0u);
    ASSERT_TRUE(peer.WaitDone());

    std::string got = peer.Received();
    std::string stuffedReport = "..first\r\nmiddle\r\n..\r\n...two\r\nlast.\r\n..";
    std::string expected = Message(ED_MAIL_PLACEHOLDER_SENDER, "box@reports.test",
                                   "Error:Assertion Dm (Log:7) (notes)", stuffedReport,
                                   "User notes:\r\n..note\r\n..\r\n");
    EXPECT_NE(got.find("data\r\n" + expected + "quit\r\n"), std::string::npos) << got;
    // The message ends exactly once, at its end.
    EXPECT_EQ(got.find("\r\n.\r\n"), got.size() - std::string("\r\n.\r\nquit\r\n").size());
}

TEST(EdMail, OutcomesOfServersThatFailOrHangUp) {
    struct Case {
        const char* name;
        EdMailPeer::Mode mode;
        size_t reportBytes;
        u32 exitCode;
    } cases[] = {
        {"recipient rejected", EdMailPeer::kRejectRecipient, 6, 1},
        // The message was handed over: a lost answer afterwards still counts as sent.
        {"closed after the message", EdMailPeer::kCloseAfterMessage, 6, 0},
        {"reply line longer than the buffer", EdMailPeer::kLongLine, 6, 1},
        // Sending into a connection the server has dropped fails the mail; it must not
        // end the process through a broken-pipe signal.
        {"hung up while the message is sent", EdMailPeer::kHangUpAtData, 400000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EdMailPeer peer(c.mode);
        MailConfigGuard config(nullptr, "box@reports.test");
        auto buf = ReportBuffer(std::string(c.reportBytes, 'r'), 524288);
        std::string host = peer.HostText();
        EdMailThreadHandle* h =
            EdMailStart("Dm", host.c_str(), "Assertion", "F", 1, "", (u32)buf.size(), buf.data(), 0, 0);
        ASSERT_NE(h, nullptr);
        // The long-line peer keeps the connection open: the client gives up by itself.
        EXPECT_EQ(EdMailWaitThread(h, 10000), c.exitCode);
        EdMailStopThread(&h);
    }
}

TEST(EdMail, UnreachableHostsFail) {
    // A port nobody listens on, and a port that is no number (port 0).
    int freePort;
    {
        EdMailPeer probe(EdMailPeer::kSilent);
        freePort = probe.Port();
    }
    std::string hosts[] = {"127.0.0.1:" + std::to_string(freePort), "127.0.0.1:smtp"};
    for (const std::string& host : hosts) {
        SCOPED_TRACE(host);
        auto buf = ReportBuffer("report");
        EdMailThreadHandle* h = EdMailStart("Dm", host.c_str(), "Assertion", "F", 1, "", (u32)buf.size(),
                                            buf.data(), 0, 0);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(EdMailWaitThread(h, 10000), 1u);
        EdMailStopThread(&h);
    }
}

TEST(EdMail, StoppingAHangingSendEndsItAtOnce) {
    EdMailPeer peer(EdMailPeer::kSilent);
    auto buf = ReportBuffer("report");
    std::string host = peer.HostText();
    EdMailThreadHandle* h =
        EdMailStart("Dm", host.c_str(), "Assertion", "F", 1, "", (u32)buf.size(), buf.data(), 0, 0);
    ASSERT_NE(h, nullptr);
    for (int i = 0; i < 500 && !peer.Connected(); i++) usleep(10000);
    ASSERT_TRUE(peer.Connected());
    EXPECT_EQ(EdMailWaitThread(h, 50), ED_MAIL_STILL_ACTIVE);
    auto start = std::chrono::steady_clock::now();
    EdMailStopThread(&h);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_TRUE(peer.WaitDone());  // the connection was closed
}

TEST(EdMail, ALongReportIsCutBeforeTheParameters) {
    EdMailPeer peer(EdMailPeer::kAccept);
    MailConfigGuard config(nullptr, "box@reports.test");
    // The report fills its whole buffer.
    std::vector<char> buf(8192, 'r');
    buf.back() = 0;
    std::string host = peer.HostText();
    EdMailThreadHandle* h =
        EdMailStart("Dm", host.c_str(), "Assertion", "F", 1, "", (u32)buf.size(), buf.data(), 0, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(EdMailWaitThread(h, 10000), 0u);
    EdMailStopThread(&h);
    ASSERT_TRUE(peer.WaitDone());
    std::string got = peer.Received();
    size_t body = got.find("\r\n\r\n") + 4;
    size_t bodyEnd = got.find("\r\n*--> Email from <--*");
    ASSERT_NE(bodyEnd, std::string::npos);
    size_t sent = bodyEnd - body;
    // All of the text up to the parameters, which sit in the last (8-aligned) bytes.
    EXPECT_GT(sent, buf.size() - sizeof(EdMailJob) - 16);
    EXPECT_LT(sent, buf.size() - sizeof(EdMailJob));
    EXPECT_EQ(got.substr(body, sent), std::string(sent, 'r'));
}

}  // namespace
