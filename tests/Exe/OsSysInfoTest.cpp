/*
 * Compares the packed system information record and the related queries with the same facts worked
 * out separately from /proc, uname, statvfs and the locale variables. Record fields are read at
 * literal offsets, so the tests also pin the byte layout. The sound description, the drive table
 * path, the os-release path and the locale variables are state that lasts beyond one call; a test
 * sets them before querying and puts them back afterwards. Where the real machine cannot supply
 * every case, small files stand in for the system's own.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "Exe/OsSysInfo.h"
#include "Host/Os/OsEndian.h"
#include "Host/Path/HostPath.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"
#include "Support/TestText.h"

namespace {

std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    // Text of white space alone has no first character to keep, and substr would throw if given
    // npos as its start. Otherwise " ab\n" gives a = 1 and a last position of 2, so 2 characters
    // are kept.
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

}  // namespace

// The first processor's entries of /proc/cpuinfo, and the count of "processor" entries.
struct CpuInfoText {
    // Looked up with operator[], so a field the kernel does not list reads as an empty text, which
    // atoi turns into 0.
    std::map<std::string, std::string> first;
    u32 processors = 0;
};

namespace {

// Blank lines separate the processors' blocks. Fields are kept from the first block, while
// "processor" entries are counted through to the end of the text.
CpuInfoText ReadCpuInfo() {
    CpuInfoText info;
    std::istringstream in(TestReadFile("/proc/cpuinfo"));
    std::string line;
    bool firstBlock = true;
    while (std::getline(in, line)) {
        if (Trim(line).empty()) {
            // A blank line closes the first block only after a processor was seen, so leading
            // blank lines do not lose its fields.
            if (info.processors) firstBlock = false;
            continue;
        }
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string key = Trim(line.substr(0, colon));
        if (key == "processor") info.processors++;
        if (firstBlock) info.first[key] = Trim(line.substr(colon + 1));
    }
    return info;
}

// Builds a record with the drive table taken from the given file (null: the system's).
void RecordWithDrives(const char* driveInfo, u8 record[OS_SYSINFO_SIZE]) {
    OsSysInfoSetTestDriveInfo(driveInfo);
    OsGetSystemInfo(record);
    // Cleared at once, so that records built later read the system's own table again.
    OsSysInfoSetTestDriveInfo(nullptr);
}

}  // namespace

TEST(OsSysInfo, RecordMatchesTheMachine) {
    // Clears any sound device set earlier; the zero checks on bytes 48 to 91 at the end depend on
    // it.
    OsSetSoundInfo(nullptr, nullptr, 0, 0, 0);
    u8 record[OS_SYSINFO_SIZE + 8];
    // The nonzero fill reaches past the record. A field the call forgets to write would stay 0xCC
    // and fail the zero checks, and the 8 extra bytes reveal writing beyond the end.
    memset(record, 0xCC, sizeof record);
    OsGetSystemInfo(record);
    for (u32 i = OS_SYSINFO_SIZE; i < sizeof record; i++) EXPECT_EQ(record[i], 0xCC) << "written past the record";

    EXPECT_EQ(record[0], 3);
    EXPECT_EQ(record[1], 0);
    // 92 is also where the last field ends: a 32-bit value at offset 88.
    EXPECT_EQ(OsLoadLe16(record + 2), 92u);
    EXPECT_EQ(record[5], 0);

    CpuInfoText cpu = ReadCpuInfo();
    ASSERT_GT(cpu.processors, 0u);
    // The record has one byte for the count, so 300 processors are stored as 255, while
    // OsGetProcessorCount still gives 300.
    EXPECT_EQ(record[4], cpu.processors > 255 ? 255u : cpu.processors);
    EXPECT_EQ(OsGetProcessorCount(), cpu.processors);

    // Vendor text and signature.
    EXPECT_EQ(std::string((const char*)record + 12, 12), cpu.first["vendor_id"]);
    u32 family = (u32)atoi(cpu.first["cpu family"].c_str());
    u32 model = (u32)atoi(cpu.first["model"].c_str());
    u32 stepping = (u32)atoi(cpu.first["stepping"].c_str());
    // The signature packs stepping in bits 0 to 3, the low four bits of the model in bits 4 to 7,
    // and the family above them. Family 6, model 158 (0x9E), stepping 10 gives 0x6EA. The kernel
    // adds the extended family to its number, so a family of 25 appears here as 15.
    u32 signature = OsLoadLe16(record + 10);
    EXPECT_EQ(signature & 0xF, stepping);
    EXPECT_EQ((signature >> 4) & 0xF, model & 0xF);
    EXPECT_EQ(signature >> 8, family >= 15 ? 15u : family);
    // Exactly 12 characters with no terminator, hence memcmp and not a string comparison.
    char vendor[12];
    u32 sig = 0;
    OsGetCpuId(vendor, &sig);
    EXPECT_EQ(memcmp(vendor, record + 12, 12), 0);
    EXPECT_EQ(sig, signature);

    // Feature flags against the kernel's flag names.
    std::set<std::string> flags;
    std::istringstream words(cpu.first["flags"]);
    for (std::string w; words >> w;) flags.insert(w);
    // The kernel's name for SSE3 is "pni".
    struct {
        const char* name;
        u32 flag;
    } features[] = {{"cmov", OS_CPU_CMOV}, {"mmx", OS_CPU_MMX}, {"sse", OS_CPU_SSE},
                    {"sse2", OS_CPU_SSE2}, {"pni", OS_CPU_SSE3}, {"tsc", OS_CPU_TSC}};
    u32 features16 = OsLoadLe16(record + 6);
    for (auto& f : features) EXPECT_EQ((features16 & f.flag) != 0, flags.count(f.name) != 0) << f.name;
    // The 3DNow flag is expected from AMD processors alone; for another vendor it must be clear
    // whatever the kernel lists.
    if (cpu.first["vendor_id"] != "AuthenticAMD") {
        EXPECT_EQ(features16 & OS_CPU_3DNOW, 0u);
    } else {
        EXPECT_EQ((features16 & OS_CPU_3DNOW) != 0, flags.count("3dnow") != 0);
    }

    // The clock is measured only with a time-stamp counter, and lands in a plausible range.
    u32 mhz = OsLoadLe16(record + 8);
    if (features16 & OS_CPU_TSC) {
        EXPECT_GE(mhz, 100u);
        EXPECT_LE(mhz, 10000u);
    } else {
        EXPECT_EQ(mhz, 0u);
    }

    // No Windows version on this host.
    EXPECT_EQ(record[24], 0);
    EXPECT_EQ(record[25], 0);

    // Physical memory: MemTotal rounded to the nearest megabyte.
    std::istringstream mem(TestReadFile("/proc/meminfo"));
    unsigned long long kb = 0;
    // Reads word by word, so the number right after "MemTotal:" is the next thing extracted.
    for (std::string key; mem >> key;) {
        if (key == "MemTotal:") {
            mem >> kb;
            break;
        }
    }
    ASSERT_GT(kb, 0ull);
    // Adding half a megabyte before the shift rounds to nearest: 1536 kB becomes 2 and 1535 kB
    // becomes 1. The record's field has 16 bits, so larger results stay at 0xFFFF.
    unsigned long long mb = (kb * 1024 + 0x80000) >> 20;
    EXPECT_EQ(OsLoadLe16(record + 26), mb > 0xFFFF ? 0xFFFFu : (u32)mb);

    // Machine flags: the connection state is unknown; the drive bits follow the kernel's table.
    u32 machine = OsLoadLe32(record + 28);
    EXPECT_EQ(machine & (OS_MACHINE_MODEM | OS_MACHINE_CONNECTION_UNKNOWN), (u32)OS_MACHINE_CONNECTION_UNKNOWN);
    EXPECT_EQ(machine & ~0xFu, 0u);
    // With no kernel table the answer is certain: drive unknown and no DVD bit. What a real table
    // leads to depends on the machine, so those cases are tested with written tables in
    // DriveFlagsFromTheDriveTable.
    if (access("/proc/sys/dev/cdrom/info", R_OK) != 0) {
        EXPECT_EQ(machine & (OS_MACHINE_DVD | OS_MACHINE_DRIVE_UNKNOWN), (u32)OS_MACHINE_DRIVE_UNKNOWN);
    }

    // Display adapter, driver build, video memory and Direct3D level: unknown (0).
    for (u32 i = 32; i < 48; i++) EXPECT_EQ(record[i], 0) << "offset " << i;
    // No sound device chosen.
    for (u32 i = 48; i < 92; i++) EXPECT_EQ(record[i], 0) << "offset " << i;
}

// The processor clock's 100 ms measurement runs at the thread's own priority: a busy wait in
// a real-time class would hold a core from every other program (also where the system allows
// it, as root).
TEST(OsSysInfo, TheClockIsMeasuredAtTheThreadsOwnPriority) {
    // Linux keeps the scheduling policy per thread, so the watcher needs the id of the thread that
    // makes the call.
    const pid_t self = (pid_t)syscall(SYS_gettid);
    std::atomic<bool> done{false};
    std::atomic<int> policy{SCHED_OTHER};
    // Polls without pausing while the record is built, and remembers a policy other than the
    // normal one even if it is restored before the call returns.
    std::thread watch([&] {
        while (!done.load()) {
            int p = sched_getscheduler(self);
            if (p >= 0 && p != SCHED_OTHER) policy.store(p);
        }
    });
    u8 record[OS_SYSINFO_SIZE];
    OsGetSystemInfo(record);
    // Must come before the join, which would otherwise wait forever.
    done.store(true);
    watch.join();
    EXPECT_EQ(SCHED_OTHER, policy.load());
    // A clock of 0 would mean that no measurement took place and that the watcher had nothing to
    // observe.
    EXPECT_GT(OsLoadLe16(record + 8), 0u) << "measured";
}

TEST(OsSysInfo, SoundDeviceFields) {
    struct Case {
        const char* name;
        const char* vendor;
        u32 c2d, c3d, eax;
        const char* wantName;  // the 24 bytes as kept (zero-padded)
        const char* wantVendor;
        // The eax value sits in the low four bits, c2d starts at bit 4 and c3d at bit 16. The
        // first case gives 3 | 0x200 | 0x100000 = 0x100203. The shift by 12 binds tighter than the
        // |, so it applies to the 16 alone.
        u32 wantCaps;
    } cases[] = {
        // Long texts keep exactly their first 24 and 16 bytes, unterminated.
        {"Primary Sound Driver With A Long Name", "Creative Technology Ltd", 32, 16, 3,
         "Primary Sound Driver Wit", "Creative Technol", 3u | ((32u | 16u << 12) << 4)},
        // A shorter name afterwards leaves no bytes of the longer one behind.
        {"HDA", "Intel", 1, 0, 0, "HDA", "Intel", 1u << 4},
        {nullptr, nullptr, 0, 4095, 5, "", "", 5u | (4095u << 16)},
    };
    for (const Case& c : cases) {
        OsSetSoundInfo(c.name, c.vendor, c.c2d, c.c3d, c.eax);
        u8 record[OS_SYSINFO_SIZE];
        OsGetSystemInfo(record);
        // Zero-filled, so comparing the full 24 and 16 bytes checks the padding too. The longest
        // expected texts fill their arrays exactly and leave no room for a terminator.
        char name[24] = {}, vendor[16] = {};
        memcpy(name, c.wantName, strlen(c.wantName));
        memcpy(vendor, c.wantVendor, strlen(c.wantVendor));
        EXPECT_EQ(memcmp(record + 48, name, 24), 0) << c.wantName;
        EXPECT_EQ(memcmp(record + 72, vendor, 16), 0) << c.wantVendor;
        EXPECT_EQ(OsLoadLe32(record + 88), c.wantCaps) << c.wantName;
    }
    // The description persists between records, so it is cleared for the tests that follow.
    OsSetSoundInfo(nullptr, nullptr, 0, 0, 0);
}

TEST(OsSysInfo, DriveFlagsFromTheDriveTable) {
    const char* header = "CD-ROM information, Id: cdrom.c 3.20 2003/12/17\n\n";
    // Names and answers are matched by column, and a 1 for one drive is enough to set the DVD bit.
    // The name counts only when the drive gave no answer: "dvd0" alone counts as a DVD drive, but
    // "DVDrw" with an answer of 0 does not.
    struct Case {
        const char* table;  // null: no table file at all
        u32 want;           // bits 2 and 3
        const char* what;
    } cases[] = {
        {nullptr, OS_MACHINE_DRIVE_UNKNOWN, "no table"},
        {"", OS_MACHINE_DRIVE_UNKNOWN, "no drive listed"},
        {"drive name:\t\tsr0\ndrive speed:\t\t24\nCan read DVD:\t\t1\n", OS_MACHINE_DVD, "one DVD drive"},
        {"drive name:\t\tsr0\nCan read DVD:\t\t0\n", 0, "a CD drive only"},
        {"drive name:\t\tsr1\tsr0\nCan play audio:\t\t1\t1\nCan read DVD:\t\t0\t1\n", OS_MACHINE_DVD,
         "the second of two drives reads DVDs"},
        {"drive name:\t\tdvd0\n", OS_MACHINE_DVD, "a name holding dvd, drive not answering"},
        {"drive name:\t\tDVDrw\nCan read DVD:\t\t0\n", 0, "a name holding dvd, drive reads CDs only"},
        {"drive name:\t\tsr0\tsr1\nCan read DVD:\t\t0\n", 0, "second drive did not answer"},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string path = std::string(TestDataRoot()) + "/drives" + std::to_string(n++);
        // For a null table no file is written, yet the path is still passed on. Passing null
        // instead would select the system's table and make the result depend on the machine.
        if (c.table) {
            FILE* f = fopen(path.c_str(), "w");
            ASSERT_TRUE(f);
            fputs(header, f);
            fputs(c.table, f);
            fclose(f);
        }
        u8 record[OS_SYSINFO_SIZE];
        RecordWithDrives(path.c_str(), record);
        u32 machine = OsLoadLe32(record + 28);
        EXPECT_EQ(machine & (OS_MACHINE_DVD | OS_MACHINE_DRIVE_UNKNOWN), c.want) << c.what;
        EXPECT_TRUE(machine & OS_MACHINE_CONNECTION_UNKNOWN) << c.what;
        unlink(path.c_str());
    }
}

// The system as reports name it: the kernel as uname gives it, and the distribution from
// os-release, whose values may be quoted and escaped.
TEST(OsSysInfo, SystemNameFromUnameAndOsRelease) {
    struct utsname u;
    ASSERT_EQ(0, uname(&u));
    std::string expectKernel = std::string(u.sysname) + " " + u.release + " " + u.machine;
    // PRETTY_NAME wins when present; otherwise NAME is used, followed by VERSION_ID if there is
    // one, and "unknown" is the last resort. PRETTY_NAME_EXTRA shows that a key has to match as a
    // whole, not by its beginning.
    struct Case {
        const char* file;  // null: no file
        const char* distribution;
    } cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Single quoted'\n", "Single quoted"},
        {"PRETTY_NAME=Unquoted\n", "Unquoted"},
        {"PRETTY_NAME=\"Say \\\"hi\\\" \\\\ \\$x\"\n", "Say \"hi\" \\ $x"},
        {"NAME=Plain\nVERSION_ID=7\n", "Plain 7"},
        {"NAME=Plain\nPRETTY_NAME_EXTRA=x\n", "Plain"},
        {"# nothing\n", "unknown"},
        {nullptr, "unknown"},
    };
    std::string path = std::string(TestDataRoot()) + "/os-release";
    for (const Case& c : cases) {
        // Removes the previous case's file, which the case without a file would otherwise read.
        unlink(path.c_str());
        if (c.file) TestWriteFile(path, c.file);
        OsSysInfoSetTestOsRelease(path.c_str());
        char kernel[256], distribution[256];
        OsGetSystemName(kernel, sizeof kernel, distribution, sizeof distribution);
        EXPECT_EQ(expectKernel, kernel);
        EXPECT_STREQ(c.distribution, distribution) << (c.file ? c.file : "no file");
    }
    OsSysInfoSetTestOsRelease(nullptr);
    // Texts are cut to their room.
    char small[6];
    // Six bytes hold five characters and the terminator. Both texts go to the same buffer, so the
    // length checked belongs to whichever is written last.
    OsGetSystemName(small, sizeof small, small, sizeof small);
    EXPECT_EQ(5u, strlen(small));
}

TEST(OsSysInfo, DiskFreeSpace) {
    std::string root = TestDataRoot();
    struct statvfs vfs;
    ASSERT_EQ(statvfs(root.c_str(), &vfs), 0);
    // f_bavail leaves out the blocks reserved for root, and it counts in units of f_frsize, not
    // f_bsize.
    u64 expected = (u64)vfs.f_bavail * vfs.f_frsize;
    // Others write to the same volume meanwhile: allow some drift.
    const u64 slack = 256ull << 20;

    std::u16string dir = TestClientPath(root);
    u64 plain = OsGetDiskFreeSpace(dir.c_str());
    u64 slashed = OsGetDiskFreeSpace((dir + u"\\").c_str());
    EXPECT_GT(plain, 0u);
    // The values are unsigned, so the smaller is subtracted from the larger; the other order would
    // wrap to a huge number.
    EXPECT_LE(plain > expected ? plain - expected : expected - plain, slack);
    EXPECT_LE(plain > slashed ? plain - slashed : slashed - plain, slack);

    // The added separator makes the path name a folder: a file's path gives nothing.
    std::string file = root + "/free-space-file";
    // The file has to exist, so that the 0 below comes from its not being a folder and not from a
    // missing path.
    FILE* f = fopen(file.c_str(), "w");
    ASSERT_TRUE(f);
    fclose(f);
    EXPECT_EQ(OsGetDiskFreeSpace(TestClientPath(file).c_str()), 0u);
    unlink(file.c_str());

    EXPECT_EQ(OsGetDiskFreeSpace(TestClientPath(root + "/no-such-folder").c_str()), 0u);
    EXPECT_EQ(OsGetDiskFreeSpace(nullptr), 0u);
    // 300 letters exceed both the classic Windows path limit of 260 and the usual Linux name limit
    // of 255; the result is 0, as for a missing folder.
    std::u16string tooLong = dir + u"\\" + std::u16string(300, u'a');
    EXPECT_EQ(OsGetDiskFreeSpace(tooLong.c_str()), 0u);
}

// Sets the locale variables for one case and restores them afterwards.
class LocaleEnv {
public:
    // A null argument removes the variable, while "" sets it to an empty text, and the locale
    // tests need both. The old values are copied into strings before anything is changed, because
    // setenv may invalidate what getenv returned.
    LocaleEnv(const char* all, const char* messages, const char* lang) {
        for (int i = 0; i < 3; i++) {
            const char* v = getenv(kNames[i]);
            saved_[i] = v ? v : "";
            // Kept apart from the text, since an empty saved_ entry could mean either an unset or
            // an empty variable.
            had_[i] = v != nullptr;
        }
        Set(0, all);
        Set(1, messages);
        Set(2, lang);
    }
    ~LocaleEnv() {
        for (int i = 0; i < 3; i++) Set(i, had_[i] ? saved_[i].c_str() : nullptr);
    }

private:
    // The index follows the order of kNames: LC_ALL, LC_MESSAGES, LANG.
    static void Set(int i, const char* v) {
        if (v) setenv(kNames[i], v, 1);
        else unsetenv(kNames[i]);
    }
    static constexpr const char* kNames[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::string saved_[3];
    bool had_[3];
};

TEST(OsSysInfo, LanguageAndTerritoryFromTheLocale) {
    // Language and territory are judged separately: es_PR keeps language 5 but has territory 0,
    // where es_ES has -1. Chinese needs its territory to pick a language: CN and SG give 7, TW, HK
    // and MO give 6, and a bare "zh" falls back to 0. Encoding and "@" suffixes do not affect the
    // result.
    struct Case {
        const char* lang;
        u32 language;
        i32 territory;
    } cases[] = {
        {"es_ES.UTF-8", 5, -1}, {"ca_ES", 5, -1},  {"eu_ES", 5, -1},    {"gl_ES", 5, -1},
        {"es_PR", 5, 0},        {"zh_CN.UTF-8", 7, -1}, {"zh_SG", 7, -1}, {"zh_TW.Big5", 6, -1},
        {"zh_HK", 6, -1},       {"zh_MO", 6, -1},  {"zh", 0, -1},       {"de_AT.UTF-8@euro", 3, -1},
        {"fr_CA", 2, 0},        {"it_IT", 4, -1},  {"ja_JP.eucJP", 8, -1}, {"ko_KR.UTF-8", 1, 1},
        {"pl_PL", 9, -1},       {"ru_RU", 10, -1}, {"en_US.UTF-8", 0, 0}, {"en_GB", 0, -1},
        {"en_JM", 0, 0},        {"C", 0, -1},      {"C.UTF-8", 0, -1},  {"POSIX", 0, -1},
    };
    for (const Case& c : cases) {
        // LC_ALL and LC_MESSAGES are removed so that the host's own settings cannot override the
        // LANG under test. The object lives for one pass, so the variables are restored before the
        // next case.
        LocaleEnv env(nullptr, nullptr, c.lang);
        EXPECT_EQ(OsGetDefaultLanguage(), c.language) << c.lang;
        EXPECT_EQ(OsGetTerritory(), c.territory) << c.lang;
    }
    {
        LocaleEnv env(nullptr, nullptr, nullptr);
        EXPECT_EQ(OsGetDefaultLanguage(), 0u);
        EXPECT_EQ(OsGetTerritory(), -1);
    }
    {
        // LC_ALL rules over LANG; an empty one does not count.
        LocaleEnv env("de_DE", nullptr, "ko_KR");
        EXPECT_EQ(OsGetDefaultLanguage(), 3u);
        EXPECT_EQ(OsGetTerritory(), -1);
    }
    {
        LocaleEnv env("", "fr_FR", "ko_KR");
        // The empty LC_ALL is passed over and LC_MESSAGES outranks LANG, so French (2) is chosen
        // over Korean (1).
        EXPECT_EQ(OsGetDefaultLanguage(), 2u);
    }
    {
        LocaleEnv env("", "", "ko_KR");
        EXPECT_EQ(OsGetDefaultLanguage(), 1u);
        EXPECT_EQ(OsGetTerritory(), 1);
    }
    // The ANSI code page of this system is Windows-1252.
    EXPECT_EQ(OsGetCodePageGroup(), 1u);
}

namespace {

// Gives an empty text both when the command cannot be started and when it prints nothing; the
// caller takes either as no answer. Output longer than the buffer is gathered piece by piece.
std::string CommandLine(const char* command) {
    std::string s;
    FILE* p = popen(command, "r");
    if (!p) return s;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) s += buf;
    pclose(p);
    return Trim(s);
}

}  // namespace

TEST(OsSysInfo, UserAndComputerNames) {
    wchar out[300];
    OsGetComputerName(300, out);
    std::string host = Trim(TestReadFile("/proc/sys/kernel/hostname"));
    // The buffer has ample room, so the cut to 15 characters is the function's own; 15 is the
    // Windows limit for a computer name.
    EXPECT_EQ(TestNarrow(out), host.substr(0, 15));

    std::string user = CommandLine("id -un 2>/dev/null");
    OsGetUserName(300, out);
    if (!user.empty()) {
        EXPECT_EQ(TestNarrow(out), user);
    }

    // A small buffer gets a cut, terminated name; size 0 leaves it alone.
    wchar small[4] = {u'x', u'x', u'x', u'x'};
    OsGetComputerName(3, small);
    // Room for 3 units leaves two characters and the terminator.
    EXPECT_EQ(TestNarrow(small), host.substr(0, 2));
    small[0] = u'x';
    OsGetUserName(0, small);
    EXPECT_EQ(small[0], u'x');

    u32 major = 0, minor = 0;
    OsGetVersion(&major, &minor);
    // The expected text ends before the second dot of the kernel release: "6.1.0-18-amd64" has
    // dots at 1 and 3, so its first 3 characters, "6.1", are compared.
    std::string release = Trim(TestReadFile("/proc/sys/kernel/osrelease"));
    EXPECT_EQ(std::to_string(major) + "." + std::to_string(minor),
              release.substr(0, release.find('.', release.find('.') + 1)));
}

TEST(OsSysInfo, GuidsAreFreshVersion4) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; i++) {
        u8 guid[16];
        ASSERT_EQ(OsCreateGuid(guid), 1u);
        // A Windows GUID stores its third field little-endian in bytes 6 and 7, so the version is
        // in the high half of byte 7. The variant is the top two bits of byte 8, binary 10.
        EXPECT_EQ(guid[7] >> 4, 4) << "version nibble";
        EXPECT_EQ(guid[8] >> 6, 2) << "variant bits";
        // The length is given because a GUID may contain zero bytes, which would cut a plain C
        // string short and make different GUIDs look equal.
        seen.insert(std::string((const char*)guid, 16));
    }
    EXPECT_EQ(seen.size(), 64u);
}

TEST(OsSysInfo, GrantFileAccessOpensTheFileToEveryone) {
    std::string file = std::string(TestDataRoot()) + "/granted";
    FILE* f = fopen(file.c_str(), "w");
    ASSERT_TRUE(f);
    fclose(f);
    // Starts from owner-only access, so the final mode must come from the call and not from the
    // umask at creation.
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    OsGrantFileAccess(TestClientPath(file).c_str());
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // The mask drops the file type bits. Everyone gets read and write, and nobody gets execute.
    EXPECT_EQ(st.st_mode & 0777, 0666u);
    unlink(file.c_str());

    // Missing files and null paths are left alone.
    OsGrantFileAccess(TestClientPath(file).c_str());
    OsGrantFileAccess(nullptr);
}
