// The report dialog driven as a user would: its controls at start, sending with the
// countdown, success, failure, the deadline, cancelling and the details view.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Base/Rtl/EdDialog.h"
#include "Base/Rtl/EdError.h"
#include "EdMailPeer.h"
#include "Exe/ExeTime.h"
#include "Host/Window/HostDialog.h"
#include "Support/TestEnv.h"

namespace {

// Control ids of the dialog. kSend is also the cancel button while a send is running, so the same
// id is clicked to start and to stop it.
enum : u32 {
    kSend = 1,
    kDontSend = 2,
    kText1 = 1000,
    kText2 = 1001,
    kNotesLabel = 1002,
    kDetails = 1003,
    kNotes = 1004,
    kInclude = 1005,
    kShowDetails = 1006,
};

// Polls every 5 ms, so the default limit allows 2000 polls. Only the sleeps are counted, so slow
// checks stretch the wait beyond ms. The check after the loop catches a condition that came true
// during the last sleep.
bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
    for (int waited = 0; waited < ms; waited += 5) {
        if (done()) return true;
        usleep(5000);
    }
    return done();
}

std::string ItemText(HostWindow* dialog, u32 id) {
    char buf[4096];
    HostDialogGetItemText(dialog, id, buf, sizeof buf);
    return buf;
}

// Reads the newest message box as "caption|text", or "" when there has been none. The count
// carries over from earlier tests, so callers compare it with a value taken before their own
// dialog starts.
std::string LastBoxText() {
    char text[1024], caption[260];
    u32 n = HostMessageBoxCount();
    if (!n || !HostMessageBoxGet(n - 1, text, sizeof text, caption, sizeof caption)) return "";
    return std::string(caption) + "|" + text;
}

// The dialog running on a thread of its own, as it runs on the failing thread.
class DialogRun {
public:
    explicit DialogRun(const std::string& report) : buf_(65536, 0) {
        memcpy(buf_.data(), report.c_str(), report.size() + 1);
        // Started in the body, not the initializer list, because ended_ and code_ are declared
        // after thread_ and must be initialized before the new thread writes them.
        thread_ = std::thread([this] {
            code_ = EdReportDialog("Dm", "Assertion", "src\\Base\\Array", 425, (u32)buf_.size(), buf_.data());
            ended_ = true;
        });
        // The state is attached first and the focus is moved to the notes last: the dialog
        // is set up once both hold.
        EXPECT_TRUE(WaitFor([this] {
            dialog_ = HostDialogFind();
            return dialog_ && HostDialogGetUserData(dialog_) != 0 && HostDialogGetFocus(dialog_) == kNotes;
        }));
    }
    ~DialogRun() {
        // A test that returns early on a failed ASSERT leaves the dialog open. Closing it here
        // lets the join return, and destroying a thread that was not joined would end the whole
        // test program.
        if (!ended_) HostDialogClose(dialog_);
        thread_.join();
    }
    HostWindow* Dialog() const { return dialog_; }
    bool Ended() const { return ended_; }
    bool WaitEnded(int ms = 10000) {
        return WaitFor([this] { return ended_.load(); }, ms);
    }
    // Clicks Send and waits for the countdown.
    void Send() {
        HostDialogClick(dialog_, kSend);
        // Only the prefix is compared, because the seconds after it change while the dialog runs.
        EXPECT_TRUE(WaitFor([this] { return ItemText(dialog_, kSend).rfind("Cancel send:", 0) == 0; }));
    }

private:
    // The dialog's thread works directly on this buffer, so it must stay in place until the
    // destructor has joined the thread.
    std::vector<char> buf_;
    std::thread thread_;
    HostWindow* dialog_ = nullptr;
    std::atomic<int> code_{-2};
    std::atomic<bool> ended_{false};
};

// Points the mailer at the test peer and clears both the configuration and the sender afterwards,
// so neither leaks into the next test. Declare it after the peer and before the DialogRun:
// destruction in reverse order then ends the dialog first, resets the mailer next and removes the
// peer last.
struct MailTo {
    explicit MailTo(const EdMailPeer& peer) { EdMailSetConfig(peer.HostText().c_str(), "box@reports.test"); }
    ~MailTo() {
        EdMailSetConfig(nullptr, nullptr);
        EdSetReportSender(u"");
    }
};

TEST(EdReportDialog, StartsWithTheReportTextsAndEndsOnDontSend) {
    EdMailPeer peer(EdMailPeer::kAccept);
    MailTo config(peer);
    u32 boxes = HostMessageBoxCount();
    DialogRun run("*--> Crash <--*\r\nAssertion: x\r\n");
    HostWindow* d = run.Dialog();

    char title[64];
    HostWindowGetTitle(d, title, sizeof title);
    EXPECT_STREQ(title, "Dm");
    // Each pair is a control id and the index of its text. Indexes 6 and 7 are missing because
    // they are the success and failure messages, and 8 is the countdown format.
    const u32 texts[][2] = {{kSend, 0}, {kDontSend, 1}, {kText1, 2}, {kText2, 3},
                            {kNotesLabel, 4}, {kInclude, 5}, {kShowDetails, 9}};
    for (const auto& t : texts) EXPECT_EQ(ItemText(d, t[0]), EdGetReportText(t[1])) << "control " << t[0];
    EXPECT_EQ(ItemText(d, kDetails), "*--> Crash <--*\r\nAssertion: x\r\n");
    EXPECT_FALSE(HostDialogIsItemVisible(d, kDetails));
    EXPECT_TRUE(HostDialogIsItemChecked(d, kInclude));
    EXPECT_EQ(HostDialogGetFocus(d), (u32)kNotes);

    // The notes take at most 512 characters.
    HostDialogType(d, kNotes, std::string(600, 'n').c_str());
    EXPECT_TRUE(WaitFor([&] { return ItemText(d, kNotes).size() == 512; }));
    // The dialog's thread takes actions in turn: once it has toggled the check box clicked
    // after the typing, it has handled every typed character.
    HostDialogClick(d, kInclude);
    EXPECT_TRUE(WaitFor([&] { return !HostDialogIsItemChecked(d, kInclude); }));
    EXPECT_EQ(ItemText(d, kNotes).size(), 512u);

    HostDialogClick(d, kDontSend);
    EXPECT_TRUE(run.WaitEnded());
    EXPECT_EQ(HostMessageBoxCount(), boxes);
    EXPECT_FALSE(peer.Connected());
}

TEST(EdReportDialog, HidesATopMostDeviceWindowAndShowsTheCursor) {
    struct Case {
        u32 exStyle;
        bool staysVisible;
    } cases[] = {{WS_EX_TOPMOST, false}, {0, true}};
    for (const Case& c : cases) {
        HostWindow* device = HostWindowCreate("Quillfen_Dx_Window_Class", "Game", WS_VISIBLE, c.exStyle, 0, 0, 640,
                                              480, nullptr, 0);
        // The cursor is checked as a counter. If this call returns -1, the dialog's single show
        // raises it to 0, and the hide inside the block must return -1 again.
        i32 hidden = HostCursorShow(0);  // the game hid the cursor
        {
            // The inner scope closes the dialog and joins its thread before the device window is
            // destroyed.
            DialogRun run("the report");
            EXPECT_EQ(HostWindowIsVisible(device) != 0, c.staysVisible);
            EXPECT_EQ(HostCursorShow(0), hidden);  // shown once by the dialog, hidden again here
        }
        HostCursorShow(1);
        HostWindowDestroy(device);
    }
}

TEST(EdReportDialog, SendCountsDownThenReportsSuccess) {
    EdMailPeer peer(EdMailPeer::kAccept);
    MailTo config(peer);
    EdSetReportSender(u"player@home.test");
    u32 boxes = HostMessageBoxCount();
    DialogRun run("the report");
    HostWindow* d = run.Dialog();
    // The carriage return stands for the Enter key, which the notes field stores as a full "\r\n"
    // line end.
    HostDialogType(d, kNotes, "it froze\r");
    ASSERT_TRUE(WaitFor([&] { return ItemText(d, kNotes) == "it froze\r\n"; }));

    run.Send();
    std::string countdown = ItemText(d, kSend);
    // A second may pass between the click and the reading, so 59 is accepted as well as 60.
    EXPECT_TRUE(countdown == "Cancel send:60" || countdown == "Cancel send:59") << countdown;
    // The peer accepts at once, so the dialog may already be gone; its controls are checked only
    // while it still runs.
    if (!run.Ended()) {
        EXPECT_FALSE(HostDialogIsItemVisible(d, kDontSend));
        EXPECT_FALSE(HostDialogIsItemVisible(d, kInclude));
        EXPECT_FALSE(HostDialogIsItemEnabled(d, kInclude));
        EXPECT_FALSE(HostDialogIsItemEnabled(d, kNotes));
    }

    ASSERT_TRUE(run.WaitEnded());
    EXPECT_EQ(HostMessageBoxCount(), boxes + 1);
    EXPECT_EQ(LastBoxText(), std::string("Dm|") + EdGetReportText(6));
    // The mail is read only once the peer has finished, so that the searches below see all of it.
    ASSERT_TRUE(peer.WaitDone());
    std::string got = peer.Received();
    EXPECT_NE(got.find("mail from:<player@home.test>\r\n"), std::string::npos) << got;
    // The subject takes only the last part of the source path, so "src\\Base\\Array" and 425
    // become "Array:425". The "(notes)" mark is there because notes were typed.
    EXPECT_NE(got.find("Subject: Error:Assertion Dm (Array:425) (notes)\r\n"), std::string::npos) << got;
    EXPECT_NE(got.find("User notes:\r\nit froze\r\n\r\n"), std::string::npos) << got;
}

TEST(EdReportDialog, UncheckedBoxSendsThePlaceholderAddress) {
    EdMailPeer peer(EdMailPeer::kAccept);
    MailTo config(peer);
    EdSetReportSender(u"player@home.test");
    DialogRun run("the report");
    HostWindow* d = run.Dialog();
    HostDialogClick(d, kInclude);
    ASSERT_TRUE(WaitFor([&] { return !HostDialogIsItemChecked(d, kInclude); }));
    run.Send();
    ASSERT_TRUE(run.WaitEnded());
    ASSERT_TRUE(peer.WaitDone());
    std::string got = peer.Received();
    // Clearing the check box must keep the player's address, although it is set, out of the
    // envelope.
    EXPECT_NE(got.find("mail from:<" ED_MAIL_PLACEHOLDER_SENDER ">\r\n"), std::string::npos) << got;
    EXPECT_NE(got.find("Subject: Error:Assertion Dm (Array:425)\r\n"), std::string::npos) << got;
    EXPECT_EQ(got.find("User notes:"), std::string::npos) << got;
}

TEST(EdReportDialog, PressingTheCountdownEndsTheDialogAndTheSend) {
    // A peer that never answers keeps the send pending, so the cancel click cannot lose a race
    // against success.
    EdMailPeer peer(EdMailPeer::kSilent);
    MailTo config(peer);
    u32 boxes = HostMessageBoxCount();
    DialogRun run("the report");
    run.Send();
    ASSERT_TRUE(WaitFor([&] { return peer.Connected(); }));
    HostDialogClick(run.Dialog(), kSend);
    // Two seconds is far below the 60 second deadline, so an end within it comes from the click
    // and not from a timeout.
    EXPECT_TRUE(run.WaitEnded(2000));
    EXPECT_EQ(HostMessageBoxCount(), boxes);
    EXPECT_TRUE(peer.WaitDone());  // the send was stopped and its connection closed
}

TEST(EdReportDialog, FailureLeavesOnlyTheCloseCommand) {
    struct Case {
        const char* name;
        EdMailPeer::Mode mode;
        bool pastDeadline;
    } cases[] = {
        {"server rejects the mail", EdMailPeer::kRejectRecipient, false},
        {"no answer within 60 seconds", EdMailPeer::kSilent, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EdMailPeer peer(c.mode);
        MailTo config(peer);
        u32 boxes = HostMessageBoxCount();
        DialogRun run("the report");
        HostWindow* d = run.Dialog();
        run.Send();
        if (c.pastDeadline) {
            ASSERT_TRUE(WaitFor([&] { return peer.Connected(); }));
            // Moves the clock 65 seconds ahead instead of waiting out the 60 second deadline. The
            // connection is awaited first, so the jump hits a send that is already under way.
            ExeTimeSetTestOffset(65000);
        }
        // EXPECT, not ASSERT: the test must go on to the next line even without a box, or the
        // shifted clock would stay in force for later tests.
        EXPECT_TRUE(WaitFor([&] { return HostMessageBoxCount() == boxes + 1; }));
        ExeTimeSetTestOffset(0);
        EXPECT_EQ(LastBoxText(), std::string("Dm|") + EdGetReportText(7));
        EXPECT_FALSE(HostDialogIsItemVisible(d, kSend));
        EXPECT_FALSE(HostDialogIsItemVisible(d, kDontSend));
        // A late tick counts down to 0, not to a wrapped number.
        if (c.pastDeadline) {
            // At 65 seconds the remainder is 60 - 65 = -5, which the unsigned format would print
            // as 4294967291.
            EXPECT_EQ(ItemText(d, kSend), "Cancel send:0");
        }

        // Hidden buttons cannot be pressed; the dialog stays, without a second message.
        HostDialogClick(d, kSend);
        HostDialogClick(d, kDontSend);
        // Once the details clicked after them show, the dialog's thread has handled both.
        HostDialogClick(d, kShowDetails);
        // Also stops when the dialog has ended, so a hidden button that still worked fails at the
        // next check without the full wait.
        EXPECT_TRUE(WaitFor([&] { return run.Ended() || HostDialogIsItemVisible(d, kDetails); }));
        EXPECT_FALSE(run.Ended());
        EXPECT_EQ(HostMessageBoxCount(), boxes + 1);

        HostDialogClose(d);
        EXPECT_TRUE(run.WaitEnded());
        EXPECT_TRUE(peer.WaitDone());
    }
}

TEST(EdReportDialog, ShowDetailsGrowsTheDialogAboutItsMiddle) {
    std::string report;
    for (int i = 0; i < 30; i++) report += "*--> Trace <--*  Pc:0040" + std::to_string(1000 + i) + " Fr:0012ff40\r\n";
    DialogRun run(report);
    HostWindow* d = run.Dialog();
    HostRect before, details, notes;
    HostWindowGetRect(d, &before);
    HostDialogGetItemRect(d, kDetails, &details);
    HostDialogGetItemRect(d, kNotes, &notes);
    // The dialog grows by the distance between the two bottom edges, half at each end. With
    // bottoms at 400 and 200, the top moves up 100 and the bottom moves down 100. Both rectangles
    // are read before the click, while the details are still hidden.
    i32 grow = (details.bottom - notes.bottom) / 2;
    ASSERT_GT(grow, 0);

    HostDialogClick(d, kShowDetails);
    ASSERT_TRUE(WaitFor([&] { return HostDialogIsItemVisible(d, kDetails) != 0; }));
    EXPECT_FALSE(HostDialogIsItemVisible(d, kShowDetails));
    HostRect after;
    HostWindowGetRect(d, &after);
    EXPECT_EQ(after.top, before.top - grow);
    EXPECT_EQ(after.bottom, before.bottom + grow);
    EXPECT_EQ(after.left, before.left);
    // The earlier rectangle is out of date once the dialog has moved and grown, so it is read
    // again before being compared with the new window edge.
    HostDialogGetItemRect(d, kDetails, &details);
    EXPECT_LE(details.bottom, after.bottom);

    // The grown dialog is painted; its picture can be looked at.
    u32 w = 0, h = 0;
    // Painting happens on the dialog's thread and may lag behind the resize. Waiting for the new
    // height also leaves the final w and h for sizing the pixel buffer.
    EXPECT_TRUE(WaitFor([&] {
        HostWindowGetPicture(d, &w, &h);
        return (i32)h == after.bottom - after.top;
    }));
    // Three bytes per pixel; the cast widens the product before it can overflow 32 bits.
    std::vector<u8> pixels((size_t)w * h * 3);
    ASSERT_TRUE(HostWindowCopyPicture(d, pixels.data(), (u32)pixels.size(), &w, &h));
    std::string path = std::string(TestDataRoot()) + "/report-dialog.bmp";
    EXPECT_TRUE(HostBmpWrite(path.c_str(), pixels.data(), w, h));
}

}  // namespace
