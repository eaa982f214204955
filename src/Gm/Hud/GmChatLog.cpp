// The chat log: the last 512 chat and system lines in a scrolling view, coloured by channel,
// with optional timestamps, lines that fade while the window is collapsed, channel filters,
// and clickable sender names and build-template links.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "AcctCli/AcctCli.h"
#include "Av/Av.h"
#include "Av/AvAgent.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "ChCli/ChCli.h"
#include "Chat/Ct.h"
#include "CommCli/CommCli.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Hud/GmSocialInt.h"
#include "MsCli/MsCli.h"
#include "Pr/Pr.h"
#include "Text/ConstTime.h"

namespace {

enum : u32 {
    // Limits the pool of line frames. Child ids run from 0 to 511 in order of creation, and once
    // all exist AddLine reuses the oldest frame together with its id.
    LOG_LINES = 512,
    CHILD_VIEW = 0,
    CHILD_MARKUP = 0,
    // Lines on this channel never get a frame. AddLine does not test for it, so its callers have
    // to: AddNow, Create and the timestamp refresh each drop the channel themselves.
    CHANNEL_HIDDEN_ALWAYS = 7,
    N_TEXT = 0x1000007E,
    N_NAMED = 0x1000007F,
    N_TAGGED = 0x10000080,
    N_PLAYER = 0x10000081,
    N_FILTER_LEVEL = 0x1000013C,
    N_FLAG_PREF = 0x1000013E,
    PREF_TIMESTAMPS = 86,
    SLOT_SKILL_LABEL = 0,  // the link labels' text slots (template types 0 and 1)
    SLOT_EQUIP_LABEL = 1,
};
// In the collapsed log a new line stays for 18.5 seconds and then fades over 2.5, so it is gone
// after 21 seconds.
const float kShowSeconds = 18.5f, kFadeSeconds = 2.5f;

// State of one log frame, allocated on FR_MSG_CREATE, kept in the frame's param and deleted on
// FR_MSG_DESTROY. The lines hold their own state and are reached only by messages to their frames.
struct Log {
    HFrame frame = 0;
    // Frames created so far, which is also the next free child id. It stops rising at LOG_LINES.
    u32 count = 0;
    u32 expanded = 0;
    // Indexed by template type, the same numbers as the SLOT_ constants. Both stay empty until
    // FR_MSG_TEXT_ARRIVED delivers them, so lines built earlier have to be rebuilt then.
    std::u16string labels[2];
};

// Payload of message 73 to a line. The text is only borrowed for the call, and the 64-bit file
// time travels as two halves that SetContent joins again.
struct LineContent {
    const CodedString* text;
    u32 channel;
    u32 timeLow, timeHigh;
};

// State of one line frame. `aged` means its show time has run out, and `empty` means the last
// rewrite left nothing to show. `links` belongs to the text as last rewritten and is what
// LinkClicked searches.
struct Line {
    HFrame frame = 0;
    u32 channel = 3;
    u32 aged = 0;
    u32 empty = 0;
    std::u16string source;
    std::vector<GmChatLink> links;
};

HFrame View(const Log* l) { return FrGetChild(l->frame, CHILD_VIEW); }

// Lines: the frame list's items in list order.
std::vector<HFrame> Lines(HFrame list) {
    std::vector<HFrame> out;
    for (HFrame f = FrGetRelative(list, FR_REL_FIRST_CREATED, 0); f; f = FrGetRelative(list, FR_REL_NEXT_CREATED, f))
        out.push_back(f);
    return out;
}

// Asks the line by message 74. A line counts as having text only if its rewrite did not come out
// empty and its markup child reports at least one character.
u32 LineHasText(HFrame line) {
    u32 has = 0;
    FrSendMsg(line, 74, nullptr, &has);
    return has;
}
u32 LineAged(HFrame line) {
    u32 aged = 0;
    FrSendMsg(line, 71, nullptr, &aged);
    return aged;
}
// A channel number outside the table counts as visible, and the range test also keeps it from
// being passed to CtChatLogChannelHidden.
bool ChannelHidden(u32 channel) { return channel < CT_CHANNELS && CtChatLogChannelHidden(channel); }

u32 InsetProc(const FrMsgRecord* record, void* in, void* out) {
    if (record->frame && record->message == FR_MSG_INSETS && out) {
        *(FrRect*)out = FrRect{12, 0, 0, 0};
        return 0;
    }
    return FrDefProc(record, in, out);
}

// Undoes fading and ageing for display only: the `aged` flags stay set, so the next collapse hides
// the old lines again. The channel is read from the line's user data, where AddLine stores it.
void ShowAllOpaque(Log* l) {
    for (HFrame line : Lines(GmChatLogGetList(l->frame))) {
        FrSetOpacity(line, 1);
        FrShow(line, LineHasText(line) && !ChannelHidden((u32)FrGetUserData(line)));
    }
}

// Switches between the scrollable log and the passive one. Collapsed, the view, its content and
// the log all lose their mouse flags, and only lines still within their show time remain visible.
// Expanded, the flags return and each line that has text and an unfiltered channel is shown at
// full opacity.
void SetExpanded(Log* l, u32 expanded) {
    l->expanded = expanded;
    HFrame view = View(l), list = GmChatLogGetList(l->frame);
    if (view) FrSendMsg(view, CTL_VIEW_SET_BARS_SHOWN, (void*)(uintptr_t)expanded, nullptr);
    HFrame content = view ? CtlViewGetContent(view) : 0;
    if (expanded) {
        if (view) FrSetMouseFlags(view, 0x11, 0x28);
        if (content) FrSetMouseFlags(content, 0x11, 0x28);
        FrSetMouseFlags(l->frame, 0x11, 0x28);
        ShowAllOpaque(l);
        return;
    }
    if (view) FrSetMouseFlags(view, 0, ~0u);
    if (content) FrSetMouseFlags(content, 0, ~0u);
    FrSetMouseFlags(l->frame, 0, ~0u);
    for (HFrame line : Lines(list))
        FrShow(line, !LineAged(line) && LineHasText(line) && !ChannelHidden((u32)FrGetUserData(line)));
}

// True when everything fits on one page or the last page is showing. The maximum is an inclusive
// position: with maximum 99 and page 20, position 80 is the end, since 80 + 20 reaches 99 + 1.
bool ViewAtEnd(HFrame view) {
    CtlViewScrollInfo v{};
    CtlViewGetVScrollInfo(view, &v);
    return v.maximum < v.page || v.position + v.page >= v.maximum + 1;
}

void ScrollToEnd(HFrame view) {
    CtlViewScrollInfo v{};
    CtlViewGetVScrollInfo(view, &v);
    CtlViewSetVScrollPos(view, v.maximum);
}

// Puts a line at the end of the log, taking a new frame while there are fewer than LOG_LINES and
// the oldest one after that. `aged` is 1 for history replayed by Create, which starts out
// transparent and hidden while the log is collapsed.
void AddLine(Log* l, u32 channel, const CodedString* text, u64 time, u32 aged) {
    if (!text) return;
    HFrame view = View(l), list = GmChatLogGetList(l->frame);
    if (!list) return;
    HFrame line = 0;
    u32 id = 0;
    if (l->count >= LOG_LINES) {
        line = FrGetRelative(list, FR_REL_FIRST_CREATED, 0);
        if (!line) return;
        id = FrGetChildId(line);
        // This has to run before the item is moved and refilled, because it measures the height of
        // the line that is about to leave. A reader who is already at the end needs no correction.
        if (l->expanded && FrIsShown(line) && view && !ViewAtEnd(view)) {
            // The visible lines stay where they are while the oldest line leaves the top.
            FrRect r{};
            FrGetFrameRect(&r, line);
            CtlViewScrollInfo v{};
            CtlViewGetVScrollInfo(view, &v);
            const u32 height = (u32)lroundf(fabsf(r.y1 - r.y0));
            CtlViewSetVScrollPos(view, v.position > height ? v.position - height : 0);
        }
        CtlFrameListMoveItem(list, id, 3, 0);
    } else {
        id = l->count;
        line = CtlFrameListAddItem(list, 0, id, GmChatLineProc, 0);
        if (!line) return;
        FrSetMouseFlags(line, 0, ~0u);
        l->count++;
    }
    FrShow(line, !ChannelHidden(channel));
    LineContent content{text, channel, (u32)time, (u32)(time >> 32)};
    // The content goes first, since the LineHasText test below depends on it. A reused frame also
    // still carries the `aged` flag of its former line until message 72 replaces it.
    FrSendMsg(line, 73, &content, nullptr);
    FrSendMsg(line, 72, (void*)(uintptr_t)aged, nullptr);
    FrSetOpacity(line, aged ? 0.0f : 1.0f);
    if (!aged && !l->expanded) FrShow(line, !ChannelHidden(channel) && LineHasText(line));
    if (aged && !l->expanded) FrShow(line, 0);
    if (!l->expanded && view) ScrollToEnd(view);
    // ShowAllOpaque and SetExpanded filter by this value, so a reused frame must be given its new
    // channel here.
    FrSetUserData(line, channel);
    // The timer's id is the line's child id, which is how the FR_MSG_TIMER handler finds the line
    // again.
    FrSetTimer(l->frame, id, kShowSeconds);
}

// Entry for lines arriving while the log exists: stamped with the current time and not aged,
// unlike the replayed history, which keeps its stored times.
void AddNow(Log* l, u32 channel, const CodedString* text) {
    if (channel == CHANNEL_HIDDEN_ALWAYS) return;
    AddLine(l, channel, text, TimeGetFileTime(), 0);
}

// A name of the server's or another module's: only ever a literal run of its own length.
const CodedString* Sender(const wchar* literal) { return TextFormat(8, (u32)TEXT_PARAM_STR1, literal, 0u); }

// Turns each chat notice into one coded text for AddLine. The sender and the message are combined
// through a text form. When a notice carries no sender, the bare message is logged instead of
// being dropped.
void OnNotice(Log* l, u32 code, void* in) {
    switch (code) {
    case N_TEXT: {
        const CommCliTextNotice* n = (const CommCliTextNotice*)in;
        if (n) AddNow(l, n->channel, n->text);
        return;
    }
    case N_NAMED: {
        struct Named {
            u32 channel;
            const CodedString* text;
            const CodedString* sender;
        };
        const Named* n = (const Named*)in;
        if (!n || !n->text || n->channel == CHANNEL_HIDDEN_ALWAYS) return;
        if (!n->sender) return AddNow(l, n->channel, n->text);
        const std::u16string sender(n->sender);
        AddNow(l, n->channel, TextFormat(1643, (u32)TEXT_PARAM_CODED1, (const wchar*)sender.c_str(), 11u, n->text, 0u));
        return;
    }
    case N_TAGGED: {
        struct Tagged {
            u32 channel;
            const CodedString* text;
            const wchar* name;
            const wchar* tag;
        };
        const Tagged* n = (const Tagged*)in;
        if (!n || !n->text || n->channel == CHANNEL_HIDDEN_ALWAYS) return;
        if (!n->name) return AddNow(l, n->channel, n->text);
        std::u16string sender;
        // An empty tag is treated like a missing one, so the name then stands alone without the
        // tag form around it.
        if (n->tag && n->tag[0])
            sender = (const char16_t*)TextFormat(2067, (u32)TEXT_PARAM_STR1, n->name, 8u, n->tag, 0u);
        else sender = (const char16_t*)Sender(n->name);
        AddNow(l, n->channel, TextFormat(1643, (u32)TEXT_PARAM_CODED1, (const wchar*)sender.c_str(), 11u, n->text, 0u));
        return;
    }
    case N_PLAYER: {
        struct Player {
            u32 channel;
            const CodedString* text;
            u32 player;
        };
        const Player* n = (const Player*)in;
        if (!n || !n->text || n->channel == CHANNEL_HIDDEN_ALWAYS) return;
        const wchar* name = ChCliPlayerGetName(n->player);
        if (!name) {
            // No sender link for a player the client does not know.
            LogPrintf(1, "GmChatLog: player %u of a chat line has no name", n->player);
            return AddNow(l, n->channel, n->text);
        }
        // The form depends on the channel: 11 takes 1644, but only while observing, channel 1
        // takes 36304, and everything else 1643. Channel 11 outside observing therefore also gets
        // 1643.
        const u32 form = n->channel == 11 && MsCliIsObserving() ? 1644u : n->channel == 1 ? 36304u : 1643u;
        const std::u16string sender(name);
        AddNow(l, n->channel, TextFormat(form, (u32)TEXT_PARAM_CODED1, (const wchar*)sender.c_str(), 11u, n->text, 0u));
        return;
    }
    case N_FILTER_LEVEL:
        // The stored text does not change with the filter level, so it is enough to have each
        // markup built again, which brings the text back through Rewrite with the new level.
        for (HFrame line : Lines(GmChatLogGetList(l->frame))) FrSendMsg(line, 70, nullptr, nullptr);
        return;
    case N_FLAG_PREF: {
        // A notice without a payload yields id 0, which matches neither test below and so changes
        // nothing.
        const u32 id = in ? *(const u32*)in : 0;
        if (id >= 4 && id <= 10) ShowAllOpaque(l);
        if (id == PREF_TIMESTAMPS) {
            // Each line takes its content again, with its own time.
            u32 cursor = 0, channel = 0;
            u64 time = 0;
            std::vector<HFrame> lines = Lines(GmChatLogGetList(l->frame));
            std::vector<std::pair<std::u16string, std::pair<u32, u64>>> stored;
            while (const CodedString* text = CtChatLogNext(&cursor, &channel, &time))
                if (channel != CHANNEL_HIDDEN_ALWAYS) stored.push_back({std::u16string(text), {channel, time}});
            // Pairs the newest stored entries with the existing lines: with 520 entries and 512
            // lines the first 8 are skipped, and entry 8 goes to the first line. Only message 73
            // is sent, so ages, opacity and timers carry on undisturbed.
            const size_t skip = stored.size() > lines.size() ? stored.size() - lines.size() : 0;
            for (size_t i = skip, k = 0; i < stored.size() && k < lines.size(); i++, k++) {
                LineContent c{(const wchar*)stored[i].first.c_str(), stored[i].second.first,
                              (u32)stored[i].second.second, (u32)(stored[i].second.second >> 32)};
                FrSendMsg(lines[k], 73, &c, nullptr);
            }
        }
        return;
    }
    default: return;
    }
}

// Only asks for the two link labels; they come back later as FR_MSG_TEXT_ARRIVED with the same
// slot numbers. It is called again on a language change, because the labels are localised.
void RequestLabels(Log* l) {
    FrSetText(l->frame, TextFromId(75647), SLOT_EQUIP_LABEL);
    FrSetText(l->frame, TextFromId(75648), SLOT_SKILL_LABEL);
}

// The view and its frame list must exist before the history is replayed, as AddLine gives up
// without a list. `expanded` is still 0 here and the lines are added as aged, so old messages do
// not flash up when the window opens.
void Create(Log* l) {
    FrSetMouseFlags(l->frame, 0, ~0u);
    HFrame view = FrCreate(l->frame, 0x92080, CHILD_VIEW, GmSocialViewProc(), 0, nullptr);
    if (view) {
        const CtlViewChildDesc desc{0, CtlFrameListProc, 0};
        CtlViewSetContent(view, &desc);
        if (HFrame content = CtlViewGetContent(view)) FrPushProc(content, InsetProc, 0);
    }
    u32 cursor = 0, channel = 0;
    u64 time = 0;
    std::vector<std::pair<std::u16string, std::pair<u32, u64>>> stored;
    while (const CodedString* text = CtChatLogNext(&cursor, &channel, &time))
        stored.push_back({std::u16string(text), {channel, time}});
    for (const auto& s : stored)
        if (s.second.first != CHANNEL_HIDDEN_ALWAYS)
            AddLine(l, s.second.first, (const wchar*)s.first.c_str(), s.second.second, 1);
    RequestLabels(l);
    for (u32 code : {N_TEXT, N_NAMED, N_TAGGED, N_PLAYER, N_FILTER_LEVEL, N_FLAG_PREF})
        FrRegisterNotice(l->frame, code);
    FrRegisterNotice(l->frame, FR_NOTICE_LANGUAGE);
}

// Answers requests the lines send upwards: 46 fetches a link label by template type, 47 passes a
// clicked sender name on to the log's parent, and 48 hides a line whose rewritten text is empty.
// For 46, `out` must point to a std::u16string.
void OnLineNotify(Log* l, const FrNotifyRecord* n) {
    switch (n->code) {
    case 46: {
        const u32 type = (u32)(uintptr_t)n->in;
        ED_ASSERT(type <= 1 && n->out, "GmChatLog", ED_LINE(1210));
        if (type > 1 || !n->out) return;
        *(std::u16string*)n->out = l->labels[type];
        return;
    }
    case 47:
        if (n->in) FrNotifyParent(l->frame, 6, n->in, nullptr);
        return;
    case 48:
        if (HFrame line = FrGetChild(GmChatLogGetList(l->frame), (u32)(uintptr_t)n->in)) FrShow(line, 0);
        return;
    default: return;
    }
}

// ---- the line ----

std::u16string Printf(const char* format, u32 value) {
    char buffer[32];
    snprintf(buffer, sizeof buffer, format, value);
    return std::u16string(buffer, buffer + strlen(buffer));
}

// Builds the line's coded source in order: the timestamp if the preference is set, the extra text
// of channel 13, then the message. Setting it on the markup leads to notification 8, where Rewrite
// edits the decoded text. Messages 70 to 79 sent to the markup are that control's own and
// unrelated to the same numbers handled by GmChatLineProc.
void SetContent(Line* line, const LineContent* c) {
    line->channel = c->channel;
    std::u16string text;
    if (PrGetFlag(PREF_TIMESTAMPS)) {
        const u64 time = (u64)c->timeHigh << 32 | c->timeLow;
        // The form takes the colour as decimal text, so 0xC8FFFFFF is passed as "3372220415".
        const std::u16string colour = Printf("%u", 0xC8FFFFFFu);
        text = (const char16_t*)TextFormat(100270, (u32)TEXT_PARAM_STR1, (const wchar*)colour.c_str(), 11u,
                                           ConstTimeFormat(GmChatTimeFlags(GmChatTimeFormat()), time), 0u);
        text = (const char16_t*)TextConcat((const wchar*)text.c_str(), Sender(u" "));
    } else {
        text = (const char16_t*)TextFromId(1);
    }
    if (c->channel == 13) text = (const char16_t*)TextConcatId((const wchar*)text.c_str(), 57736);
    text = (const char16_t*)TextConcat((const wchar*)text.c_str(), c->text);
    line->source = text;
    HFrame markup = FrGetChild(line->frame, CHILD_MARKUP);
    if (!markup) return;
    u8 rgba[4];
    u32 colour = GmSocialColourWord(ChatTextColor(rgba, c->channel));
    FrSendMsg(markup, 77, &colour, nullptr);
    colour = GmSocialColourWord(ChatNameColor(rgba, c->channel));
    FrSendMsg(markup, 74, &colour, nullptr);
    // Cleared before the text is set, because Rewrite may raise it again for this very text.
    // Clearing it afterwards could lose that result.
    line->empty = 0;
    CtlTextMlSetText(markup, (const wchar*)line->source.c_str());
}

// Edits the markup's decoded text in place. The labels are fetched from the log on each call, so a
// rebuild after they arrive or change picks up the current ones. The array must end with its
// terminator, even when the result is empty.
void Rewrite(Line* line, Array<wchar>* text) {
    std::u16string decoded(text->count && text->data ? (const char16_t*)text->data : u"");
    std::u16string labels[2];
    for (u32 type = 0; type < 2; type++) FrNotifyParent(line->frame, 46, (void*)(uintptr_t)type, &labels[type]);
    const std::u16string result = GmChatLineRewrite(line->channel, decoded, labels, &line->links);
    text->Truncate(0);
    for (char16_t ch : result) text->Add((wchar)ch);
    text->Add(0);
    if (result.empty()) {
        line->empty = 1;
        FrNotifyParent(line->frame, 48, (void*)(uintptr_t)FrGetChildId(line->frame), nullptr);
    }
}

// Link 1 is the sender's name; ids from 2 upwards are template links made by GmChatLineRewrite.
// With `extra` set, a click on a name tries to target that player and falls back to reporting the
// name if the player is unknown or has no valid agent.
void LinkClicked(Line* line, u32 id, void* extra) {
    if (id == 1) {
        wchar name[256] = {};
        // Link id and buffer size, in characters, for the markup to copy the link's text into
        // `name`.
        const u32 request[2] = {1, 256};
        if (HFrame markup = FrGetChild(line->frame, CHILD_MARKUP)) FrSendMsg(markup, 71, (void*)request, name);
        if (extra) {
            wchar first[CT_NAME_CHARS + 1] = {};
            ChatGetLeadingWords(first, name, CT_NAME_CHARS + 1);
            const wchar* start = first;
            while (*start == u' ') start++;
            const u32 player = ChCliPlayerFindByName(start);
            const u32 agent = player ? ChCliPlayerGetAgentId(player) : 0;
            if (agent && AvIsAgentValid(agent)) {
                FrSetFocus(0);
                AvSelectSetTarget(agent);
                return;
            }
        }
        // `name` is a local buffer, so a receiver that wants to keep it has to copy it.
        FrNotifyParent(line->frame, 47, name, nullptr);
        return;
    }
    for (const GmChatLink& link : line->links) {
        if (link.id != id) continue;
        if (link.type > 1) return;
        // The code and name are copied into terminated growable arrays because GmChatTemplateLink
        // points to that type. Both arrays end with this function, so the record must not be kept.
        Array<wchar> code, name;
        code.InitGrow32(), name.InitGrow32();
        for (char16_t ch : link.code) code.Add((wchar)ch);
        for (char16_t ch : link.name) name.Add((wchar)ch);
        code.Add(0), name.Add(0);
        GmChatTemplateLink notice{0, link.type, &code, &name};
        FrPostNotice(GM_CHAT_NOTICE_TEMPLATE, &notice, nullptr);
        return;
    }
}

// Where the markup's open quote ("<quote>", after which the rest is shown as it stands)
// begins; npos without one. A run quoted with its length ("<quote=N>" and N characters) is
// words shown as they stand, the player's own "<quote>" among them: it is skipped whole.
size_t OpenQuote(const std::u16string& s) {
    static const std::u16string kOpen = u"<quote>", kCounted = u"<quote=";
    for (size_t at = 0;;) {
        const size_t q = s.find(u"<quote", at);
        if (q == std::u16string::npos) return q;
        if (s.compare(q, kOpen.size(), kOpen) == 0) return q;
        at = q + 1;
        if (s.compare(q, kCounted.size(), kCounted) != 0) continue;
        size_t i = q + kCounted.size(), n = 0;
        while (i < s.size() && s[i] >= u'0' && s[i] <= u'9' && n < s.size()) n = n * 10 + (s[i++] - u'0');
        // A tag without digits or its closing bracket is no counted run, and the search goes on
        // one character after its start. The digit loop stops once the number reaches the text's
        // length, so a huge count cannot overflow; it merely moves the search past the end, where
        // nothing is found.
        if (i < s.size() && s[i] == u'>' && i > q + kCounted.size()) at = i + 1 + n;
    }
}

}  // namespace

const wchar* GmChatTimeFormat() { return u"HH:mm:ss"; }

// Turns decoded markup into what the line shows and fills `links` to match, dropping the previous
// ones. First the paragraphs of channel 11 become counted runs, then template links are cut out of
// the open quote, and finally the whole text goes through the chat filter.
std::u16string GmChatLineRewrite(u32 channel, const std::u16string& text, const std::u16string labels[2],
                                 std::vector<GmChatLink>* links) {
    links->clear();
    static const std::u16string kQuote = u"<quote>", kMark = u"<p>";
    std::u16string s = text;
    size_t q = OpenQuote(s);
    // An open quote would show "<p>" literally, so each paragraph before a mark becomes a counted
    // run and the mark is dropped. "Hi<quote>ab<p>cd" becomes "Hi<quote=2>ab<quote>cd", with the
    // last paragraph left in the open quote.
    if (q != std::u16string::npos && channel == 11) {
        std::u16string out = s.substr(0, q), rest = s.substr(q + kQuote.size());
        for (size_t at; (at = rest.find(kMark)) != std::u16string::npos; rest = rest.substr(at + kMark.size()))
            out += Printf("<quote=%u>", (u32)at) + rest.substr(0, at);
        s = out + kQuote + rest;
    }
    // The paragraphs' runs hold the player's words, which may spell "<quote>" themselves: the
    // links are looked for after the markup's own open quote.
    q = OpenQuote(s);
    // Channels 3 and 12 keep their text as it is, without template links.
    if (q != std::u16string::npos && channel != 3 && channel != 12) {
        const std::u16string rest = s.substr(q + kQuote.size());
        std::u16string out = s.substr(0, q);
        u8 rgba[4];
        const u32 colour = GmSocialColourWord(ChatTextColor(rgba, channel));
        const u32 level = PrGetChatFilterLevel();
        size_t pos = 0;
        // Looks for "[name;code]" with neither part empty and a code of type 0 or 1; the first
        // candidate that fails ends the search. For "go [Fire;XYZ] now" with an accepted code, the
        // pieces are "<quote=3>go ", link 2 showing the label and "Fire", and "<quote=4> now". The
        // code itself is not displayed, only kept in `links`.
        for (;;) {
            const size_t open = rest.find(u'[', pos);
            if (open == std::u16string::npos) break;
            const size_t semi = rest.find(u';', open + 1);
            if (semi == std::u16string::npos || semi == open + 1) break;
            const size_t close = rest.find(u']', semi + 1);
            if (close == std::u16string::npos || close == semi + 1) break;
            const std::u16string code = rest.substr(semi + 1, close - semi - 1);
            const u32 type = AcctCliTemplateCodeType((const wchar*)code.c_str());
            if (type > 1) break;
            std::u16string name = rest.substr(open + 1, semi - open - 1);
            // The name is filtered before its length is written into the counted quote below,
            // since that count must match the characters that follow it. The filter works in the
            // string's own buffer, and the resize cuts the string at its first terminator.
            ChatFilterApply((wchar*)name.data(), level);
            name.resize(StrLenW((const wchar*)name.c_str()));
            // Starts at 2 because LinkClicked takes id 1 for the sender's name. The three links of
            // one template share the id, so a click on the brackets, the label or the name has the
            // same effect.
            const u32 id = 2 + (u32)links->size();
            out += Printf("<quote=%u>", (u32)(open - pos)) + rest.substr(pos, open - pos);
            out += Printf("<a=%u color=@Quest>[", id) + labels[type] + u"</a>";
            out += Printf("<a=%u ", id) + Printf("color=%u>", colour) + Printf("<quote=%u>", (u32)name.size()) + name +
                   u"</a>";
            out += Printf("<a=%u color=@Quest>]</a>", id);
            links->push_back(GmChatLink{id, code, name, type});
            pos = close + 1;
        }
        // Whatever follows the last link is closed as a counted run too, even when no link was
        // found: "hello" alone becomes "<quote=5>hello".
        s = out + Printf("<quote=%u>", (u32)(rest.size() - pos)) + rest.substr(pos);
    }
    if (!s.empty()) {
        ChatFilterApply((wchar*)s.data(), PrGetChatFilterLevel());
        s.resize(StrLenW((const wchar*)s.c_str()));
    }
    return s;
}

// Derives the flags for ConstTimeFormat from a format string. "HH:mm:ss" gives 1 and "hh:mm tt"
// gives 4 + 2 = 6; an 'H' takes precedence over a 't', and a null format gives 0.
u32 GmChatTimeFlags(const wchar* format) {
    const std::u16string f(format ? (const char16_t*)format : u"");
    u32 flags = 0;
    if (f.find(u"hh") != std::u16string::npos) flags |= 4;
    if (f.find(u'H') != std::u16string::npos) flags |= 1;
    else if (f.find(u't') != std::u16string::npos) flags |= 2;
    return flags;
}

HFrame GmChatLogGetList(HFrame log) {
    HFrame view = log ? FrGetChild(log, CHILD_VIEW) : 0;
    return view ? CtlViewGetContent(view) : 0;
}

u32 GmChatLogProc(const FrMsgRecord* record, void* in, void* out) {
    if (!record->frame) return FrDefProc(record, in, out);
    Log* l = (Log*)*record->param;
    const u32 m = record->message;
    if (m == FR_MSG_CREATE) {
        l = new Log;
        l->frame = record->frame;
        *record->param = (uintptr_t)l;
        Create(l);
        return FrDefProc(record, in, out);
    }
    // Messages that come before creation or after destruction find no Log and go straight to the
    // default handler.
    if (!l) return FrDefProc(record, in, out);
    if (m >= 0x10000000) {
        OnNotice(l, m, in);
        return FrDefProc(record, in, out);
    }
    switch (m) {
    case FR_MSG_DESTROY:
        *record->param = 0;
        delete l;
        return FrDefProc(record, in, out);
    case FR_MSG_TEXT_ARRIVED: {
        const FrTextArrived* a = (const FrTextArrived*)in;
        if (!a) return 0;
        ED_ASSERT(a->slot <= 1, "GmChatLog", ED_LINE(1120));
        if (a->slot > 1) return 0;
        l->labels[a->slot] = a->text ? (const char16_t*)a->text : u"";  // slot 0 skill, 1 equipment
        // Lines already built may show links with an empty or outdated label, so each one is told
        // to rebuild its markup.
        for (HFrame line : Lines(GmChatLogGetList(l->frame))) FrSendMsg(line, 70, nullptr, nullptr);
        return 0;
    }
    case FR_NOTICE_LANGUAGE: RequestLabels(l); return FrDefProc(record, in, out);
    case FR_MSG_TIMER: {
        const u32 id = in ? ((const FrTimerMsg*)in)->id : 0;
        FrKillTimer(l->frame, id);
        HFrame line = FrGetChild(GmChatLogGetList(l->frame), id);
        if (!line) return 0;
        // The line is marked as aged even while the log is expanded. It then stays readable, but
        // is hidden at once on the next collapse instead of starting a late fade.
        FrSendMsg(line, 72, (void*)(uintptr_t)1, nullptr);
        if (!l->expanded) FrFade(line, 0, 1, 0, kFadeSeconds);
        return 0;
    }
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!n) return 0;
        if (n->code == 6 && n->in) {
            // A line's own notification comes wrapped: {code, in, out} of the line.
            const FrNotifyRecord* inner = (const FrNotifyRecord*)n->in;
            OnLineNotify(l, inner);
            return 0;
        }
        if (n->childId == CHILD_VIEW && n->code == 0x7FFFFFFF) {
            HFrame view = View(l);
            // Moves the view to its maximum only if it already counts as being at the end, so a
            // reader who has scrolled up is left alone.
            if (view && ViewAtEnd(view)) ScrollToEnd(view);
        }
        return 0;
    }
    case 70: SetExpanded(l, (u32)(uintptr_t)in); return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}

// Window procedure of one line, a thin frame around a single markup child. Messages 70 to 74 are
// its interface to the log: rebuild, read the age, set the age, set the content, and ask whether
// there is any text.
u32 GmChatLineProc(const FrMsgRecord* record, void* in, void* out) {
    if (!record->frame) return FrDefProc(record, in, out);
    Line* line = (Line*)*record->param;
    switch (record->message) {
    case FR_MSG_CREATE: {
        line = new Line;
        line->frame = record->frame;
        *record->param = (uintptr_t)line;
        HFrame markup = FrCreate(record->frame, 0x8200, CHILD_MARKUP, CtlTextMlProc, 0, nullptr);
        if (markup) {
            FrSetMouseFlags(markup, 0, ~0u);
            FrSendMsg(markup, 78, (void*)(uintptr_t)1, nullptr);
            FrSendMsg(markup, 79, (void*)(uintptr_t)24, nullptr);
            FrSendMsg(markup, 75, (void*)(uintptr_t)24, nullptr);
            const u8 blue[4] = {0, 0, 255, 255};
            const u32 hover = GmSocialColourWord(blue);
            FrSendMsg(markup, 76, (void*)&hover, nullptr);
        }
        FrRegisterNotice(record->frame, FR_NOTICE_LANGUAGE);
        return FrDefProc(record, in, out);
    }
    case FR_MSG_DESTROY:
        delete line;
        *record->param = 0;
        return FrDefProc(record, in, out);
    default: break;
    }
    if (!line) return FrDefProc(record, in, out);
    switch (record->message) {
    case FR_MSG_INSETS: {
        const u32 language = TextGetLanguage();
        // Gap below each line: 6 for languages 1, 6, 7 and 8, otherwise 2. Since it depends on the
        // language, a language notice has to invalidate the layout.
        const float spacing = language == 1 || language == 6 || language == 7 || language == 8 ? 6.0f : 2.0f;
        if (out) *(FrRect*)out = FrRect{0, 0, 0, spacing};
        return 0;
    }
    case FR_NOTICE_LANGUAGE: FrInvalidateLayout(record->frame); return FrDefProc(record, in, out);
    case FR_MSG_ARRANGE: {
        const float* size = (const float*)in;
        if (HFrame markup = FrGetChild(record->frame, CHILD_MARKUP))
            FrSetRectAnchored(markup, FrPoint{0, 0}, FrSize{size[0], size[1]});
        return 0;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* msg = (const CtlMeasureMsg*)in;
        // Starts at zero, so a line whose markup could not be created takes up no height of its
        // own.
        FrSize got{};
        if (HFrame markup = FrGetChild(record->frame, CHILD_MARKUP))
            FrGetLayoutSize(&got, markup, FrSize{msg->w, msg->h});
        *msg->wanted = got;
        return 0;
    }
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!n) return 0;
        // For code 8, `out` is the text array to edit in place. For code 7, `in` is the link id
        // and `out` serves only as a flag that LinkClicked tests.
        if (n->code == 8 && n->out) Rewrite(line, (Array<wchar>*)n->out);
        else if (n->code == 7) LinkClicked(line, (u32)(uintptr_t)n->in, n->out);
        return 0;
    }
    case 70:
        if (HFrame markup = FrGetChild(record->frame, CHILD_MARKUP)) FrSendMsg(markup, 70, nullptr, nullptr);
        return 0;
    case 71:
        if (out) *(u32*)out = line->aged;
        return 0;
    case 72: line->aged = (u32)(uintptr_t)in; return 0;
    case 73:
        if (in) SetContent(line, (const LineContent*)in);
        return 0;
    case 74: {
        u32 has = 0;
        // The `empty` flag settles the question without asking the markup; otherwise the text the
        // markup currently shows decides.
        if (!line->empty)
            if (HFrame markup = FrGetChild(record->frame, CHILD_MARKUP)) {
                Array<wchar> shown;
                shown.InitGrow128();
                FrSendMsg(markup, 73, nullptr, &shown);
                has = shown.count && shown.data[0] ? 1 : 0;
            }
        if (out) *(u32*)out = has;
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}
