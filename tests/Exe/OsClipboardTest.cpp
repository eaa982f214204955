#include <gtest/gtest.h>

#include <string>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Base/Rtl/Array.h"
#include "Exe/OsClipboard.h"
#include "Host/Clipboard/HostClipboard.h"
#include "Support/TestAssert.h"

typedef std::u16string Wide;

namespace {

Wide Text(const Array<wchar>& a) { return Wide(a.data, a.data + a.count); }

}  // namespace

TEST(OsClipboard, TextRoundTripAndLimits) {
    ASSERT_EQ(OsClipboardSetText(u"0123456789"), 1u);
    struct Case {
        u32 maxChars;
        const char16_t* want;  // terminator included in the count
    } cases[] = {{5, u"0123"}, {1, u""}, {11, u"0123456789"}, {100, u"0123456789"}};
    for (const Case& c : cases) {
        Array<wchar> a;
        u32 n = OsClipboardGetText(c.maxChars, &a);
        Wide want = Wide(c.want) + Wide(1, u'\0');
        EXPECT_EQ(n, want.size());
        EXPECT_EQ(Text(a), want);
    }
    ASSERT_EQ(OsClipboardSetText(u""), 1u);
    Array<wchar> a;
    EXPECT_EQ(OsClipboardGetText(5, &a), 1u);
}

TEST(OsClipboard, EmptyBusyOrOddClipboards) {
    // No text at all: only the terminator.
    ASSERT_EQ(HostClipboardOpen(), 1u);
    HostClipboardEmpty();
    HostClipboardClose();
    Array<wchar> a;
    EXPECT_EQ(OsClipboardGetText(5, &a), 1u);
    EXPECT_EQ(a.data[0], 0);

    // A block without a terminator is read no further than its size.
    ASSERT_EQ(HostClipboardOpen(), 1u);
    HostClipboardSetData(CF_UNICODETEXT, u"abcdef", 3 * sizeof(wchar));
    HostClipboardClose();
    Array<wchar> b;
    EXPECT_EQ(OsClipboardGetText(100, &b), 4u);
    EXPECT_EQ(Text(b), Wide(u"abc\0", 4));

    // Held open by another thread: empty text, and setting fails with 0.
    std::thread holder;
    bool opened = false;
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    holder = std::thread([&] {
        std::unique_lock<std::mutex> lock(m);
        opened = HostClipboardOpen() == 1;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
        HostClipboardClose();
    });
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return opened; });
    }
    Array<wchar> c;
    EXPECT_EQ(OsClipboardGetText(100, &c), 1u);
    EXPECT_EQ(OsClipboardSetText(u"x"), 0u);
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    holder.join();
    EXPECT_EQ(OsClipboardSetText(u"x"), 1u);
}

TEST(OsClipboard, MisuseIsAnAssertion) {
    Array<wchar> a;
    EXPECT_ED_ASSERT(OsClipboardGetText(0, &a), "OsClipboard", 19);
    EXPECT_ED_ASSERT(OsClipboardGetText(5, nullptr), "OsClipboard", 20);
    a.Add(u'x');
    EXPECT_ED_ASSERT(OsClipboardGetText(5, &a), "OsClipboard", 21);
    EXPECT_ED_ASSERT(OsClipboardSetText(nullptr), "OsClipboard", 54);
}

TEST(ClipboardTest, TextRoundTrip) {
    ClipboardSetText(u"clip board");
    Array<wchar> text;
    EXPECT_EQ(5u, ClipboardGetText(5, &text));  // four characters and the terminator
    ASSERT_EQ(5u, text.count);
    EXPECT_EQ(0, memcmp(u"clip", text.data, 5 * sizeof(wchar)));
}
