// The quest list: collapsible groups (the current map's quests, group 1, and one per first text
// of the others) in kind and title order, each holding its entries (quests, and the mission's
// objectives as one entry) with the ones flagged 0x04 first; the groups the player collapsed
// stay collapsed for the run.
#include <map>
#include <string>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "ChCli/ChCli.h"
#include "Const/Const.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Quest/QuestInt.h"
#include "MsCli/MsCli.h"
#include "Text/Text.h"

namespace {

const char kSrc[] = "QuestList";

// The first two values are children of different parents: CHILD_GROUPS sits under the list's
// frame, CHILD_HEADER and CHILD_ENTRIES under a group's frame, so the two zeros do not clash.
// ENTRY_BASE moves quest ids into the upper half of the child ids, which leaves 0 free for the
// mission entry.
enum : u32 {
    CHILD_GROUPS = 0,
    CHILD_HEADER = 0,
    CHILD_ENTRIES = 1,
    ENTRY_BASE = 0x80000000,
};
const u32 kNameColour = 0xFFF0F0F0u, kSelectedColour = 0xFFB8EAFFu;

// ---- the groups' keys and titles ----

struct GroupOf {
    // Rank of the group in the list, 0 first and 3 last; GroupCompare looks at titles only between
    // groups of equal kind.
    u32 kind;
    // Becomes the child id of the group's frame, so finding a quest's group is a child lookup by
    // this value.
    u32 key;
    std::u16string title;
};

// Makes an owned copy, with null becoming the empty string, so that groups and the expand table do
// not depend on how long the caller's text lives.
std::u16string Copy(const wchar* t) { return t ? std::u16string((const char16_t*)t) : std::u16string(); }

// A quest's text as a text of the log's own: the blank text (1) for an empty one, which the
// character client also keeps for a text that came as no coded string.
const wchar* OrBlank(const wchar* t) { return t && t[0] ? t : TextFromId(1); }

// Maps a selection to its group by testing the flags in a fixed order, 0x10, then 0x20, then 0x40,
// the first match deciding: flags 0x50 give kind 0, not kind 2. A mission selection skips the text
// lookup and keeps the preset 0x10, which puts it in the current map's group.
GroupOf GroupOfSelection(const QuestSelection& s) {
    u32 flags = 0x10;
    std::u16string first;
    if (s.kind == QUEST_KIND_QUEST) {
        ChCliQuestTexts texts{};
        ChCliGetQuestTexts(s.id, &texts);
        flags = texts.flags & 0xFF;
        first = Copy(texts.name);
    }
    // Points into first, which therefore has to stay unchanged until the hash and the title have
    // been made from it.
    const wchar* text = (const wchar*)first.c_str();
    if (flags & 0x10) {
        const wchar* map = QuestMapName(MsCliGetMapId());
        return GroupOf{0, 0, Copy(TextFormat(1123, (u32)TEXT_PARAM_CODED1, OrBlank(map), 0u))};
    }
    if (flags & 0x20) return GroupOf{1, 1, Copy(TextFromId(1124))};
    // The key is the first text's own hash (an empty one's too); the title shows it.
    if (flags & 0x40)
        return GroupOf{2, StrHashW(text), Copy(TextFormat(71288, (u32)TEXT_PARAM_CODED1, OrBlank(text), 0u))};
    return GroupOf{3, StrHashW(text), Copy(TextFormat(1125, (u32)TEXT_PARAM_CODED1, OrBlank(text), 0u))};
}

// Quest 5 gets child id 0x80000005 and the mission entry gets 0. The id depends on nothing but the
// selection, so an entry can be found again after its quest's texts or flags have changed.
u32 EntryId(const QuestSelection& s) { return s.kind == QUEST_KIND_QUEST ? s.id + ENTRY_BASE : 0; }

// The groups' expanded states by title, for the whole run.
std::map<std::u16string, u32>& ExpandTable() {
    // Built at the first call and independent of any frame, so closing the window and opening it
    // again finds the same states.
    static std::map<std::u16string, u32> table;
    return table;
}

// ---- a group ----

struct Group {
    // A Group is owned by its frame: QuestEntryGroupProc creates it at FR_MSG_CREATE and deletes
    // it at FR_MSG_DESTROY. The children are looked up by id at each use instead of being stored,
    // so there is no child handle to keep up to date.
    HFrame frame = 0;
    std::u16string title;
    u32 kind = 0;
    HFrame Header() const { return FrGetChild(frame, CHILD_HEADER); }
    HFrame Entries() const { return FrGetChild(frame, CHILD_ENTRIES); }
};
struct GroupInit {
    // Borrowed from the caller for the length of the creation call; GroupCreate takes its own
    // copy.
    const wchar* title;
    u32 kind;
};

// GroupCompare is handed bare frames, so the Group is also kept as the frame's user data. It reads
// as null before GroupCreate has set it and after the destroy message has cleared it.
Group* GroupOfFrame(HFrame frame) { return frame ? (Group*)FrGetUserData(frame) : nullptr; }

// The result is preset to "nothing", which is what a null entry gives. Otherwise the entry's own
// procedure fills it in through request 74.
QuestSelection EntrySelection(HFrame entry) {
    QuestSelection s{QUEST_KIND_NONE, 0xFFFFFFFF};
    if (entry) FrSendMsg(entry, 74, nullptr, &s);
    return s;
}

// Whether group a belongs after group b: by kind, then by title.
u32 GroupCompare(HFrame a, HFrame b) {
    const Group* ga = GroupOfFrame(a);
    const Group* gb = GroupOfFrame(b);
    // A frame without its Group has no kind or title to compare; 0 means it does not belong after
    // the other.
    if (!ga || !gb) return 0;
    if (ga->kind != gb->kind) return ga->kind > gb->kind;
    return StrCmpW((const wchar*)ga->title.c_str(), (const wchar*)gb->title.c_str()) > 0;
}

// Whether entry a belongs after entry b: the ones flagged 0x04 first, then by shown name.
u32 EntryCompare(HFrame a, HFrame b) {
    u32 fa = 0, fb = 0;
    FrSendMsg(a, 72, nullptr, &fa);
    FrSendMsg(b, 72, nullptr, &fb);
    // With a unflagged (0) and b flagged (1), fb > fa gives 1 and a goes after b; the other way
    // round gives 0.
    if (fa != fb) return fb > fa;
    // The names are asked from the entries' text controls, so the order follows what is on screen.
    // An entry must therefore have its new name before it is placed again.
    Array<wchar> na, nb;
    FrSendMsg(a, 73, nullptr, &na);
    FrSendMsg(b, 73, nullptr, &nb);
    static const wchar kNone[1] = {0};
    return StrCmpW(na.count ? na.data : kNone, nb.count ? nb.data : kNone) > 0;
}

// Request 87 fills two words, whether something is selected and its child id. The id alone would
// not do, since 0 is a real id for both the mission entry and the current map's group.
u32 Selected(HFrame list, u32* id) {
    u32 state[2] = {0, 0};
    FrSendMsg(list, 87, nullptr, state);
    *id = state[1];
    return state[0];
}

// Sets up title, kind and user data before the children. The label points into g->title, so the
// title must be filled before it is taken.
void GroupCreate(Group* g, const GroupInit* init) {
    g->title = Copy(init ? init->title : nullptr);
    g->kind = init ? init->kind : 3;
    FrSetUserData(g->frame, (uintptr_t)g);
    const GmShellCalls& shell = GmShell();
    const wchar* label[1] = {(const wchar*)g->title.c_str()};
    // The two header procedures take different creation parameters: the shell's header gets a
    // pointer to the label array, the plain text control gets the text itself.
    FrCreate(g->frame, 768, CHILD_HEADER, GmShellOr(shell.groupHeader, CtlTextProc),
             shell.groupHeader ? (uintptr_t)label : (uintptr_t)label[0], nullptr);
    HFrame entries = FrCreate(g->frame, 768, CHILD_ENTRIES, CtlFrameListSelectProc, 0, nullptr);
    // The order has to be set before the first entry is added, which happens through request 72
    // after the group exists.
    FrSendMsg(entries, 84, (void*)(CtlFrameListCompareFn)EntryCompare, nullptr);
    // Restores what the player last chose for this title. The shell's header is told the state as
    // well, so that it agrees with the entry list's visibility.
    const u32 expanded = QuestGroupIsExpanded(label[0]);
    if (shell.groupHeader) FrSendMsg(g->Header(), 72, (void*)(uintptr_t)expanded, nullptr);
    FrShow(entries, expanded);
}

void GroupOnChild(Group* g, const FrNotifyRecord* n) {
    // Kept in a local because the notifications below can end in the destruction of this frame,
    // and g with it.
    HFrame frame = g->frame;
    if (n->childId == CHILD_HEADER) {
        if (n->code == 6) {
            const u32 expanded = (u32)(uintptr_t)n->in;
            FrShow(g->Entries(), expanded);
            // GroupMeasure leaves hidden entries out, so the group's height changes with every
            // toggle and the layout has to be made again.
            FrInvalidateLayout(frame);
            QuestGroupSetExpanded((const wchar*)g->title.c_str(), expanded);
        } else if (n->code == 7 && !n->in) {
            // Code 10 makes the list send request 81 for this group, the same request that puts an
            // entry back in its place by name.
            FrNotifyParent(frame, 10, nullptr, nullptr);
        }
        return;
    }
    if (n->childId != CHILD_ENTRIES) return;
    HFrame entries = g->Entries();
    if (n->code == 8) {
        // An entry was selected: this group first becomes the list's selection.
        const u32 id = (u32)(uintptr_t)n->in;
        FrNotifyParent(frame, 7, nullptr, nullptr);
        // Whoever receives the notification may have removed the group. The check uses the local
        // handle, and the lines after it use locals too, not g.
        if (!FrIsValid(frame)) return;
        QuestSelection s = EntrySelection(FrGetChild(entries, id));
        FrNotifyParent(frame, 9, &s, nullptr);
    } else if (n->code == 7) {
        // Travels up as the group's code 8, which QuestListProc passes on as the list's own code
        // 6.
        QuestSelection s = EntrySelection(FrGetChild(entries, (u32)(uintptr_t)n->in));
        FrNotifyParent(frame, 8, &s, nullptr);
    } else if (n->code == 6 && n->in) {
        // Code 6 wraps a notification from one of the entries. An entry's code 8 follows a change
        // reported by its name text, so that entry is placed again in the sorted order.
        const FrNotifyRecord* inner = (const FrNotifyRecord*)n->in;
        if (inner->code == 8) FrSendMsg(entries, 81, (void*)(uintptr_t)inner->childId, nullptr);
    }
}

void GroupArrange(Group* g, float w, float h) {
    FrRect area{0, 0, w, h};
    if (HFrame header = g->Header()) FrLayoutPlace(header, 304, &area, nullptr);
    HFrame entries = g->Entries();
    // A collapsed group places its header alone, matching what GroupMeasure counted.
    if (entries && FrIsShown(entries)) FrLayoutPlace(entries, 96, &area, nullptr);
}

void GroupMeasure(Group* g, const CtlMeasureMsg* m) {
    // The width is taken as offered and the heights are added up: a header of 20 and entries of 60
    // want 80 expanded and 20 collapsed.
    FrSize total{m->w, 0}, got;
    if (HFrame header = g->Header()) {
        FrGetLayoutSize(&got, header, FrSize{m->w, 0});
        total.h += got.h;
    }
    HFrame entries = g->Entries();
    if (entries && FrIsShown(entries)) {
        FrGetLayoutSize(&got, entries, FrSize{m->w, 0});
        total.h += got.h;
    }
    *m->wanted = total;
}

// Returns 1 for a request it handled; 0 lets QuestEntryGroupProc hand the message to the default
// procedure.
u32 GroupRequest(Group* g, u32 message, void* in, void* out) {
    HFrame entries = g->Entries();
    switch (message) {
    // The list's request 70 to a group that loses its selection: its entry list's selection
    // is cleared (request 86; the list's own 70 would remove every entry).
    case 70: FrSendMsg(entries, 86, nullptr, nullptr); return 1;
    case 71: {
        u32 id = 0;
        // An entry that is already selected stays. Without this, a click on the third entry, which
        // selects the group first, could be replaced by the group's first entry.
        if (Selected(entries, &id)) return 1;
        // First by creation, which need not be the entry shown at the top of the sorted list.
        HFrame first = FrGetRelative(entries, FR_REL_FIRST_CREATED, 0);
        // Selecting reports the entry (the entry list's code 8 above).
        if (first) FrSendMsg(entries, 88, (void*)(uintptr_t)FrGetChildId(first), nullptr);
        return 1;
    }
    case 72: {
        // Adds the entry, or refreshes it when this group already holds it. The address of this
        // local is the new entry's creation parameter; the entry procedures read it while being
        // created and do not keep it.
        const QuestSelection s = *(const QuestSelection*)in;
        const u32 id = EntryId(s);
        if (HFrame entry = FrGetChild(entries, id)) {
            // Sent again: the entry shows its name as it is now, in its place by it.
            FrSendMsg(entry, 75, nullptr, nullptr);
            // Comes after the refresh because EntryCompare reads the name shown.
            FrSendMsg(entries, 81, (void*)(uintptr_t)id, nullptr);
            return 1;
        }
        ED_ASSERT(s.kind == QUEST_KIND_QUEST || s.kind == QUEST_KIND_MISSION, kSrc, ED_LINE(320));
        CtlFrameListAddItem(entries, 0, id,
                            s.kind == QUEST_KIND_QUEST ? QuestChallengeEntryProc : QuestMissionEntryProc,
                            (uintptr_t)&s);
        return 1;
    }
    case 73: {
        // Withdraw uses this answer to decide whether the group itself goes.
        u32 empty = 1;
        FrSendMsg(entries, 77, nullptr, &empty);
        *(u32*)out = empty;
        return 1;
    }
    case 74:
        if (HFrame header = g->Header()) FrSendMsg(header, 71, nullptr, out);
        return 1;
    case 75: {
        u32 id = 0;
        // Stays "nothing" when no entry is selected, so the caller gets a defined value either
        // way.
        QuestSelection s{QUEST_KIND_NONE, 0xFFFFFFFF};
        if (Selected(entries, &id)) s = EntrySelection(FrGetChild(entries, id));
        *(QuestSelection*)out = s;
        return 1;
    }
    case 76: *(u32*)out = g->kind; return 1;
    case 77: {
        const u32 id = EntryId(*(const QuestSelection*)in);
        // Withdraw sends this to groups that may not hold the entry, so a missing one is a normal
        // case.
        if (FrGetChild(entries, id)) FrSendMsg(entries, 72, (void*)(uintptr_t)id, nullptr);
        return 1;
    }
    case 78: {
        const u32 id = EntryId(*(const QuestSelection*)in);
        if (!FrGetChild(entries, id)) return 1;
        // The entry is selected before the group is announced, so that a request 71 arriving
        // afterwards finds a selection and leaves it alone.
        FrSendMsg(entries, 88, (void*)(uintptr_t)id, nullptr);
        if (FrIsValid(g->frame)) FrNotifyParent(g->frame, 7, nullptr, nullptr);
        return 1;
    }
    default: return 0;
    }
}

// ---- the list ----

HFrame Groups(HFrame list) { return FrGetChild(list, CHILD_GROUPS); }

// Takes the entry out of every group but the one keyed keep (every group: none is keyed
// kNoGroup); a group left empty goes.
const u64 kNoGroup = ~0ull;
void Withdraw(HFrame groups, const QuestSelection& s, u64 keep) {
    // The next group is fetched before the current one is touched, since removing an emptied group
    // ends its place in the chain.
    for (HFrame g = FrGetRelative(groups, FR_REL_FIRST_CREATED, 0); g;) {
        HFrame next = FrGetRelative(groups, FR_REL_NEXT_CREATED, g);
        // Keys are 32 bits wide while keep has 64, so kNoGroup cannot equal any key, not even
        // 0xFFFFFFFF.
        if (FrGetChildId(g) != keep) {
            FrSendMsg(g, 77, (void*)&s, nullptr);
            u32 empty = 0;
            FrSendMsg(g, 73, nullptr, &empty);
            if (empty) FrSendMsg(groups, 72, (void*)(uintptr_t)FrGetChildId(g), nullptr);
        }
        g = next;
    }
}

void ListAdd(HFrame list, const QuestSelection& s) {
    // Example: quest 5 was listed under a hashed first text and now comes with flag 0x20. Its key
    // is now 1, Withdraw takes 0x80000005 out of the old group and drops that group if it is
    // empty, then group 1 is found or created and receives the entry.
    const GroupOf of = GroupOfSelection(s);
    HFrame groups = Groups(list);
    // One quest, one entry: a quest the server sends again under another first text or other
    // flags leaves the group it was listed in for its new one.
    Withdraw(groups, s, of.key);
    // Withdraw spared this group, so a quest that stays where it was keeps its entry frame, and
    // request 72 just refreshes it.
    HFrame group = FrGetChild(groups, of.key);
    if (!group) {
        // The title is used only when the group is created; an existing group keeps the one it
        // has. The pointer into of.title is good until this function returns, and GroupCreate
        // copies it.
        const GroupInit init{(const wchar*)of.title.c_str(), of.kind};
        group = CtlFrameListAddItem(groups, 0, of.key, QuestEntryGroupProc, (uintptr_t)&init);
    }
    if (group) FrSendMsg(group, 72, (void*)&s, nullptr);
}

// Searches every group instead of working out the key, so removal does not need the quest's texts.
void ListRemove(HFrame list, const QuestSelection& s) { Withdraw(Groups(list), s, kNoGroup); }

// An entry's child id is its quest id + 0x80000000: a quest id past the log's limit would name
// another entry (0x80000000 the mission's), so the list neither adds, removes nor selects one.
bool Accepted(const QuestSelection& s) {
    if (QuestSelectionValid(&s)) return true;
    LogPrintf(2, "QuestLog: the list refuses the entry %u of kind %u", s.id, s.kind);
    return false;
}

void ListSelect(HFrame list, const QuestSelection& s) {
    HFrame groups = Groups(list);
    if (s.kind == QUEST_KIND_NONE) {
        FrSendMsg(groups, 86, nullptr, nullptr);  // the selection cleared, the groups kept
        return;
    }
    // The key comes from the flags and first text as they are now. After either changes, the quest
    // has to be added again before a selection can find it in its new group.
    HFrame group = FrGetChild(groups, GroupOfSelection(s).key);
    if (!group) {
        LogPrintf(2, "QuestLog: no group holds the entry %u of kind %u", s.id, s.kind);
        return;
    }
    // The group selects the entry and reports it, which reaches the window as the list's code 7,
    // the same path as a click.
    FrSendMsg(group, 78, (void*)&s, nullptr);
}

// ---- the entries ----

struct Entry {
    // State of the base procedure QuestEntryProc, shared by both kinds of entry. Child 0 is the
    // selection ring and child 1 the name text.
    HFrame frame = 0;
    bool formed = false;  // the content's form lays the entry out
    HFrame Selection() const { return FrGetChild(frame, 0); }
    HFrame Name() const { return FrGetChild(frame, 1); }
};

void EntryRefresh(Entry* e) {
    const wchar* name = nullptr;
    // Sent to the entry's own frame so that the derived procedure supplies the name; if it stays
    // null the text is left as it was.
    FrSendMsg(e->frame, 76, nullptr, &name);
    if (HFrame text = e->Name()) {
        if (name) CtlTextMlSetText(text, name);
        FrSendMsg(text, 79, (void*)(uintptr_t)0, nullptr);
    }
}

void EntrySelected(Entry* e, u32 selected) {
    // The selection ring shows on the selected entry only.
    if (HFrame ring = e->Selection()) FrShow(ring, selected);
    // Passed by address, so the colour has to outlive the send, which a local here does.
    const u32 colour = selected ? kSelectedColour : kNameColour;
    if (HFrame text = e->Name()) FrSendMsg(text, 77, (void*)&colour, nullptr);
}

// The name entries show: a quest's second text (in text 1121 when flagged 0x02).
const wchar* QuestName(u32 quest) {
    // Zeroed first, so whatever the call leaves unset reads as no flags and no text, and the name
    // becomes the blank text.
    ChCliQuestTexts texts{};
    ChCliGetQuestTexts(quest, &texts);
    if (texts.flags & 0x02) return TextFormat(1121, (u32)TEXT_PARAM_CODED1, OrBlank(texts.second), 0u);
    return OrBlank(texts.second);
}

}  // namespace

const wchar* QuestMapName(u32 map) {
    // The bound is checked before the table is read. The null result is turned into the blank text
    // where the group title is made.
    if (map >= CONST_MAP_COUNT) return nullptr;
    const ConstMissionRec* row = ConstMissionGet(map);
    return row && row->nameId ? TextFromId(row->nameId) : nullptr;
}

// ---- the expand table ----

u32 QuestGroupIsExpanded(const wchar* title) {
    // emplace inserts 1 only for an unknown title and otherwise returns the stored state, so
    // asking never overwrites what the player chose.
    auto it = ExpandTable().emplace(Copy(title), 1u).first;
    return it->second;
}

// Any nonzero value is stored as 1, and a title not yet in the table is added.
void QuestGroupSetExpanded(const wchar* title, u32 expanded) { ExpandTable()[Copy(title)] = expanded ? 1 : 0; }

// ---- procedures ----

u32 QuestListProc(const FrMsgRecord* r, void* in, void* out) {
    HFrame list = r->frame;
    if (!list) return FrDefProc(r, in, out);
    switch (r->message) {
    case FR_MSG_CREATE: {
        HFrame groups = FrCreate(list, 896, CHILD_GROUPS, CtlFrameListSelectProc, 0, nullptr);
        // Set before any group exists, so each one added later is sorted by kind and title.
        FrSendMsg(groups, 84, (void*)(CtlFrameListCompareFn)GroupCompare, nullptr);
        break;
    }
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // The groups' own notifications arrive wrapped in code 6; anything else goes to the
        // default procedure.
        if (n->childId != CHILD_GROUPS || n->code != 6 || !n->in) break;
        const FrNotifyRecord* inner = (const FrNotifyRecord*)n->in;
        // Translates group codes into the list's: 8 becomes 6, 9 becomes 7, and 10 is settled here
        // by placing the group again. A group's code 7 stops here, because it concerns the
        // selection among groups and not the window.
        if (inner->code == 8) FrNotifyParent(list, 6, inner->in, nullptr);
        else if (inner->code == 9) FrNotifyParent(list, 7, inner->in, nullptr);
        else if (inner->code == 10) FrSendMsg(Groups(list), 81, (void*)(uintptr_t)inner->childId, nullptr);
        return 0;
    }
    case FR_MSG_ARRANGE: {
        const float* size = (const float*)in;
        FrRect area{0, 0, size[0], size[1]};
        if (HFrame groups = Groups(list)) FrLayoutPlace(groups, 0x130, &area, nullptr);
        return 0;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        if (HFrame groups = Groups(list)) FrGetLayoutSize(m->wanted, groups, FrSize{m->w, 0});
        return 0;
    }
    case 70:
        if (in && Accepted(*(const QuestSelection*)in)) ListAdd(list, *(const QuestSelection*)in);
        return 1;
    case 71: {
        // Two steps: the selected group is found first, then asked for its selected entry. If
        // either is missing the answer is "nothing".
        QuestSelection s{QUEST_KIND_NONE, 0xFFFFFFFF};
        u32 id = 0;
        if (Selected(Groups(list), &id))
            if (HFrame group = FrGetChild(Groups(list), id)) FrSendMsg(group, 75, nullptr, &s);
        if (out) *(QuestSelection*)out = s;
        return 1;
    }
    case 72:
        if (in && Accepted(*(const QuestSelection*)in)) ListRemove(list, *(const QuestSelection*)in);
        return 1;
    case 73:
        if (in && Accepted(*(const QuestSelection*)in)) ListSelect(list, *(const QuestSelection*)in);
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}

u32 QuestEntryGroupProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    // The frame's parameter slot owns the Group; it is null until the create message fills it,
    // hence the checks on g below.
    Group* g = (Group*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE:
        g = new Group;
        // Must be set before GroupCreate, which creates the header and the entry list as children
        // of this frame.
        g->frame = r->frame;
        *r->param = (uintptr_t)g;
        // in points to the creation parameter, which is itself a pointer to the GroupInit, hence
        // the double indirection.
        GroupCreate(g, in ? *(const GroupInit* const*)in : nullptr);
        break;
    case FR_MSG_DESTROY:
        // Cleared before the delete so that GroupOfFrame gives null and not a dangling pointer.
        FrSetUserData(r->frame, 0);
        delete g;
        *r->param = 0;
        break;
    case FR_MSG_NOTIFY:
        if (g) GroupOnChild(g, (const FrNotifyRecord*)in);
        return 0;
    case FR_MSG_ARRANGE:
        if (g) GroupArrange(g, ((const float*)in)[0], ((const float*)in)[1]);
        return 0;
    case FR_MSG_MEASURE:
        if (g) GroupMeasure(g, (const CtlMeasureMsg*)in);
        return 0;
    default:
        if (g && r->message >= 70 && r->message <= 78 && GroupRequest(g, r->message, in, out)) return 1;
        break;
    }
    return FrDefProc(r, in, out);
}

// Base of the two entry procedures: it owns the look, mouse and layout, and asks its own frame
// through requests 74, 76 and 77 for what differs between a quest and the mission.
u32 QuestEntryProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    Entry* e = (Entry*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE: {
        e = new Entry;
        e->frame = r->frame;
        *r->param = (uintptr_t)e;
        const GmShellCalls& shell = GmShell();
        if (HFrame ring = FrCreate(r->frame, 0, 0, GmShellOr(shell.selection, CtlDefProc), 0, u"Selection")) {
            // Puts the ring behind the name, and it stays hidden until request 71 marks the entry
            // as selected.
            FrSetZOrder(ring, -1);
            FrSetMouseFlags(ring, 0, ~0u);
            FrShow(ring, 0);
        }
        HFrame name = FrCreate(r->frame, 8192, 1, CtlTextMlProc, 0, u"TxtName");
        FrSendMsg(name, 79, (void*)(uintptr_t)64, nullptr);
        FrSetMouseFlags(name, 0, ~0u);
        // A result of 0 means the form was not applied; the entry then arranges its children
        // itself under FR_MSG_ARRANGE.
        e->formed = FrApplyLayout(r->frame, u"GmQuestLog-Entry") != 0;
        FrRegisterNotice(r->frame, FR_NOTICE_LANGUAGE);
        break;
    }
    // The name is filled in here and not during creation, because request 76 is answered from the
    // id that the derived procedure stores at its own create message.
    case FR_MSG_CREATED:
        if (e) EntryRefresh(e);
        break;
    case FR_MSG_DESTROY:
        delete e;
        *r->param = 0;
        break;
    case FR_MSG_MOUSE_DOWN: {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        // The entry does not select itself: it reports the press to the entry list, whose code 8
        // then starts the selection in GroupOnChild.
        if (m && m->over && m->button == 0) FrNotifyParent(r->frame, 7, nullptr, nullptr);
        return 1;
    }
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // Starts the path that keeps the order right: this code 8 reaches the group wrapped in
        // code 6, and the group places the entry again.
        if (n->childId == 1 && n->code == 9 && !n->in) FrNotifyParent(r->frame, 8, nullptr, nullptr);
        return 0;
    }
    case FR_MSG_ARRANGE: {
        // Without its form the name fills the entry, on its selection.
        if (!e || e->formed) break;
        const float* size = (const float*)in;
        FrRect area{0, 0, size[0], size[1]};
        if (HFrame name = e->Name()) FrLayoutPlace(name, 0x60, &area, nullptr);
        if (HFrame ring = e->Selection()) FrSetRectAnchored(ring, FrPoint{0, 0}, FrSize{size[0], size[1]});
        return 0;
    }
    case FR_MSG_MEASURE: {
        if (!e) break;
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        FrSize got{0, 0};
        // The name's height at the offered width plus 4: a name 14 high makes an entry of 18.
        if (HFrame name = e->Name()) FrGetLayoutSize(&got, name, FrSize{m->w, 0});
        *m->wanted = FrSize{m->w, got.h + 4};
        return 0;
    }
    case 70:
        if (e) EntrySelected(e, 0);
        return 1;
    case 71:
        if (e) EntrySelected(e, 1);
        return 1;
    case 72: {
        u32 flag = 0;
        // Request 72 is the question from outside, 77 the one the derived procedure answers; the
        // preset 0 counts as not flagged.
        FrSendMsg(r->frame, 77, nullptr, &flag);
        *(u32*)out = flag;
        return 1;
    }
    case 73:
        if (e && e->Name()) FrSendMsg(e->Name(), 72, nullptr, out);
        return 1;
    // A derived procedure has to answer these three itself; they reach the base only if it does
    // not.
    case 74:
    case 76:
    case 77: EdAssertFail("Must be handled by a subclass.", kSrc, ED_LINE(400));
    case 75:
        if (e) EntryRefresh(e);
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}

u32 QuestChallengeEntryProc(const FrMsgRecord* r, void* in, void* out) {
    // Naming the base here is what gives a quest entry the shared behaviour for messages it does
    // not answer below.
    if (r->message == FR_MSG_CLASS_QUERY) {
        *((FrClassInfo*)in)->base = QuestEntryProc;
        return FrDefProc(r, in, out);
    }
    if (!r->frame) return FrDefProc(r, in, out);
    switch (r->message) {
    case FR_MSG_CREATE: {
        // The id is copied into this procedure's own slot, separate from the base's, which holds
        // the Entry. The selection pointed to is not needed afterwards.
        const QuestSelection* s = in ? *(const QuestSelection* const*)in : nullptr;
        ED_ASSERT(s && s->kind == QUEST_KIND_QUEST, kSrc, ED_LINE(420));
        *r->param = s->id;
        FrRegisterNotice(r->frame, 0x1000014E);
        break;
    }
    case 74: *(QuestSelection*)out = QuestSelection{QUEST_KIND_QUEST, (u32)*r->param}; return 1;
    case 76: *(const wchar**)out = QuestName((u32)*r->param); return 1;
    case 77: {
        ChCliQuestTexts texts{};
        ChCliGetQuestTexts((u32)*r->param, &texts);
        *(u32*)out = (texts.flags & 0x04) ? 1 : 0;
        return 1;
    }
    case 0x1000014E:
        // The notice carries a quest id, and each quest entry receives it; the one whose id
        // matches reads its name again.
        if (in && *(const u32*)in == (u32)*r->param) FrSendMsg(r->frame, 75, nullptr, nullptr);
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}

u32 QuestMissionEntryProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == FR_MSG_CLASS_QUERY) {
        *((FrClassInfo*)in)->base = QuestEntryProc;
        return FrDefProc(r, in, out);
    }
    if (!r->frame) return FrDefProc(r, in, out);
    switch (r->message) {
    case FR_MSG_CREATE: {
        // Nothing is stored: the mission entry's answers are constants, and its child id is 0
        // whatever the selection's id.
        const QuestSelection* s = in ? *(const QuestSelection* const*)in : nullptr;
        ED_ASSERT(s && s->kind == QUEST_KIND_MISSION, kSrc, ED_LINE(440));
        break;
    }
    case 74: *(QuestSelection*)out = QuestSelection{QUEST_KIND_MISSION, 0xFFFFFFFF}; return 1;
    case 76: *(const wchar**)out = TextFromId(1122); return 1;
    // Never flagged, so the mission entry sorts after quests flagged 0x04 and by name among the
    // rest.
    case 77: *(u32*)out = 0; return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}
