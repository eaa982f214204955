/*
 * Checks that one thread owns the clipboard from open to close, and that stored formats are copies
 * which outlast the close until emptied. Both tests share one clipboard, so each closes it before
 * ending.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <thread>

#include "Host/Clipboard/HostClipboard.h"

TEST(HostClipboard, OneThreadAtATime) {
    ASSERT_EQ(HostClipboardOpen(), 1u);
    EXPECT_EQ(HostClipboardOpen(), 1u);  // the owner may open again
    // Starting values differ from the expected refusals, so a call that stored nothing cannot pass
    // for one.
    u32 otherOpen = 9, otherClose = 9, otherSet = 9;
    const void* otherGet = (const void*)1;
    std::thread t([&] {
        otherOpen = HostClipboardOpen();
        otherClose = HostClipboardClose();
        otherSet = HostClipboardSetData(CF_TEXT, "x", 2);
        otherGet = HostClipboardGetData(CF_TEXT, nullptr);
    });
    // Joining first makes the thread's writes to the captured variables complete before they are
    // read.
    t.join();
    EXPECT_EQ(otherOpen, 0u);
    EXPECT_EQ(otherClose, 0u);
    EXPECT_EQ(otherSet, 0u);
    EXPECT_EQ(otherGet, nullptr);
    EXPECT_EQ(HostClipboardClose(), 1u);
    // Opens are not counted: one close ended both, so this one returns 0.
    EXPECT_EQ(HostClipboardClose(), 0u);
    std::thread t2([&] {
        otherOpen = HostClipboardOpen();
        otherClose = HostClipboardClose();
    });
    t2.join();
    EXPECT_EQ(otherOpen, 1u);
    EXPECT_EQ(otherClose, 1u);
}

TEST(HostClipboard, FormatsHoldCopies) {
    ASSERT_EQ(HostClipboardOpen(), 1u);
    ASSERT_EQ(HostClipboardEmpty(), 1u);
    char text[] = "hello";
    EXPECT_EQ(HostClipboardSetData(CF_TEXT, text, 6), 1u);
    // Sizes are bytes including the terminator: three 2-byte units make 6.
    EXPECT_EQ(HostClipboardSetData(CF_UNICODETEXT, u"hi", 6), 1u);
    text[0] = 'j';  // the clipboard keeps its own copy
    u32 bytes = 0;
    const char* got = (const char*)HostClipboardGetData(CF_TEXT, &bytes);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(bytes, 6u);
    EXPECT_STREQ(got, "hello");
    EXPECT_EQ(HostClipboardSetData(CF_TEXT, "bye", 4), 1u);  // replaces
    // Fetched again, since the earlier pointer may not survive the replacement.
    got = (const char*)HostClipboardGetData(CF_TEXT, &bytes);
    EXPECT_STREQ(got, "bye");
    EXPECT_EQ(HostClipboardClose(), 1u);

    // Asking for a format works while closed, unlike reading its data.
    EXPECT_EQ(HostClipboardIsFormatAvailable(CF_UNICODETEXT), 1u);
    EXPECT_EQ(HostClipboardIsFormatAvailable(7), 0u);
    EXPECT_EQ(HostClipboardGetData(CF_TEXT, &bytes), nullptr);  // not open
    ASSERT_EQ(HostClipboardOpen(), 1u);
    EXPECT_EQ(HostClipboardEmpty(), 1u);
    EXPECT_EQ(HostClipboardGetData(CF_TEXT, &bytes), nullptr);
    EXPECT_EQ(HostClipboardSetData(CF_TEXT, nullptr, 4), 0u);
    EXPECT_EQ(HostClipboardClose(), 1u);
    EXPECT_EQ(HostClipboardIsFormatAvailable(CF_UNICODETEXT), 0u);
}
