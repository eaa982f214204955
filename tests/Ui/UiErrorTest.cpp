// Error texts of failed session operations, read back word by word, and the frames that show
// them: every rule of the error screen as a table.
#include <arpa/inet.h>
#include <zlib.h>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/Ctl.h"
#include "Ui/UiError.h"
#include "Ui/UiMsgBox.h"
#include "Ui/UiTestHarness.h"
#include "Ui/UiTestText.h"

using namespace uitest;

namespace {

ExeAddress Address(u32 a, u32 b, u32 c, u32 d, u16 port) {
    ExeAddress out = {};
    out.family = 2;
    out.ip = htonl(a << 24 | b << 16 | c << 8 | d);
    out.port = htons(port);
    return out;
}

void PutLe32(std::string& s, size_t at, u32 v) {
    for (int k = 0; k < 4; k++) s[at + k] = (char)(v >> (8 * k));
}

// The saved travel file (archive file 11) naming a game server, as the mission client writes
// it: 73 bytes with the server block at 17 and the CRC-32 of the first 69 bytes at the end.
void SaveTravel(const ExeAddress& server) {
    std::string d(73, '\0');
    d[0] = 1;
    PutLe32(d, 1, ProductBuildId());
    memcpy(&d[17], &server, 24);
    PutLe32(d, 65, TimeGetMinutes2001());
    PutLe32(d, 69, (u32)crc32(0, (const Bytef*)d.data(), 69));
    HFile f = FileOpenId(11, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(nullptr, f);
    FileWrite(f, d.data(), (u32)d.size());
    HandleClose(f);
}

class UiErrorTest : public UiFixture {
protected:
    std::string Text(u32 kind, const UiErrorReply& reply, u64* code = nullptr) {
        u64 c = 0xDEAD;
        std::string out = Describe(UiErrorText(kind, &reply, &c));
        if (code) *code = c;
        return out;
    }
};

UiErrorReply Reply(u32 result) {
    UiErrorReply r{};
    r.result = result;
    return r;
}

}  // namespace

TEST_F(UiErrorTest, TextsByKindAndCode) {
    UiErrorReply named = Reply(22);
    named.name = u"Name";
    UiErrorReply text21 = Reply(21);
    text21.text = u"Param";
    UiErrorReply flagged = Reply(19);
    flagged.flag = 1;
    struct Case {
        u32 kind;
        UiErrorReply reply;
        const char* text;
    } cases[] = {
        {13, named, "1270{7:'Name'}"},
        {16, named, "1270{7:'Name'}"},
        {14, Reply(18), "1280"},
        {14, text21, "1277{7:'Param'}"},
        {18, text21, "1277{7:'Param'}"},
        {14, Reply(32), "1261"},
        {14, Reply(128), "81872{10:81862}"},
        {14, Reply(225), "81873{10:81864}"},
        {14, Reply(227), "89055"},
        {16, Reply(70), "1252"},
        {18, Reply(68), "1269"},
        {29, Reply(19), "1289"},
        {29, flagged, "1290"},
        {29, Reply(33), "1291"},
        {37, Reply(29), "1274{7:''}"},
        {203, Reply(232), "88054{7:''}"},
        // Codes of no rule fall to the common table; a code missing there is 1272.
        {31, Reply(3), "1262"},
        {31, Reply(167), "31413{10:31412}"},
        {31, Reply(247), "99707"},
        {31, Reply(999), "1272"},
        {99, Reply(104), "1246"},
        {37, Reply(232), "1272"},
    };
    for (const Case& c : cases) {
        u64 code = 0;
        EXPECT_EQ(c.text, Text(c.kind, c.reply, &code)) << c.kind << " " << c.reply.result;
        EXPECT_EQ(c.reply.result, code);
    }
    EXPECT_ED_ASSERT_IN(UiErrorText(14, &cases[0].reply, nullptr), "UiError");
}

// Suspensions: whole hours rounded up, at least one; a year of hours or more is permanent.
// The hours are counted in 64 bits, so that a huge number of minutes stays permanent.
TEST_F(UiErrorTest, SuspensionTexts) {
    struct Case {
        u32 minutes, reason;
        const char* text;
    } cases[] = {
        {0, 1, "1271"},
        {1, 1, "1319{1:1}"},
        {60, 2, "1321{1:1}"},
        {61, 4, "1322{1:2}"},
        {525540, 5, "1318{1:8759}"},
        {525541, 5, "1309"},
        {525541, 3, "1310"},
        {0xFFFFFFFFu, 7, "1307"},
        {90, 25, "79423{10:81877,1:2}"},
        {90, 30, "88053{1:2}"},
        {525600, 29, "88053"},
        {90, 99, "1323{1:2}"},
    };
    for (const Case& c : cases) {
        UiErrorReply r = Reply(45);
        r.suspensionMinutes = c.minutes;
        r.suspensionReason = c.reason;
        EXPECT_EQ(c.text, Text(14, r)) << c.minutes << " " << c.reason;
    }
}

// The diagnostic line follows a login text only when its first number is set.
TEST_F(UiErrorTest, LoginDiagnosticLine) {
    UiErrorReply r = Reply(18);
    r.diag1 = 6, r.diag2 = 7, r.diag3 = -8;
    EXPECT_EQ("1280", Text(14, r));
    r.diag0 = -5;
    EXPECT_EQ("1280+8{7:'\n\n[-5:6:7:-8]'}", Text(14, r));
    r.diag1 = 65535;
    EXPECT_EQ("1280+8{7:'\n\n[-5:65535:7:-8]'}", Text(14, r));
    EXPECT_EQ("1272", Text(35, r)) << "only the login reply has the line";
}

// Store codes 175 and 179 carry the payment provider's sub-code: its text and the combined
// code number, or the store code's own text when the sub-code has none.
TEST_F(UiErrorTest, StoreTextsAndCombinedCodes) {
    struct Case {
        u32 kind, result, sub;
        const char* text;
        u64 code;
    } cases[] = {
        {55, 175, 1022, "38529", 1751022},
        // Large sub-codes: the combined number is kept whole, never cut to 32 bits.
        {55, 175, 8250000, "1272", 10000000},
        {59, 179, 0xFFFFFFFF, "1272", 1790000ull + 0xFFFFFFFFull},
        {59, 175, 1050, "1272", 1751050},
        {60, 179, 1001, "39379", 1791001},
        {60, 179, 1008, "39386", 1791008},
        {60, 179, 1009, "39388", 1791009},
        {55, 175, 1346, "81472", 1751346},
        {55, 175, 1347, "1272", 1751347},
        {55, 175, 1000, "1272", 1751000},
        {55, 173, 0, "40825", 173},
        {55, 174, 0, "41252", 174},
        {55, 104, 0, "1246", 104},
    };
    for (const Case& c : cases) {
        UiErrorReply r = Reply(c.result);
        r.subCode = c.sub;
        r.address = Address(10, 0, 0, 1, 6112);  // stores have no address decoration
        u64 code = 0;
        EXPECT_EQ(c.text, Text(c.kind, r, &code)) << c.result << "/" << c.sub;
        EXPECT_EQ(c.code, code) << c.result << "/" << c.sub;
    }
    EXPECT_EQ(39474u, UiErrorProviderTextId(1110));
    EXPECT_EQ(0u, UiErrorProviderTextId(1130));
    EXPECT_EQ(81087u, UiErrorProviderTextId(1339));
}

// The server address decoration: the reply's address, and for code 7 the saved game server
// when it differs; code 8 names the territory with the address once.
TEST_F(UiErrorTest, AddressDecorations) {
    UiErrorReply r = Reply(5);
    EXPECT_EQ("1258", Text(14, r)) << "no address";
    r.address = Address(1, 2, 3, 4, 5);
    EXPECT_EQ("1241{10:1258,11:8{7:'1.2.3.4:5'}}", Text(14, r));
    EXPECT_EQ("1258", Text(16, r)) << "the account-edit reply has no address";
    r.result = 7;
    EXPECT_EQ("1241{10:1257,11:8{7:'1.2.3.4:5'}}", Text(29, r)) << "no saved travel";
    SaveTravel(Address(1, 2, 3, 4, 5));
    EXPECT_EQ("1241{10:1257,11:8{7:'1.2.3.4:5'}}", Text(29, r)) << "the same server";
    SaveTravel(Address(9, 8, 7, 6, 5));
    EXPECT_EQ("38864{10:1257,11:8{7:'1.2.3.4:5'},12:8{7:'9.8.7.6:5'}}", Text(29, r));
    UiErrorReply none = Reply(7);
    EXPECT_EQ("1241{10:1257,11:8{7:'9.8.7.6:5'}}", Text(33, none)) << "the saved server alone";
    UiErrorReply territory = Reply(8);
    territory.territory = 1;
    EXPECT_EQ("1295{10:2580,11:17}", Text(14, territory));
    territory.address = Address(1, 2, 3, 4, 5);
    EXPECT_EQ("1296{10:2580,11:8{7:'1.2.3.4:5'},12:17}", Text(14, territory));
    territory.territory = 99;
    EXPECT_EQ("1296{10:100298,11:8{7:'1.2.3.4:5'},12:17}", Text(14, territory));
}

TEST_F(UiErrorTest, CodesPrintedWithThreeDigitsAndNamedTexts) {
    EXPECT_EQ("1240{10:1257,8:'007'}", Describe(UiErrorAppendCode(7, TextFromId(1257))));
    EXPECT_EQ("1240{10:1272,8:'1751022'}", Describe(UiErrorAppendCode(1751022, TextFromId(1272))));
    EXPECT_EQ("1240{10:1272,8:'18446744073709551615'}", Describe(UiErrorAppendCode(~0ull, TextFromId(1272))));
    EXPECT_EQ("1275{7:'Bob'}", Describe(UiErrorNamedText(31, u"Bob")));
    EXPECT_EQ("1258", Describe(UiErrorNamedText(5, u"Bob")));
    u32 flag = 1;
    EXPECT_EQ("1262", Describe(UiErrorCodeText(4, &flag)));
    EXPECT_EQ(0u, flag);
    EXPECT_EQ(2575u, UiTerritoryTextId(-2));
    EXPECT_EQ(2577u, UiTerritoryTextId(6));
    EXPECT_EQ(100298u, UiTerritoryTextId(7));
}

// The frame that shows an error: the message box with the code, the OK/cancel box without
// it for code 104, the re-authentication prompt for code 14, a check box for code 227. A
// store code shows its whole combined number, however large its provider's sub-code.
TEST_F(UiErrorTest, FramesByCode) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, StartUi(false));
    In([] {
        HFrame parent = FrCreate(0, 0, 0, FrDefProc, 0, nullptr);
        struct Case {
            u32 kind, code, sub;
            FrProc proc;
            u32 style;
            const char* text;
        } cases[] = {
            {14, 7, 0, UiMsgBoxProc, 0xA0, "1240{10:1257,8:'007'}"},
            {14, 104, 0, UiMsgBoxProcOkCancel, 0xA0, "1246"},
            {14, 227, 0, UiMsgBoxProc, 0x20A0, "1240{10:89055,8:'227'}"},
            {14, 14, 0, UiMsgBoxProcYesNo, 0x80, nullptr},
            {55, 175, 8250000, UiMsgBoxProc, 0xA0, "1240{10:1272,8:'10000000'}"},
            // 1750000 + this sub-code is 14 in 32 bits: still the store's message box.
            {60, 175, 0xFFE54C1E, UiMsgBoxProc, 0xA0, "1240{10:1272,8:'4294967310'}"},
        };
        u32 id = 1;
        for (const Case& c : cases) {
            UiErrorReply r = Reply(c.code);
            r.subCode = c.sub;
            HFrame f = UiErrorShow(parent, id, c.kind, &r);
            ASSERT_NE(0u, f) << c.code;
            EXPECT_EQ(f, FrGetChild(parent, id));
            EXPECT_TRUE(FrHasProc(f, c.proc)) << c.code;
            EXPECT_EQ(c.style, FrTestStyle(f, 0xFFFFFFFFu) & 0x20A0) << c.code;
            if (c.text) {
                // The box's control shows the text in its view.
                HFrame view = FrGetChild(FrGetChild(f, 0), 1);
                ASSERT_NE(0u, view);
                Array<wchar> shown;
                CtlTextMlGetSourceText(CtlViewGetContent(view), &shown);
                EXPECT_EQ(c.text, Describe(shown.data)) << c.code;
            }
            id++;
        }
    });
}
