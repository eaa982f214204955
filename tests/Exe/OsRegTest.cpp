/*
 * Runs the registry wrappers through write, read, delete and reopen round trips, then with null
 * keys, and last with arguments that must raise an assertion. The keys outlive a single test, so
 * the tests that create them also delete them and close their handles first. Two result
 * conventions meet here: the string read and the delete calls give 0 for success, while the number
 * read gives 1. A null key is accepted quietly by the calls that take an open key, but creating or
 * opening a key under a null root is misuse.
 */
#include <gtest/gtest.h>

#include <string>

#include "Exe/OsReg.h"
#include "Host/Process/HostProcess.h"
#include "Support/TestAssert.h"

typedef std::u16string Wide;

TEST(OsReg, StringsAndNumbers) {
    HKEY k = OsRegCreateKey(HKEY_CURRENT_USER, u"Software\\Quillfen\\RegTest", KEY_ALL_ACCESS);
    // The other calls tolerate a null key, so going on without one would bury the real cause under
    // a row of misleading failures.
    ASSERT_NE(k, nullptr);
    OsRegWriteString(k, u"Name", u"abcdef");
    OsRegWriteU32(k, u"Count", 0xA1B2C3D4);
    OsRegWriteString(k, u"Empty", u"");

    wchar out[32] = u"junk";
    EXPECT_EQ(OsRegReadString(k, u"Name", 32, out), 0u);
    EXPECT_EQ(Wide(out), u"abcdef");
    // Four characters of a six-letter value: its first three letters and the terminator.
    wchar four[4];
    EXPECT_EQ(OsRegReadString(k, u"Name", 4, four), 0u);
    // The explicit length of 4 brings the terminator into the comparison; a plain Wide(four) would
    // run past the array if it were absent.
    EXPECT_EQ(Wide(four, 4), Wide(u"abc\0", 4));
    // A 32-bit value read as a string: success and an empty text.
    EXPECT_EQ(OsRegReadString(k, u"Count", 32, out), 0u);
    // The buffer still held "abcdef" from the first read, so a zero here proves that the call
    // itself emptied it.
    EXPECT_EQ(out[0], 0);
    // 2 is the Windows code ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(OsRegReadString(k, u"Missing", 32, out), 2u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(OsRegReadString(k, u"Empty", 32, out), 0u);
    EXPECT_EQ(out[0], 0);

    u32 v = 5;
    EXPECT_EQ(OsRegReadU32(k, u"Count", &v), 1u);
    EXPECT_EQ(v, 0xA1B2C3D4u);
    // Reset to a nonzero value before each failing read, so that a 0 afterwards shows the call
    // cleared the number and did not merely leave it alone.
    v = 5;
    EXPECT_EQ(OsRegReadU32(k, u"Name", &v), 0u);  // a string is no number
    EXPECT_EQ(v, 0u);
    v = 5;
    EXPECT_EQ(OsRegReadU32(k, u"Missing", &v), 0u);
    EXPECT_EQ(v, 0u);

    // The two zeros below mean different things: the delete succeeded, and the number read then
    // found nothing.
    EXPECT_EQ(OsRegDeleteValue(k, u"Count"), 0u);
    EXPECT_EQ(OsRegReadU32(k, u"Count", &v), 0u);
    OsRegCloseKey(k);

    // Values written through one handle are read through a fresh one.
    k = OsRegOpenKey(HKEY_CURRENT_USER, u"Software\\Quillfen\\RegTest", KEY_READ);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(OsRegReadString(k, u"Name", 32, out), 0u);
    EXPECT_EQ(Wide(out), u"abcdef");
    OsRegCloseKey(k);
    EXPECT_EQ(OsRegOpenKey(HKEY_CURRENT_USER, u"Software\\Quillfen\\Nothing", KEY_READ), nullptr);
    // The key still holds Name and Empty, so deletion has to work on a key that has values.
    EXPECT_EQ(OsRegDeleteKey(HKEY_CURRENT_USER, u"Software\\Quillfen\\RegTest"), 0u);
    EXPECT_EQ(OsRegOpenKey(HKEY_CURRENT_USER, u"Software\\Quillfen\\RegTest", KEY_READ), nullptr);
}

// With a null key the string read still empties its buffer, but the number read leaves its output
// at 9. That differs from a missing value under a valid key, where the number becomes 0.
TEST(OsReg, NullKeysDoNothing) {
    wchar out[8] = u"junk";
    EXPECT_NE(OsRegReadString(nullptr, u"x", 8, out), 0u);
    EXPECT_EQ(out[0], 0);
    u32 v = 9;
    EXPECT_EQ(OsRegReadU32(nullptr, u"x", &v), 0u);
    EXPECT_EQ(v, 9u);
    OsRegWriteString(nullptr, u"x", u"y");
    OsRegWriteU32(nullptr, u"x", 1);
    EXPECT_NE(OsRegDeleteValue(nullptr, u"x"), 0u);
    EXPECT_NE(OsRegDeleteKey(nullptr, u"x"), 0u);
    OsRegCloseKey(nullptr);
}

TEST(OsReg, QueryStringLooksAtAllUsersThenTheUser) {
    HostProcessSetAdminForTest(1);  // the test writes the machine root
    OsRegDeleteKey(HKEY_CURRENT_USER, u"Software\\Quillfen\\Q");  // left by an earlier run in this process
    OsRegDeleteKey(HKEY_LOCAL_MACHINE, u"Software\\Quillfen\\Q");
    wchar out[32] = u"junk";
    // The query adds "Software\\" itself, so the path here is shorter than the one the keys are
    // created with. It also takes the buffer before the size, the reverse of OsRegReadString.
    OsRegQueryString(u"Quillfen\\Q", u"Path", out, 32);
    EXPECT_EQ(out[0], 0);  // neither key exists

    HKEY user = OsRegCreateKey(HKEY_CURRENT_USER, u"Software\\Quillfen\\Q", KEY_ALL_ACCESS);
    OsRegWriteString(user, u"Path", u"user path");
    OsRegQueryString(u"Quillfen\\Q", u"Path", out, 32);
    EXPECT_EQ(Wide(out), u"user path");  // found only under the current user

    HKEY machine = OsRegCreateKey(HKEY_LOCAL_MACHINE, u"Software\\Quillfen\\Q", KEY_ALL_ACCESS);
    OsRegWriteString(machine, u"Path", u"machine path");
    OsRegQueryString(u"Quillfen\\Q", u"Path", out, 32);
    // The user's value still exists at this point, so this result shows that the machine root
    // takes precedence.
    EXPECT_EQ(Wide(out), u"machine path");
    wchar small[5];
    OsRegQueryString(u"Quillfen\\Q", u"Path", small, 5);
    // Room for 5 units keeps four letters and the terminator.
    EXPECT_EQ(Wide(small), u"mach");
    OsRegCloseKey(user);
    OsRegCloseKey(machine);
    OsRegDeleteKey(HKEY_CURRENT_USER, u"Software\\Quillfen\\Q");  // the installation tests need Quillfen empty
    OsRegDeleteKey(HKEY_LOCAL_MACHINE, u"Software\\Quillfen\\Q");
    // Changed only after the machine key is gone, because deleting it writes the machine root too.
    HostProcessSetAdminForTest(-1);
}

// Each call spoils one argument and keeps the others valid, and the expected numbers all differ,
// so a check that fires in place of another is noticed.
TEST(OsReg, MisuseIsAnAssertion) {
    wchar out[4];
    u32 v;
    HKEY k = HKEY_CURRENT_USER;
    EXPECT_ED_ASSERT(OsRegCreateKey(nullptr, u"x", KEY_READ), "OsReg", 45);
    EXPECT_ED_ASSERT(OsRegCreateKey(k, nullptr, KEY_READ), "OsReg", 46);
    EXPECT_ED_ASSERT(OsRegOpenKey(nullptr, u"x", KEY_READ), "OsReg", 100);
    EXPECT_ED_ASSERT(OsRegOpenKey(k, nullptr, KEY_READ), "OsReg", 101);
    EXPECT_ED_ASSERT(OsRegDeleteKey(k, nullptr), "OsReg", 147);
    EXPECT_ED_ASSERT(OsRegReadString(k, nullptr, 4, out), "OsReg", 185);
    EXPECT_ED_ASSERT(OsRegReadString(k, u"x", 0, out), "OsReg", 186);
    EXPECT_ED_ASSERT(OsRegReadString(k, u"x", 4, nullptr), "OsReg", 187);
    EXPECT_ED_ASSERT(OsRegReadU32(k, nullptr, &v), "OsReg", 250);
    EXPECT_ED_ASSERT(OsRegReadU32(k, u"x", nullptr), "OsReg", 251);
    EXPECT_ED_ASSERT(OsRegWriteString(k, nullptr, u"x"), "OsReg", 295);
    EXPECT_ED_ASSERT(OsRegWriteString(k, u"x", nullptr), "OsReg", 296);
    EXPECT_ED_ASSERT(OsRegWriteU32(k, nullptr, 1), "OsReg", 336);
    EXPECT_ED_ASSERT(OsRegDeleteValue(k, nullptr), "OsReg", 373);
    EXPECT_ED_ASSERT(OsRegQueryString(nullptr, u"x", out, 4), "OsReg", 411);
    EXPECT_ED_ASSERT(OsRegQueryString(u"x", nullptr, out, 4), "OsReg", 412);
    EXPECT_ED_ASSERT(OsRegQueryString(u"x", u"x", nullptr, 4), "OsReg", 413);
    EXPECT_ED_ASSERT(OsRegQueryString(u"x", u"x", out, 0), "OsReg", 414);
}
