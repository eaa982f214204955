// The web link: a clickable text whose target, a numbered web page or a wiki page of a
// quest, guild, map, skill or profession, becomes an address when it is needed. Its tooltip
// shows where it leads; a click hands the address to the shell.
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Url.h"
#include "Const/Const.h"
#include "Engine/Controls/Ctl.h"
#include "Text/Text.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlInt.h"

namespace {

// Keeps one WebLink record per frame and turns it into an address when the tooltip is built and
// again on a click. Messages 70 to 75 choose a target: the argument is checked, SetKind clears the
// former target, the new value is stored and BuildTip refreshes the tooltip, in that order.
// Address does the conversion for both uses through UiCtlWebLinkAddress, which needs no frame. The
// calls in g_links, set from outside, supply the wiki test, the tooltip and the opening of an
// address.
const char kSrc[] = "UiCtlWebLink";

enum : u32 {
    KIND_LINK = 0,
    KIND_QUEST = 1,
    KIND_GUILD = 2,
    KIND_MAP = 3,
    KIND_SKILL = 4,
    KIND_PROFESSION = 5,
    KIND_NONE = 6,
    PAGE_CHARS = 256,
};

UiCtlLinkCalls g_links;

struct WebLink {
    HFrame frame;
    u32 valid;
    u32 kind;
    // Holds the terminating zero as well once a name is set, so data can be read as a string;
    // empty for other kinds.
    Array<wchar> guild;
    u32 value;
    u32 mapFlag;
};

HFrame Label(HFrame frame) { return FrGetChild(frame, 0); }

// Clears the former target's fields, so callers must store the new value after it.
void SetKind(WebLink* w, u32 kind) {
    w->kind = kind;
    w->guild.Truncate(0);
    w->value = 0;
    w->mapFlag = 0;
}

void Address(const WebLink* w, char address[256]) {
    if (w->kind == KIND_NONE) EdAssertFail("", kSrc, ED_LINE(120));
    const wchar* guild = w->guild.count ? w->guild.data : u"";
    if (!UiCtlWebLinkAddress(w->kind, guild, w->value, w->mapFlag, address)) EdAssertFail("", kSrc, ED_LINE(160));
}

void BuildTip(WebLink* w) {
    char address[256];
    Address(w, address);
    const char* shown = address;
    static const char kHttp[] = "http://";
    bool http = true;
    for (u32 i = 0; i < 7; i++) {
        char c = address[i];
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
        if (c != kHttp[i]) {
            http = false;
            break;
        }
    }
    if (http) shown += 7;
    char cut[256];
    StrCopyA(cut, shown, 256);
    // The copy is cut, not the address: for a wiki, a host followed by a slash and a page shows
    // the host alone.
    if (g_links.isWiki && g_links.isWiki(cut))
        if (char* slash = StrChrA(cut, '/')) *slash = 0;
    wchar wide[256];
    StrWFromUtf8(wide, cut, 256);
    const CodedString* text = TextFormat(8, 7u, wide, 0u);
    HFrame label = Label(w->frame);
    // The size is in bytes and counts the terminator: 10 characters give 22.
    if (label && g_links.textTip) FrSetTip(label, 8192, g_links.textTip, text, (StrLenW(text) + 1) * (u32)sizeof(wchar));
}

void Open(WebLink* w) {
    char address[256];
    // Built afresh from the record, since the tooltip's text may have been shortened.
    Address(w, address);
    if (g_links.openAddress) g_links.openAddress(address);
}

}  // namespace

// Null restores empty calls. Tooltips already built keep their text until BuildTip runs again.
void UiCtlSetLinkCalls(const UiCtlLinkCalls* calls) { g_links = calls ? *calls : UiCtlLinkCalls{}; }

const UiCtlLinkCalls& UiCtlLinks() { return g_links; }

bool UiCtlWebLinkAddress(u32 kind, const wchar* guild, u32 value, u32 mapFlag, char address[256]) {
    address[0] = 0;
    if (kind == KIND_LINK) {
        UrlBuildId(value, 256, address);
        return address[0] != 0;
    }
    char page[PAGE_CHARS];
    switch (kind) {
    case KIND_QUEST: StrPrintfA(page, PAGE_CHARS, "Game_link:Quest_%u", value); break;
    case KIND_GUILD: {
        // The escaped name is cut whole escapes at a time, and short enough that the whole
        // address fits its 256 bytes, so neither the page name nor the address ends in part
        // of a "%XX".
        static const char kPrefix[] = "Guild:";
        const u32 prefix = sizeof kPrefix - 1;
        char probe[256];
        UrlBuild(URL_LINK_WIKI_SEARCH, "x", 256, probe);
        // A one-character page shows how long the fixed part of the address is: 41 characters for
        // the probe mean 40 without the x.
        u32 host = StrLenA(probe) - 1;
        u32 room = PAGE_CHARS - prefix;
        // Room counts the terminator. With a fixed part of 40 and a prefix of 6, a room of 250
        // would overrun, so it becomes 256 - 40 - 6 = 210. It bottoms out at 1, enough for an
        // empty name.
        if (host + prefix + room > 256) room = host + prefix < 255 ? 256 - host - prefix : 1;
        u32 chars = StrLenW(guild);
        wchar* underscored = (wchar*)MemAlloc((chars + 1) * sizeof(wchar), 0, kSrc, ED_LINE(140));
        // Runs to chars inclusive to copy the terminator; spaces (32) become underscores (95).
        for (u32 i = 0; i <= chars; i++) underscored[i] = guild[i] == 32 ? (wchar)95 : guild[i];
        u32 bytes = StrUtf8Size(underscored);
        char* utf8 = (char*)MemAlloc(bytes, 0, kSrc, ED_LINE(143));
        StrUtf8FromW(utf8, underscored, bytes);
        StrCopyA(page, kPrefix, PAGE_CHARS);
        UrlEscape(page + prefix, utf8, room);
        MemFree(utf8);
        MemFree(underscored);
        break;
    }
    case KIND_MAP: {
        const char* format = "Game_link:Outpost_%u";
        if (mapFlag) {
            // Numbers from 877 on get no row and take the mission form; a row whose values[3] is 2
            // takes the explorable form.
            const ConstMissionRec* row = value < 877 ? ConstMissionGet(value) : nullptr;
            format = row && row->values[3] == 2 ? "Game_link:Explorable_%u" : "Game_link:Mission_%u";
        }
        StrPrintfA(page, PAGE_CHARS, format, value);
        break;
    }
    case KIND_SKILL: StrPrintfA(page, PAGE_CHARS, "Game_link:Skill_%u", value); break;
    case KIND_PROFESSION: StrPrintfA(page, PAGE_CHARS, "Game_link:Skills_for_profession_%u", value); break;
    // KIND_LINK was answered above, so KIND_NONE and unknown numbers end here with the address
    // empty.
    default: return false;
    }
    UrlBuild(URL_LINK_WIKI_SEARCH, page, 256, address);
    return address[0] != 0;
}

u32 UiCtlWebLinkProc(const FrMsgRecord* record, void* in, void* out) {
    WebLink* w = (WebLink*)*record->param;
    HFrame frame = record->frame;
    auto check = [](bool ok, u32 line) {
        if (!ok) EdAssertFail("", kSrc, line);
    };
    switch (record->message) {
    case FR_MSG_CREATE:
        // Constructed in place because the guild array needs its constructor; destroying it
        // therefore takes an explicit destructor call before MemFree.
        w = new (MemAlloc(sizeof(WebLink), 0, kSrc, ED_LINE(200))) WebLink{frame, 1, KIND_NONE, {}, 0, 0};
        *record->param = (uintptr_t)w;
        FrCreate(frame, 0x300, 0, CtlTextBtnProc, (uintptr_t)TextFromId(3), nullptr);
        // Page 4 is the starting target: Address asserts on KIND_NONE, so a target is needed
        // before the first tooltip.
        SetKind(w, KIND_LINK);
        w->value = 4;
        BuildTip(w);
        FrRegisterNotice(frame, FR_NOTICE_LANGUAGE);
        break;
    case FR_MSG_DESTROY:
        if (w) {
            w->~WebLink();
            MemFree(w);
        }
        *record->param = 0;
        break;
    case FR_NOTICE_LANGUAGE:
        if (w) BuildTip(w);
        break;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!w || n->frame != Label(frame)) break;
        // The label's code 6 opens the address; its code 8 is passed to the parent as 7.
        if (n->code == 6) Open(w);
        else if (n->code == 8) FrNotifyParent(frame, 7, n->in, n->out);
        break;
    }
    case FR_MSG_ARRANGE: {
        const float* size = (const float*)in;
        HFrame label = Label(frame);
        if (size && label) {
            FrRect area{0, 0, size[0], size[1]};
            FrLayoutPlace(label, 196, &area, nullptr);
        }
        break;
    }
    case FR_MSG_MEASURE: {
        CtlMeasureMsg* m = (CtlMeasureMsg*)in;
        HFrame label = Label(frame);
        if (m && m->wanted && label) {
            FrGetLayoutSize(m->wanted, label, FrSize{m->w, m->h});
            // With style bit 0x1000 a label 16 high asks for 24.
            if (record->style & 0x1000) m->wanted->h += 8;
        }
        return 0;
    }
    case 70: {
        u32 number = (u32)(uintptr_t)in;
        check(number >= 1 && number <= 51, ED_LINE(300));
        SetKind(w, KIND_LINK);
        w->value = number;
        BuildTip(w);
        return 0;
    }
    case 71:
    case 74:
    case 75: {
        u32 value = (u32)(uintptr_t)in;
        // Exclusive limits, so 1439, 3421 and 10 are the highest numbers accepted.
        u32 limit = record->message == 71 ? 1440 : record->message == 74 ? 3422 : 11;
        check(value < limit, ED_LINE(310));
        SetKind(w, record->message == 71 ? KIND_QUEST : record->message == 74 ? KIND_SKILL : KIND_PROFESSION);
        w->value = value;
        BuildTip(w);
        return 0;
    }
    case 72: {
        const wchar* name = (const wchar*)in;
        check(name && *name, ED_LINE(320));
        SetKind(w, KIND_GUILD);
        for (const wchar* c = name;; c++) {
            w->guild.Add(*c);
            if (!*c) break;
        }
        BuildTip(w);
        return 0;
    }
    case 73: {
        const u32* map = (const u32*)in;
        check(map && map[0] <= 876 && map[1] <= 1, ED_LINE(330));
        SetKind(w, KIND_MAP);
        w->value = map[0];
        w->mapFlag = map[1];
        BuildTip(w);
        return 0;
    }
    case 76: {
        Array<wchar>* copy = (Array<wchar>*)out;
        check(copy != nullptr, ED_LINE(340));
        wchar text[256];
        text[0] = 0;
        if (HFrame label = Label(frame)) CtlTextBtnGetText(label, text, 256);
        // The caller's array is replaced, not extended; without a label it ends up holding one
        // zero.
        copy->Truncate(0);
        for (const wchar* c = text;; c++) {
            copy->Add(*c);
            if (!*c) break;
        }
        return 0;
    }
    case 77:
        check(out != nullptr, ED_LINE(350));
        *(u32*)out = w ? w->valid : 0;
        return 0;
    case 78:
        if (HFrame label = Label(frame)) {
            const wchar* text = (const wchar*)in;
            CtlTextBtnSetRawText(label, text ? text : u"", text ? StrLenW(text) : 0);
            // A window sets the label once its words are decoded, which may be long after the
            // link was drawn and laid out (their string file comes in later): the label is
            // drawn and measured again, and the parent hears of it as of a label whose text
            // has arrived, so that a list ordered by its links' words places this one again.
            FrClearModels(label);
            FrUpdateLayout(label);
            if (FrIsValid(frame)) FrNotifyParent(frame, 7, nullptr, nullptr);
        }
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}
