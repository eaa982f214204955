/*
 * Drives a registry kept in files, one for the user's root and one for the machine's, through
 * creating, opening, setting, querying, listing and deleting. Results are compared with plain
 * Win32 error numbers: 2 is not found, 5 access denied, 6 invalid handle and 87 invalid parameter.
 * The tests share the files under the test data directory, so keys made by one can still be there
 * for the next in the same process. The administrator answer, which a test can force, decides
 * whether the machine root may be changed.
 */
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "Host/Process/HostProcess.h"
#include "Host/Registry/HostReg.h"
#include "Support/TestEnv.h"
#include "Support/TestProcess.h"

// Tests that change the machine root do so as an administrator, whoever runs them.
struct AsAdministrator {
    AsAdministrator() { HostProcessSetAdminForTest(1); }
    // -1 drops the forced answer and brings back the real one, also when a failed ASSERT leaves
    // the test early.
    ~AsAdministrator() { HostProcessSetAdminForTest(-1); }
};

namespace {

std::string RegFile(const char* name) { return std::string(TestDataRoot()) + "/Registry/" + name; }

u32 SetDword(HKEY key, const wchar* name, u32 v) { return HostRegSetValue(key, name, REG_DWORD, &v, 4); }
// The type is checked only on success; the error code goes back to the caller, so a test can also
// expect a failure.
u32 GetDword(HKEY key, const wchar* name, u32* v) {
    u32 type = 0, size = 4;
    u32 r = HostRegQueryValue(key, name, &type, v, &size);
    if (r == 0) {
        EXPECT_EQ(type, (u32)REG_DWORD);
    }
    return r;
}

}  // namespace

TEST(HostReg, KeysAndValuesPersistInTheirRootFiles) {
    unlink(RegFile("Machine.reg").c_str());  // left by an earlier run in this process
    HKEY k = nullptr;
    ASSERT_EQ(HostRegCreateKey(HKEY_CURRENT_USER, u"Software\\Quillfen\\Duskmere", KEY_ALL_ACCESS, &k), 0u);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(SetDword(k, u"Territory", 3), 0u);
    const char16_t text[] = u"C:\\Games";
    // The size is in bytes and counts the terminator: 8 characters and the zero make 9 * 2 = 18.
    EXPECT_EQ(HostRegSetValue(k, u"Path", REG_SZ, text, sizeof(text)), 0u);
    EXPECT_EQ(HostRegCloseKey(k), 0u);

    struct stat st;
    EXPECT_EQ(stat(RegFile("User.reg").c_str(), &st), 0);
    EXPECT_NE(stat(RegFile("Machine.reg").c_str(), &st), 0);  // the machine root is apart

    // Reopened (names compare without case), the values are there.
    ASSERT_EQ(HostRegOpenKey(HKEY_CURRENT_USER, u"software\\QUILLFEN\\duskmere\\", KEY_READ, &k), 0u);
    u32 v = 0;
    EXPECT_EQ(GetDword(k, u"territory", &v), 0u);
    EXPECT_EQ(v, 3u);
    char16_t back[16];
    u32 type = 0, size = sizeof(back);
    EXPECT_EQ(HostRegQueryValue(k, u"PATH", &type, back, &size), 0u);
    EXPECT_EQ(type, (u32)REG_SZ);
    EXPECT_EQ(size, sizeof(text));
    EXPECT_EQ(std::u16string(back), text);
    // Size only, and a buffer too small.
    size = 0;
    EXPECT_EQ(HostRegQueryValue(k, u"Path", nullptr, nullptr, &size), 0u);
    EXPECT_EQ(size, sizeof(text));
    size = 4;
    // 4 bytes cannot hold the 18 stored, so the call fails but still reports the size needed.
    EXPECT_EQ(HostRegQueryValue(k, u"Path", nullptr, back, &size), (u32)HOST_REG_ERROR_MORE_DATA);
    EXPECT_EQ(size, sizeof(text));
    // A read-only handle cannot write.
    EXPECT_EQ(SetDword(k, u"x", 1), 5u);
    EXPECT_EQ(HostRegDeleteValue(k, u"Path"), 5u);
    HostRegCloseKey(k);

    // The machine root does not see the user's keys.
    EXPECT_EQ(HostRegOpenKey(HKEY_LOCAL_MACHINE, u"Software\\Quillfen\\Duskmere", KEY_READ, &k), 2u);
    // The handle variable held the closed key until here, so a failed open must clear it.
    EXPECT_EQ(k, nullptr);
    // Every key on the way was created.
    EXPECT_EQ(HostRegOpenKey(HKEY_CURRENT_USER, u"Software\\Quillfen", KEY_READ, &k), 0u);
    HostRegCloseKey(k);
}

TEST(HostReg, ChangesFromAnotherProcessAreSeen) {
    AsAdministrator admin;
    // The administrator answer is forced before the child starts, so that the child has it too.
    int status = TestFork([] {
        HKEY k = nullptr;
        u32 r = HostRegCreateKey(HKEY_LOCAL_MACHINE, u"Software\\Child", KEY_ALL_ACCESS, &k);
        u32 v = 77;
        // Results are gathered with OR, so a failure in either call makes the exit code 1, which
        // is how the parent learns of it.
        r |= HostRegSetValue(k, u"Made", REG_DWORD, &v, 4);
        HostRegCloseKey(k);
        _exit(r == 0 ? 0 : 1);
    });
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    HKEY k = nullptr;
    ASSERT_EQ(HostRegOpenKey(HKEY_LOCAL_MACHINE, u"Software\\Child", KEY_READ, &k), 0u);
    u32 v = 0;
    EXPECT_EQ(GetDword(k, u"Made", &v), 0u);
    EXPECT_EQ(v, 77u);
    HostRegCloseKey(k);
}

TEST(HostReg, DeletingKeysAndValues) {
    HKEY parent = nullptr, child = nullptr;
    ASSERT_EQ(HostRegCreateKey(HKEY_CURRENT_USER, u"Del\\A", KEY_ALL_ACCESS, &parent), 0u);
    ASSERT_EQ(HostRegCreateKey(parent, u"B", KEY_ALL_ACCESS, &child), 0u);
    EXPECT_EQ(SetDword(child, u"v", 1), 0u);
    EXPECT_EQ(SetDword(child, nullptr, 2), 0u);  // the default value
    u32 v = 0;
    // An empty name reads the value that was written under a null name.
    EXPECT_EQ(GetDword(child, u"", &v), 0u);
    EXPECT_EQ(v, 2u);

    EXPECT_EQ(HostRegDeleteKey(HKEY_CURRENT_USER, u"Del\\A"), 5u);  // has a subkey
    EXPECT_EQ(HostRegDeleteKey(parent, u"Missing"), 2u);
    EXPECT_EQ(HostRegDeleteValue(child, u"v"), 0u);
    EXPECT_EQ(HostRegDeleteValue(child, u"v"), 2u);
    // The name matches without case, and the key goes although a handle to it is still open.
    EXPECT_EQ(HostRegDeleteKey(parent, u"b"), 0u);
    // A handle to a deleted key reports it; re-creating the key brings no old values back.
    EXPECT_EQ(GetDword(child, u"", &v), (u32)HOST_REG_ERROR_KEY_DELETED);
    EXPECT_EQ(SetDword(child, u"w", 1), (u32)HOST_REG_ERROR_KEY_DELETED);
    HKEY again = nullptr;
    ASSERT_EQ(HostRegCreateKey(parent, u"B", KEY_ALL_ACCESS, &again), 0u);
    // 2 rather than the deleted error: the new key is live but has no default value.
    EXPECT_EQ(GetDword(again, u"", &v), 2u);
    HostRegCloseKey(again);
    HostRegCloseKey(child);
    HostRegCloseKey(parent);
    EXPECT_EQ(HostRegDeleteKey(HKEY_CURRENT_USER, u""), 5u);  // never the root
}

TEST(HostReg, SubkeysAreListedInTheOrderTheyWereMade) {
    HKEY k = nullptr;
    // Creates Zeta on the way to Deep; listing Enum must show Zeta and leave Deep out.
    ASSERT_EQ(HostRegCreateKey(HKEY_LOCAL_MACHINE, u"Enum\\Zeta\\Deep", KEY_ALL_ACCESS, &k), 0u);
    HostRegCloseKey(k);
    ASSERT_EQ(HostRegCreateKey(HKEY_LOCAL_MACHINE, u"Enum\\Alpha", KEY_ALL_ACCESS, &k), 0u);
    HostRegCloseKey(k);
    // Shares its first letters with Enum but is a sibling, so a listing that compared bare
    // prefixes would wrongly include it.
    ASSERT_EQ(HostRegCreateKey(HKEY_LOCAL_MACHINE, u"Enumerated", KEY_ALL_ACCESS, &k), 0u);
    HostRegCloseKey(k);
    ASSERT_EQ(HostRegOpenKey(HKEY_LOCAL_MACHINE, u"enum", KEY_ALL_ACCESS, &k), 0u);
    EXPECT_EQ(SetDword(k, u"NotAKey", 1), 0u);
    wchar name[8];
    u32 chars = 8;
    ASSERT_EQ(HostRegEnumKey(k, 0, name, &chars), 0u);
    EXPECT_EQ(std::u16string(name), u"Zeta");
    // The count handed back leaves out the terminator, while the one passed in is the room
    // including it.
    EXPECT_EQ(chars, 4u);
    // Exactly enough: five letters of Alpha and the terminator.
    chars = 6;
    ASSERT_EQ(HostRegEnumKey(k, 1, name, &chars), 0u);
    EXPECT_EQ(std::u16string(name), u"Alpha");
    chars = 8;
    EXPECT_EQ(HostRegEnumKey(k, 2, name, &chars), (u32)HOST_REG_ERROR_NO_MORE_ITEMS) << "no deeper keys, no values";
    chars = 5;
    EXPECT_EQ(HostRegEnumKey(k, 1, name, &chars), (u32)HOST_REG_ERROR_MORE_DATA) << "no room for the terminator";
    EXPECT_EQ(chars, 5u);
    EXPECT_EQ(HostRegEnumKey(k, 0, nullptr, &chars), 87u);
    HostRegCloseKey(k);
}

TEST(HostReg, BadHandlesAndArguments) {
    u32 v = 0, size = 4;
    EXPECT_EQ(HostRegQueryValue(nullptr, u"x", nullptr, &v, &size), 6u);
    HKEY k = nullptr;
    EXPECT_EQ(HostRegOpenKey(nullptr, u"x", KEY_READ, &k), 6u);
    EXPECT_EQ(HostRegCloseKey(nullptr), 6u);
    EXPECT_EQ(HostRegCreateKey(HKEY_CURRENT_USER, u"x", KEY_READ, nullptr), 87u);
    // Far beyond the path length accepted, so the call must refuse it rather than cut it short.
    std::u16string longPath(5000, u'a');
    EXPECT_EQ(HostRegCreateKey(HKEY_CURRENT_USER, longPath.c_str(), KEY_READ, &k), 87u);
    // A null pointer with a size of 4 promises data that is not there.
    EXPECT_EQ(HostRegSetValue(HKEY_CURRENT_USER, u"x", REG_BINARY, nullptr, 4), 87u);
}

// Damaged files are moved aside and read as empty, never trusted.
TEST(HostReg, DamagedFilesAreSetAside) {
    AsAdministrator admin;
    HKEY k = nullptr;
    ASSERT_EQ(HostRegCreateKey(HKEY_LOCAL_MACHINE, u"Good", KEY_ALL_ACCESS, &k), 0u);
    HostRegCloseKey(k);
    std::string file = RegFile("Machine.reg");
    // The bytes of a well-formed file are the pattern from which the damaged ones are made.
    FILE* f = fopen(file.c_str(), "rb");
    ASSERT_TRUE(f);
    std::string good;
    int c;
    while ((c = fgetc(f)) != EOF) good += (char)c;
    fclose(f);

    // Overwrites four bytes at an offset, lowest byte first, so 0x7FFFFFFF is stored as FF FF FF
    // 7F. The text is passed by value, which leaves the good copy unchanged for the next case.
    auto damaged = [](std::string bytes, size_t at, u32 value) {
        for (int i = 0; i < 4; i++) bytes[at + i] = (char)(value >> (8 * i));
        return bytes;
    };
    // The offsets follow the file's layout: magic at 0, version at 4, entry count at 8, then the
    // first entry with its flags at 12 and key length at 16.
    const std::string cases[] = {
        good.substr(0, good.size() - 1),      // cut short
        good + "x",                           // trailing bytes
        "XREG" + good.substr(4),              // bad magic
        damaged(good, 4, 2),                  // unknown version
        damaged(good, 8, 0x7FFFFFFF),         // entry count beyond the file
        damaged(good, 16, 0xFFFFFFF0),        // key length beyond the file
        damaged(good, 12, 0x10),              // unknown entry flags
        std::string("DRE"),                   // shorter than a header
    };
    for (const std::string& bytes : cases) {
        f = fopen(file.c_str(), "wb");
        ASSERT_TRUE(f);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        // The key is reported as not found, just as in an empty root; the open itself must move
        // the file aside.
        EXPECT_EQ(HostRegOpenKey(HKEY_LOCAL_MACHINE, u"Good", KEY_READ, &k), 2u);
        struct stat st;
        EXPECT_EQ(stat((file + ".bad").c_str(), &st), 0);
        EXPECT_NE(stat(file.c_str(), &st), 0);
        // Removed so that the next case cannot pass on the file this one left.
        unlink((file + ".bad").c_str());
    }
    // A value record with a data size beyond the file.
    ASSERT_EQ(HostRegCreateKey(HKEY_LOCAL_MACHINE, u"V", KEY_ALL_ACCESS, &k), 0u);
    u32 v = 1;
    ASSERT_EQ(HostRegSetValue(k, u"n", REG_DWORD, &v, 4), 0u);
    HostRegCloseKey(k);
    // The last case moved the old file away, so V is the first record of a new one and the size
    // field lies at 12 + 10 + 4 + 6 + 6 + 4 = 42.
    f = fopen(file.c_str(), "r+b");
    ASSERT_TRUE(f);
    // Header 12, key record "V" 4+4+2, value record: flags 4, key 4+2, name 4+2, type 4 -> size.
    fseek(f, 12 + 10 + 4 + 6 + 6 + 4, SEEK_SET);
    // Lowest byte first this is 0x000FFFFF, a size of 1048575 bytes in a file of well under a
    // hundred.
    u8 huge[4] = {0xFF, 0xFF, 0x0F, 0x00};
    fwrite(huge, 1, 4, f);
    fclose(f);
    EXPECT_EQ(HostRegOpenKey(HKEY_LOCAL_MACHINE, u"V", KEY_READ, &k), 2u);
}

// Only an administrator changes the machine root; anyone reads it.
TEST(HostReg, OnlyAnAdministratorChangesTheMachineRoot) {
    HKEY k = nullptr;
    {
        AsAdministrator admin;
        ASSERT_EQ(HostRegCreateKey(HKEY_LOCAL_MACHINE, u"Shared\\Key", KEY_ALL_ACCESS, &k), 0u);
        EXPECT_EQ(SetDword(k, u"n", 1), 0u);
        HostRegCloseKey(k);
    }
    // Forced to 0 rather than left to the real answer, which would be yes when the tests run as
    // root.
    HostProcessSetAdminForTest(0);
    EXPECT_EQ(HostRegCreateKey(HKEY_LOCAL_MACHINE, u"Other", KEY_ALL_ACCESS, &k), 5u);
    // The refusal comes at opening because write access is asked for; the same key opens below
    // with KEY_READ.
    EXPECT_EQ(HostRegOpenKey(HKEY_LOCAL_MACHINE, u"Shared\\Key", KEY_ALL_ACCESS, &k), 5u);
    EXPECT_EQ(HostRegDeleteKey(HKEY_LOCAL_MACHINE, u"Shared\\Key"), 5u);
    // The predefined root handle needs no opening, so the write itself has to check the rights.
    EXPECT_EQ(HostRegSetValue(HKEY_LOCAL_MACHINE, u"root", REG_DWORD, "abcd", 4), 5u);
    ASSERT_EQ(HostRegOpenKey(HKEY_LOCAL_MACHINE, u"Shared\\Key", KEY_READ, &k), 0u);
    u32 v = 0;
    EXPECT_EQ(GetDword(k, u"n", &v), 0u);
    EXPECT_EQ(v, 1u);
    EXPECT_EQ(HostRegDeleteValue(k, u"n"), 5u);
    HostRegCloseKey(k);
    // The user's own root stays open to change, and its file is the user's alone.
    ASSERT_EQ(HostRegCreateKey(HKEY_CURRENT_USER, u"Mine", KEY_ALL_ACCESS, &k), 0u);
    EXPECT_EQ(SetDword(k, u"n", 2), 0u);
    HostRegCloseKey(k);
    HostProcessSetAdminForTest(-1);
    struct stat st;
    ASSERT_EQ(stat(RegFile("User.reg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}
