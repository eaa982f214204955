// Error texts and error frames of failed session operations.
#include "Ui/UiError.h"

#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Str.h"
#include "MsCli/MsCli.h"
#include "Net/Gc/Gc.h"
#include "Ui/Ui.h"
#include "Ui/UiMsgBox.h"

namespace {

// Turns a failed operation into a text and a message box. UiErrorShow is the full path:
// UiErrorText picks a text by operation kind and result and hands back the code to display, and
// UiErrorCreateFrame uses that code to choose the box and append the number. Texts special to a
// kind come first, then the common table, then a general fallback. UiErrorShowCode and
// UiErrorShowNamed are shorter ways in for callers without a reply.
const char kUiErrorSrc[] = "UiError";

// ---- the common error-code table ----

struct CodeText {
    u32 code;
    u32 text;
};

// A code that is not listed gets text 1272 from UiErrorCodeText.
const CodeText kCodeTexts[] = {
    {3, 1262},    {4, 1262},    {5, 1258},    {6, 1255},    {7, 1257},    {9, 1283},   {10, 1262},   {11, 1265},
    {12, 1256},   {13, 1262},   {15, 1262},   {16, 1262},   {17, 1279},   {19, 1262},  {20, 1262},   {24, 1262},
    {26, 1264},   {34, 1302},   {35, 1282},   {40, 1262},   {41, 1266},   {42, 1262},  {43, 1267},   {44, 1268},
    {45, 1271},   {46, 1262},   {47, 1281},   {48, 1262},   {49, 1263},   {50, 1262},  {56, 1262},   {57, 1262},
    {58, 1253},   {72, 1262},   {93, 1284},   {94, 1299},   {95, 1300},   {102, 1244}, {103, 1243},  {104, 1246},
    {105, 1247},  {107, 1254},  {109, 1262},  {116, 1288},  {119, 1250},  {120, 1248}, {121, 1249},  {122, 1251},
    {125, 1297},  {126, 1298},  {127, 1262},  {133, 1245},  {140, 1306},  {141, 1305}, {164, 1259},  {165, 1260},
    {180, 61773}, {181, 41983}, {186, 47358}, {207, 59815}, {223, 81475}, {241, 1262}, {247, 99707},
};

// ---- the payment provider's sub-codes: a range of codes maps in order onto a range of texts ----

struct ProviderRange {
    u32 first, last, text;
};

// Sub-code 1010 lies in 1009-1021, so its text is 39388 + 1 = 39389. Sub-codes in the gaps, such
// as 1034, have no text and give 0.
const ProviderRange kProviderTexts[] = {
    {1001, 1008, 39379}, {1009, 1021, 39388}, {1022, 1022, 38529}, {1023, 1032, 39401}, {1036, 1049, 39411},
    {1051, 1071, 39425}, {1072, 1072, 40463}, {1073, 1078, 39446}, {1079, 1080, 38534}, {1081, 1082, 39452},
    {1083, 1087, 39372}, {1088, 1089, 39454}, {1090, 1090, 39377}, {1091, 1092, 39456}, {1093, 1093, 39378},
    {1094, 1110, 39458}, {1111, 1111, 39387}, {1112, 1125, 39475}, {1126, 1126, 40833}, {1129, 1129, 78168},
    {1131, 1131, 38529}, {1132, 1132, 77601}, {1133, 1133, 77643}, {1175, 1175, 58887}, {1187, 1187, 68153},
    {1188, 1188, 77602}, {1189, 1189, 81086}, {1190, 1203, 81326}, {1204, 1204, 81088}, {1205, 1238, 81340},
    {1239, 1240, 81089}, {1241, 1252, 81374}, {1253, 1253, 81091}, {1254, 1255, 81386}, {1256, 1257, 81092},
    {1258, 1288, 81388}, {1289, 1289, 81094}, {1290, 1296, 81419}, {1297, 1297, 81095}, {1298, 1322, 81426},
    {1323, 1323, 81096}, {1324, 1338, 81451}, {1339, 1339, 81087}, {1340, 1346, 81466},
};

// ---- suspensions ----

const CodeText kSuspendedHours[] = {
    {1, 1319},  {2, 1321},  {4, 1322},  {5, 1318},   {6, 1317},   {7, 1316},   {10, 1320},
    {12, 1324}, {13, 1325}, {14, 1326}, {15, 1327},  {16, 1328},  {17, 1329},  {18, 1330},
    {19, 1331}, {21, 1333}, {22, 1334}, {28, 85985}, {29, 88053}, {30, 88053},
};
// Used from 8760 hours (365 days) upwards, where the text no longer states a duration.
const CodeText kSuspendedForever[] = {
    {4, 1315},  {5, 1309},   {6, 1308},   {7, 1307},   {16, 1311},  {17, 1312},  {18, 1313},
    {19, 1314}, {20, 81870}, {26, 81875}, {27, 81874}, {29, 88053}, {30, 88053},
};

template <size_t N>
u32 Lookup(const CodeText (&table)[N], u32 code, u32 fallback) {
    for (const CodeText& e : table)
        if (e.code == code) return e.text;
    return fallback;
}

const CodedString* SuspensionText(u32 minutes, u32 reason) {
    if (minutes == 0) return TextFromId(1271);
    // Rounds up to whole hours, so 61 minutes read as 2. The sum is made in 64 bits because adding
    // 59 could overflow a large 32-bit count.
    u32 hours = (u32)(((u64)minutes + 59) / 60);
    if (hours < 1) hours = 1;
    // 525,540 minutes are 8759 hours and still shown as hours; one minute more rounds up to 8760
    // and takes the other table.
    if (hours < 8760) {
        if (reason == 25) return TextFormat(79423, 10u, TextFromId(81877), 1u, hours, 0u);
        return TextFormat(Lookup(kSuspendedHours, reason, 1323), 1u, hours, 0u);
    }
    return TextFromId(Lookup(kSuspendedForever, reason, 1310));
}

// A null pointer and an address whose bytes are all zero both count as not set.
bool AddressSet(const ExeAddress* a) {
    static const u8 zero[sizeof(ExeAddress)] = {};
    return a && memcmp(a, zero, sizeof zero) != 0;
}

// Text 8 showing the dotted address and port.
const CodedString* AddressText(const ExeAddress* a) {
    wchar text[32];
    ExeAddrFormat(a, text, 32, 1);
    return TextFormat(8, 7u, text, 0u);
}

// Only ip and port decide whether two addresses are the same.
bool SameAddress(const ExeAddress* a, const ExeAddress* b) { return a->ip == b->ip && a->port == b->port; }

// The territory of code 8, with the address when one is set; *named is set with it.
const CodedString* TerritoryText(i32 territory, const ExeAddress* address, bool* named) {
    const CodedString* name = TextFromId(UiTerritoryTextId(territory));
    if (AddressSet(address)) {
        *named = true;
        return TextFormat(1296, 10u, name, 11u, AddressText(address), 12u, TextFromId(17), 0u);
    }
    return TextFormat(1295, 10u, name, 11u, TextFromId(17), 0u);
}

// Adds server addresses to a finished text: the reply's, if it is set and not already named in the
// text, and for code 7 also the saved server's. Without either, the text comes back unchanged.
const CodedString* AppendAddress(u64 code, const ExeAddress* reply, bool named, const CodedString* text) {
    bool replyCounts = reply && !named && AddressSet(reply);
    ExeAddress saved;
    bool savedCounts = false;
    if (code == 7) {
        u8 block[24];
        MsCliGetSavedServerBlock(block);
        // Only the start of the block is taken, as an address.
        memcpy(&saved, block, sizeof saved);
        // The saved address is left out when it would repeat the reply's address.
        savedCounts = AddressSet(&saved) && (!replyCounts || !SameAddress(&saved, reply));
    }
    if (replyCounts && savedCounts)
        return TextFormat(38864, 10u, text, 11u, AddressText(reply), 12u, AddressText(&saved), 0u);
    if (replyCounts) return TextFormat(1241, 10u, text, 11u, AddressText(reply), 0u);
    if (savedCounts) return TextFormat(1241, 10u, text, 11u, AddressText(&saved), 0u);
    return text;
}

// A null string is shown as an empty one.
const CodedString* Param7(u32 id, const wchar* text) { return TextFormat(id, 7u, text ? text : u"", 0u); }

// Texts of the store operations. Results 175 and 179 carry a provider sub-code, which is folded
// into the displayed code.
const CodedString* StoreText(const UiErrorReply* reply, u64* code) {
    u32 result = reply->result;
    *code = result;
    const CodedString* text;
    if (result == 173) {
        text = TextFromId(40825);
    } else if (result == 174) {
        text = TextFromId(41252);
    } else if (result == 175 || result == 179) {
        u32 sub = reply->subCode;
        *code = (u64)result * 10000 + sub;
        // Sub-code 1010 under result 175 displays as 1751010. A sub-code without a text falls back
        // to the text of the result itself, though the combined number is still shown.
        u32 id = UiErrorProviderTextId(sub);
        text = id ? TextFromId(id) : UiErrorCodeText(result, nullptr);
    } else {
        text = UiErrorCodeText(result, nullptr);
    }
    return AppendAddress(*code, nullptr, false, text);
}

}  // namespace

u32 UiErrorProviderTextId(u32 subCode) {
    for (const ProviderRange& r : kProviderTexts)
        if (subCode >= r.first && subCode <= r.last) return r.text + (subCode - r.first);
    return 0;
}

const CodedString* UiErrorCodeText(u32 code, u32* flag) {
    // The flag is optional and is only ever cleared here.
    if (flag) *flag = 0;
    if (code == 128) return TextFormat(81872, 10u, TextFromId(81862), 0u);
    if (code == 167) return TextFormat(31413, 10u, TextFromId(31412), 0u);
    return TextFromId(Lookup(kCodeTexts, code, 1272));
}

// Only codes 25, 29 and 31 use the name; for others it is ignored and the common text is returned.
const CodedString* UiErrorNamedText(u32 code, const wchar* name) {
    switch (code) {
    case 25: return Param7(1273, name);
    case 29: return Param7(1274, name);
    case 31: return Param7(1275, name);
    default: return UiErrorCodeText(code, nullptr);
    }
}

const CodedString* UiErrorText(u32 kind, const UiErrorReply* reply, u64* code) {
    if (!code) EdAssertFail("code", kUiErrorSrc, ED_LINE(186));
    // Store kinds leave here, so the address and diagnostic handling below does not apply to them.
    if (kind == 55 || kind == 59 || kind == 60) return StoreText(reply, code);
    u32 result = reply->result;
    *code = result;
    // Only these kinds pass on the address in the reply; for the others it is not looked at.
    const ExeAddress* address = (kind == 13 || kind == 14 || kind == 29 || kind == 35) ? &reply->address : nullptr;
    bool named = false;
    const CodedString* text = nullptr;
    // A case that leaves text null falls through to the common table below. Result 22 names the
    // character-supplied string for kinds 13 and 16, but under kind 14 ends up as the general text
    // 1272.
    switch (kind) {
    case 13:
        if (result == 22) text = Param7(1270, reply->name);
        break;
    case 14:
        switch (result) {
        case 8: text = TerritoryText((i32)reply->territory, address, &named); break;
        case 18: text = TextFromId(1280); break;
        case 21: text = Param7(1277, reply->text); break;
        case 32: text = TextFromId(1261); break;
        // Replaces the common text of code 45 with one that depends on the length and reason of
        // the suspension.
        case 45: text = SuspensionText(reply->suspensionMinutes, reply->suspensionReason); break;
        case 128: text = TextFormat(81872, 10u, TextFromId(81862), 0u); break;
        case 224: text = TextFromId(81871); break;
        case 225: text = TextFormat(81873, 10u, TextFromId(81864), 0u); break;
        case 226: text = TextFromId(82873); break;
        case 227: text = TextFromId(89055); break;
        case 244: text = Param7(99708, reply->text); break;
        case 249: text = TextFromId(1272); break;
        default: break;
        }
        break;
    case 16:
        if (result == 22) text = Param7(1270, reply->name);
        else if (result == 70) text = TextFromId(1252);
        break;
    case 18:
        if (result == 21) text = Param7(1277, reply->text);
        else if (result == 67) text = Param7(1278, reply->text);
        else if (result == 68) text = TextFromId(1269);
        break;
    case 29:
        if (result == 19) text = TextFromId(reply->flag ? 1290 : 1289);
        else if (result == 33) text = TextFromId(1291);
        break;
    case 35:
        // The territory comes from the account here, whereas kind 14 takes it from the reply.
        if (result == 8) text = TerritoryText(GcGetAccountTerritory(), address, &named);
        break;
    case 37:
    case 203:
        if (result == 25 || result == 29 || result == 31) text = UiErrorNamedText(result, reply->text);
        else if (kind == 203 && result == 232) text = Param7(88054, reply->text);
        else if (kind == 203 && result == 235) text = Param7(87738, reply->text);
        break;
    default: break;
    }
    if (!text) text = UiErrorCodeText(result, nullptr);
    // Diagnostics follow the text after a blank line, as in [5:1:2:-3], and only when the first
    // value is not zero.
    if (kind == 14 && reply->diag0 != 0) {
        wchar line[64];
        StrPrintfW(line, 64, u"\n\n[%d:%u:%u:%d]", (int)reply->diag0, (unsigned)reply->diag1, (unsigned)reply->diag2,
                   (int)reply->diag3);
        text = TextConcat(text, TextFormat(8, 7u, line, 0u));
    }
    return AppendAddress(result, address, named, text);
}

const CodedString* UiErrorAppendCode(u64 code, const CodedString* text) {
    wchar number[24];  // the largest 64-bit number has 20 digits
    // Padded to at least three digits: 7 becomes 007, while 1751010 stays as it is.
    StrPrintfW(number, 24, u"%03llu", (unsigned long long)code);
    return TextFormat(1240, 10u, text, 8u, number, 0u);
}

FrProc UiErrorProcForCode(u64 code) { return code == 104 ? UiMsgBoxProcOkCancel : UiMsgBoxProc; }

HFrame UiErrorCreateFrame(HFrame parent, u32 childId, const CodedString* text, u64 code) {
    // Code 14 opens the prompt instead of an error box, and the text is not used.
    if (code == 14) return UiAuthPromptCreate(parent, childId);
    FrProc proc = UiErrorProcForCode(code);
    // The number is added only for the plain box, so code 104 with its OK and Cancel box shows the
    // text alone.
    if (proc == UiMsgBoxProc) text = UiErrorAppendCode(code, text);
    u32 style = code == 227 ? 0x20A0 : 0xA0;
    return FrCreate(parent, style, childId, proc, (uintptr_t)text, nullptr);
}

HFrame UiErrorShow(HFrame parent, u32 childId, u32 kind, const UiErrorReply* reply) {
    u64 code = 0;
    // Fills in code as well, which can differ from reply->result for store errors, so it has to
    // run before the frame is created.
    const CodedString* text = UiErrorText(kind, reply, &code);
    return UiErrorCreateFrame(parent, childId, text, code);
}

HFrame UiErrorShowCode(HFrame parent, u32 childId, u32 code) {
    // There is no reply here, so no address is added, even for code 7.
    return UiErrorCreateFrame(parent, childId, UiErrorCodeText(code, nullptr), code);
}

HFrame UiErrorShowNamed(HFrame parent, u32 childId, u32 code, const wchar* name) {
    // Goes round UiErrorCreateFrame: the number is appended for every code, and code 14 gets a box
    // rather than the prompt.
    const CodedString* text = UiErrorAppendCode(code, UiErrorNamedText(code, name));
    return FrCreate(parent, 0x80, childId, UiErrorProcForCode(code), (uintptr_t)text, nullptr);
}

HFrame UiAuthPromptCreate(HFrame parent, u32 childId) {
    // Passes 0 where the error boxes pass their text.
    return FrCreate(parent, 0x80, childId, UiMsgBoxProcYesNo, 0, nullptr);
}
