// The preference store: reads and writes by id, change notices, the delayed saves of each
// scope, loading at start-up and the reset at login.
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Str.h"
#include "Evt/Evt.h"
#include "Exe/ExeTime.h"
#include "Net/Gc/Gc.h"
#include "Net/Gc/GmLogin.h"
#include "Pr/PrInternal.h"
#include "Text/ConstKey.h"

// Keeps the settings in one global store and sends changes through the shared PrStore functions.
// These ignore a value that changes nothing, write a new one and, when the change is the user's,
// schedule a save of its scope; all but the string setter then tell the rest of the program.
// Loading and defaults take the same path with PR_CHANGE_LOAD, which schedules no save. Each scope
// has one save record and one timer, which ends in the local profile or in a block. PrLoad must
// come first, because the getters and setters assert that the store is loaded.
PrStore g_pr;

enum : u32 {
    PR_SAVE_DELAY_VALUE_MS = 3000,
    PR_SAVE_DELAY_WINDOW_MS = 30000,
    // Larger than both delays, so the first delay compared with it wins.
    PR_NO_DUE = 0xFFFFFFFFu,
    // Floats hold integers of this size exactly, so clamping to the limit loses nothing.
    PR_COORD_LIMIT = 2097151,  // coordinates are compared and stored as rounded integers
};

// The table is copied, so the caller's need not outlive the call. Null clears all entries, and the
// code here tests an entry before calling it.
void PrSetServices(const PrServices* services) {
    if (services)
        g_pr.services = *services;
    else
        g_pr.services = PrServices{};
}

// With loaded back at 0, the next PrLoad does its full work again and does not return at once.
void PrTestReset() { memset((void*)&g_pr, 0, sizeof g_pr); }

// ---- notices and saves ----

namespace {

void PostNotice(u32 code, u32 id, uintptr_t value) {
    if (!g_pr.services.postNotice) return;
    // The record lives on this function's stack, so a receiver may use its address only during the
    // call.
    PrNoticeRecord record = {id, 0, value};
    g_pr.services.postNotice(code, &record, nullptr);
}

void ClearSave(u32 scope) { g_pr.save[scope] = {0, 0, PR_NO_DUE}; }

void SaveScope(u32 scope) {
    ED_ASSERT(g_pr.save[scope].dirty, "PrApi", 164);
    if (scope == PR_SCOPE_LOCAL)
        PrProfileSave();
    else
        PrBlockSave(scope);
    // Cleared only after the save has run; the next change then starts a new waiting period.
    ClearSave(scope);
}

void SaveTimer(const EvtDispatchInfo*, const void* data) {
    u32 scope;
    memcpy(&scope, data, sizeof scope);  // the timer's user value
    if (scope < PR_SCOPE_COUNT) SaveScope(scope);
}

// A scope is saved at the latest delay ms after its first unsaved change: a later change
// with a longer delay never puts that moment back.
void ScheduleSave(u32 scope, u32 delay) {
    // During event playback changes still reach the store and its listeners, but none is scheduled
    // for saving.
    if (EvtIsPlayback()) return;
    PrSaveState& s = g_pr.save[scope];
    u32 now = ExeTimeGetMs();
    if (!s.dirty) {
        s.dirty = 1;
        s.firstChange = now;
        s.dueAfter = PR_NO_DUE;
    }
    // The shortest delay counts, measured from the first change. A flag set at 0 ms and a window
    // moved at 1000 ms leave dueAfter at 3000 and wait 2000 ms more. A window moved at 0 ms and a
    // flag set at 10000 ms give a wait of 0, as 3000 ms have already passed.
    if (delay < s.dueAfter) s.dueAfter = delay;
    u32 elapsed = now - s.firstChange;
    u32 wait = elapsed >= s.dueAfter ? 0 : s.dueAfter - elapsed;
    // The old timer goes first, so a scope has no more than one pending. A second one would fire
    // after the save and fail the dirty assertion in SaveScope.
    EvtTimerRemove(SaveTimer, scope);
    EvtTimerAdd(SaveTimer, scope, (float)wait / 1000.0f);
}

}  // namespace

// ---- storing (shared by the setters and the loaders) ----

void PrStoreEnumIndex(u32 id, u32 index, u32 how) {
    if (g_pr.enumIndex[id] == index) return;
    g_pr.enumIndex[id] = index;
    // Enumerated values have no scope column to consult here: they are saved with the local scope.
    if (how == PR_CHANGE_USER) ScheduleSave(PR_SCOPE_LOCAL, PR_SAVE_DELAY_VALUE_MS);
    PostNotice(PR_NOTICE_ENUM, id, index);
}

void PrStoreFlag(u32 id, u32 value, u32 how) {
    // Flags are compared by truth, so going from 1 to 5 is no change. The value is stored as
    // given, and PrGetFlag reduces it to 0 or 1.
    if ((g_pr.flags[id] != 0) == (value != 0)) return;
    g_pr.flags[id] = value;
    if (how == PR_CHANGE_USER) ScheduleSave(g_prFlags[id].scope, PR_SAVE_DELAY_VALUE_MS);
    PostNotice(PR_NOTICE_FLAG, id, value);
}

void PrStoreString(u32 id, const wchar* text, u32 how) {
    wchar bounded[PR_STRING_CHARS];
    // Cut before comparing, so a long text whose first 255 characters match the stored ones is not
    // taken for a change.
    StrCopyW(bounded, text, PR_STRING_CHARS);
    const wchar* current = g_pr.strings[id];
    // For a string that is not case-sensitive, a new text that differs only in case is dropped:
    // "Bob" stays "Bob" when "bob" is set.
    int diff = g_prStrings[id].caseSensitive ? StrCmpW(bounded, current) : StrCmpIW(bounded, current);
    if (diff == 0) return;
    memcpy(g_pr.strings[id], bounded, sizeof bounded);
    if (how == PR_CHANGE_USER) ScheduleSave(g_prStrings[id].scope, PR_SAVE_DELAY_VALUE_MS);
}

void PrStoreNumber(u32 id, u32 value, u32 how) {
    // The range rule runs before the comparison and on loaded values too, so a value that is
    // corrected to the current one causes no save and no notice.
    value = PrApplyRange(id, value);
    if (g_pr.numbers[id] == value) return;
    g_pr.numbers[id] = value;
    if (how == PR_CHANGE_USER) ScheduleSave(g_prNumbers[id].scope, PR_SAVE_DELAY_VALUE_MS);
    PostNotice(PR_NOTICE_NUMBER, id, value);
}

void PrStoreWindow(u32 id, const PrWindowRecord* record, u32 how) {
    // Moves that round to the same integers are dropped: x1 going from 10.2 to 10.4 keeps 10.2.
    if (PrWindowEquals(&g_pr.windows[id], record)) return;
    g_pr.windows[id] = *record;
    if (how == PR_CHANGE_USER) ScheduleSave(g_prWindows[id].scope, PR_SAVE_DELAY_WINDOW_MS);
    // The notice carries the address of the live record, so it must be written before the notice
    // goes out. A receiver that keeps the address sees later changes as well.
    PostNotice(PR_NOTICE_WINDOW, id, (uintptr_t)&g_pr.windows[id]);
}

// The frame framework keeps its own copy of the key map: every change reaches it, loading
// and the reset at login included, or its keys and the store's part ways.
bool PrStoreKeyMap(const u32* words, u32 how) {
    // The result tells the caller whether the map differed; an equal map is neither saved nor
    // passed on.
    if (memcmp(g_pr.keyMap, words, sizeof g_pr.keyMap) == 0) return false;
    memcpy(g_pr.keyMap, words, sizeof g_pr.keyMap);
    if (how == PR_CHANGE_USER) ScheduleSave(PR_SCOPE_ACCOUNT, PR_SAVE_DELAY_VALUE_MS);
    if (g_pr.services.keyMapSet) g_pr.services.keyMapSet(PR_KEY_MAP_WORDS, g_pr.keyMap);
    return true;
}

// ---- enumerated values ----

u32 PrGetEnum(u32 id) {
    ED_ASSERT(g_pr.loaded, "PrApi", 1228);
    ED_ASSERT(id < PR_ENUM_COUNT, "PrApi", 1228);
    // The store holds an index into the row's value list, not the value itself.
    return g_prEnums[id].values[g_pr.enumIndex[id]];
}

u32 PrSetEnum(u32 id, u32 value) {
    ED_ASSERT(g_pr.loaded, "PrApi", 1115);
    ED_ASSERT(id < PR_ENUM_COUNT, "PrApi", 1115);
    const PrEnumRow& row = g_prEnums[id];
    // Index 0 stands unless the value is found. With a list of 0, 2, 4, the value 4 selects index
    // 2 and the value 3 selects index 0.
    u32 index = 0;
    for (u32 i = 0; i < row.count; i++)
        if (row.values[i] == value) {
            index = i;
            break;
        }
    PrStoreEnumIndex(id, index, PR_CHANGE_USER);
    return 0;
}

// ---- flags ----

u32 PrGetFlag(u32 id) {
    ED_ASSERT(g_pr.loaded, "PrApi", 1239);
    ED_ASSERT(id < PR_FLAG_COUNT, "PrApi", 1240);
    return g_pr.flags[id] ? 1 : 0;
}

void PrSetFlag(u32 id, u32 value) {
    ED_ASSERT(g_pr.loaded, "PrApi", 1125);
    ED_ASSERT(id < PR_FLAG_COUNT, "PrApi", 1126);
    PrStoreFlag(id, value, PR_CHANGE_USER);
}

// ---- strings ----

const wchar* PrGetString(u32 id) {
    ED_ASSERT(g_pr.loaded, "PrApi", 1260);
    ED_ASSERT(id < PR_STRING_COUNT, "PrApi", 1261);
    // Points into the store itself, so the text changes under the caller when the string is set
    // again.
    return g_pr.strings[id];
}

void PrSetString(u32 id, const wchar* text) {
    ED_ASSERT(g_pr.loaded, "PrApi", 1165);
    ED_ASSERT(id < PR_STRING_COUNT, "PrApi", 1166);
    ED_ASSERT(text, "PrApi", 1167);
    PrStoreString(id, text, PR_CHANGE_USER);
}

// ---- numbers ----

u32 PrGetNumber(u32 id) {
    ED_ASSERT(g_pr.loaded, "PrApi", 1272);
    ED_ASSERT(id < PR_NUMBER_COUNT, "PrApi", 1273);
    return g_pr.numbers[id];
}

u32 PrSetNumber(u32 id, u32 value) {
    ED_ASSERT(g_pr.loaded, "PrApi", 1181);
    ED_ASSERT(id < PR_NUMBER_COUNT, "PrApi", 1182);
    const PrNumberRow& row = g_prNumbers[id];
    u32 corrected = value;
    if (row.rule == PR_RULE_LIST) {
        u32 count;
        const PrListPair* list = PrValueList(id, &count);
        // The list's first value is the fallback; the loop replaces it only when the requested
        // value is listed.
        corrected = list[0].value;
        for (u32 i = 0; i < count; i++)
            if (list[i].value == value) corrected = value;
    } else if (row.checked) {
        // A number that is neither checked nor in a value list skips this step. PrStoreNumber
        // still applies its range, but no line is logged.
        corrected = PrApplyRange(id, value);
    }
    if (corrected != value)
        LogPrintf(2, "Pref: Client value out of range (pref: %u, value: %u, clamped: %u)", id, value, corrected);
    PrStoreNumber(id, corrected, PR_CHANGE_USER);
    return 0;
}

// ---- window records ----

namespace {

float CoordInRange(float v, u32 id) {
    // NaN fails both comparisons and so takes the correction path below, as do the infinities. A
    // coordinate of 1e9 becomes 2097151.
    if (v >= -(float)PR_COORD_LIMIT && v <= (float)PR_COORD_LIMIT) return v;
    float fixed = v > 0 ? (float)PR_COORD_LIMIT : v < 0 ? -(float)PR_COORD_LIMIT : 0.0f;  // NaN: 0
    LogPrintf(2, "Pref: Client window coordinate out of range (window: %u, clamped: %d)", id, (int)fixed);
    return fixed;
}

}  // namespace

void PrGetWindow(u32 id, PrWindowRecord* out) {
    ED_ASSERT(g_pr.loaded, "PrApi", 1287);
    ED_ASSERT(id < PR_WINDOW_COUNT && out, "PrApi", 1288);
    *out = g_pr.windows[id];
}

void PrSetWindow(u32 id, const PrWindowRecord* record) {
    ED_ASSERT(g_pr.loaded, "PrApi", 1196);
    ED_ASSERT(id < PR_WINDOW_COUNT && record, "PrApi", 1197);
    // Coordinates are bounded before PrStoreWindow compares them, because that comparison rounds
    // them to integers.
    PrWindowRecord r = {record->flags, CoordInRange(record->x1, id), CoordInRange(record->y1, id),
                        CoordInRange(record->x2, id), CoordInRange(record->y2, id)};
    PrStoreWindow(id, &r, PR_CHANGE_USER);
}

u32 PrGetWindowFlag(u32 id) {
    ED_ASSERT(g_pr.loaded, "PrApi", 1316);
    ED_ASSERT(id < PR_WINDOW_COUNT, "PrApi", 1317);
    return g_pr.windows[id].flags & (u32)PR_WINDOW_ON;
}

void PrSetWindowFlag(u32 id, u32 on) {
    ED_ASSERT(g_pr.loaded && id < PR_WINDOW_COUNT, "PrApi", 1207);
    // Works on a copy: changing the stored record in place would make PrStoreWindow find no
    // difference and skip both the save and the notice.
    PrWindowRecord r = g_pr.windows[id];
    r.flags = (r.flags & ~(u32)PR_WINDOW_ON) | (on ? (u32)PR_WINDOW_ON : 0u);
    PrStoreWindow(id, &r, PR_CHANGE_USER);
}

void PrResetWindow(u32 id) {
    ED_ASSERT(g_pr.loaded, "PrApi", 1104);
    ED_ASSERT(id < PR_WINDOW_COUNT, "PrApi", 1105);
    PrWindowRecord r;
    PrWindowDefault(id, &r);
    // Goes through the normal path as a user change, so the reset is saved and announced like any
    // other edit.
    PrStoreWindow(id, &r, PR_CHANGE_USER);
}

u32 PrIsWindowDefault(u32 id) {
    ED_ASSERT(g_pr.loaded, "PrApi", 1301);
    ED_ASSERT(id < PR_WINDOW_COUNT, "PrApi", 1302);
    PrWindowRecord r;
    PrWindowDefault(id, &r);
    return PrWindowEquals(&g_pr.windows[id], &r);
}

u32 PrWindowEquals(const PrWindowRecord* a, const PrWindowRecord* b) {
    return a->flags == b->flags && MathRoundToInt(a->x1) == MathRoundToInt(b->x1) &&
                   MathRoundToInt(a->y1) == MathRoundToInt(b->y1) && MathRoundToInt(a->x2) == MathRoundToInt(b->x2) &&
                   MathRoundToInt(a->y2) == MathRoundToInt(b->y2)
               ? 1
               : 0;
}

namespace {

// Record flag bits 1-5 and the frame placement flags they stand for.
const u32 s_placementOfBit[6] = {0, 0x1, 0x2, 0x10, 0x8, 0x4};

}  // namespace

void PrWindowToFrame(const PrWindowRecord* record, PrFramePlacement* out) {
    ED_ASSERT(record && out, "PrApi", 1382);
    u32 flags = 0;
    // Bit 0 has no placement flag and is left out. Record flags 0x16 have bits 1, 2 and 4 set,
    // which give 0x1 | 0x2 | 0x8 = 0xB.
    for (u32 bit = 1; bit <= 5; bit++)
        if (record->flags & (1u << bit)) flags |= s_placementOfBit[bit];
    out->flags = flags;
    out->offsets[0] = record->x1;
    out->offsets[1] = record->y1;
    out->offsets[2] = record->x2;
    out->offsets[3] = record->y2;
}

void PrGetWindowForFrame(u32 id, const PrFramePlacement* placement, PrWindowRecord* out) {
    ED_ASSERT(g_pr.loaded && id < PR_WINDOW_COUNT && placement && out, "PrApi", 1414);
    // The frame does not carry the on/off bit, so it comes from the stored record. The loop
    // reverses PrWindowToFrame: placement 0xB gives 0x16 again. The store itself is not changed.
    u32 flags = g_pr.windows[id].flags & PR_WINDOW_ON;
    for (u32 bit = 1; bit <= 5; bit++)
        if (placement->flags & s_placementOfBit[bit]) flags |= 1u << bit;
    *out = {flags, placement->offsets[0], placement->offsets[1], placement->offsets[2], placement->offsets[3]};
}

// ---- the key map ----

void PrGetBlock(u32 count, u32* words) {
    ED_ASSERT(g_pr.loaded, "PrApi", 1250);
    ED_ASSERT(count == PR_KEY_MAP_WORDS && words, "PrApi", 1218);
    memcpy(words, g_pr.keyMap, sizeof g_pr.keyMap);
}

void PrSetBlock(u32 count, const u32* words) {
    ED_ASSERT(g_pr.loaded, "PrApi", 1217);
    ED_ASSERT(count == PR_KEY_MAP_WORDS && words, "PrApi", 1218);
    // The checked map is built in a local copy, so the caller's array stays as it is and the store
    // changes in one step.
    u32 map[PR_KEY_MAP_WORDS];
    const u32* defaults = PrDefaultKeyMap();
    for (u32 i = 0; i < PR_KEY_MAP_WORDS; i++) {
        map[i] = words[i];
        // Only what names a key or an action is stored, as a block read from the server holds.
        if (!ConstKeyHasName(map[i])) {
            LogPrintf(2, "Pref: Client key map value out of range (index: %u, value: %u, kept: %u)", i, map[i],
                      defaults[i]);
            // A refused word falls back to its default, not to the word the store holds at the
            // moment.
            map[i] = defaults[i];
        }
    }
    PrStoreKeyMap(map, PR_CHANGE_USER);
}

// ---- chat filter ----

u32 PrGetChatFilterLevel() {
    // The territory is tested before the flags, so in 5 and 6 the stored choice has no effect on
    // the result.
    i32 territory = GcGetAccountTerritory();
    if (territory == 5 || territory == 6) return 3;
    if (PrGetFlag(2)) return 2;
    if (PrGetFlag(3)) return 0;
    return 1;
}

void PrSetChatFilterLevel(u32 level) {
    // The level is spread over two flags, at most one of which is set by this call. Level 2 sets
    // flag 2, level 0 sets flag 3, and other levels clear both, which reads back as 1 outside
    // territories 5 and 6.
    PrSetFlag(2, level == 2);
    PrSetFlag(3, level == 0);
}

// ---- anchoring and districts ----

namespace {

float Abs(float v) { return v < 0 ? -v : v; }

u32 AxisAnchor(float pos, float size, float parent, u32 nearBit, u32 farBit, u32 noCentre) {
    float nearGap = Abs(pos);
    float farGap = Abs(pos + size - parent);
    // The near edge wins a tie. With a parent of 1000 and a size of 100, position 850 has gaps of
    // 850 and 50 and takes the far bit.
    u32 bits = farGap < nearGap ? farBit : nearBit;
    float centreGap = Abs(pos + size / 2 - parent / 2);
    // The centre must be strictly nearer than both edges. In the same parent, position 440 has
    // edge gaps of 440 and 460 but a centre gap of 10, so the result is 0.
    if (!noCentre && centreGap < (nearGap < farGap ? nearGap : farGap)) bits = 0;
    return bits;
}

}  // namespace

u32 PrWindowAnchor(const float position[2], const float size[2], const float parentSize[2], u32 noCentre) {
    return AxisAnchor(position[0], size[0], parentSize[0], 2, 8, noCentre) |
           AxisAnchor(position[1], size[1], parentSize[1], 4, 16, noCentre);
}

u32 PrDistrictLanguageValid(u32 language, i32 region) {
    // The bound is tested before the lookup. A language is valid when GmDistrictLanguage gives it
    // back unchanged for the region.
    return language <= 10 && GmDistrictLanguage(region, language) == language ? 1 : 0;
}

u32 PrDistrictRegionValid(i32 region) { return region < 7 || region == -2 ? 1 : 0; }

// ---- life cycle ----

namespace {

// Flag, string, number and key-map defaults of the scopes selected by the mask (bit s for
// scope s); from loading, so nothing is saved.
void ApplyDefaults(u32 scopeMask) {
    // The mask does not apply to this loop: window records get their defaults on each call.
    for (u32 id = 0; id < PR_WINDOW_COUNT; id++) {
        PrWindowRecord r;
        PrWindowDefault(id, &r);
        PrStoreWindow(id, &r, PR_CHANGE_LOAD);
    }
    for (u32 id = 0; id < PR_FLAG_COUNT; id++) {
        const PrFlagRow& row = g_prFlags[id];
        // Rows marked as suggested keep their current value; PrLoad fills them in afterwards. A
        // mask of 3 covers scopes 0 and 1, and 3 >> 2 = 0 leaves the local scope out.
        if ((scopeMask >> row.scope & 1) && row.defaultValue != PR_DEFAULT_SUGGESTED)
            PrStoreFlag(id, row.defaultValue, PR_CHANGE_LOAD);
    }
    for (u32 id = 0; id < PR_STRING_COUNT; id++)
        if (scopeMask >> g_prStrings[id].scope & 1) PrStoreString(id, u"", PR_CHANGE_LOAD);
    for (u32 id = 0; id < PR_NUMBER_COUNT; id++) {
        const PrNumberRow& row = g_prNumbers[id];
        if ((scopeMask >> row.scope & 1) && row.defaultValue != PR_DEFAULT_SUGGESTED)
            PrStoreNumber(id, PrNumberDefault(id), PR_CHANGE_LOAD);
    }
    if (scopeMask >> PR_SCOPE_ACCOUNT & 1) PrStoreKeyMap(PrDefaultKeyMap(), PR_CHANGE_LOAD);
}

}  // namespace

void PrLoad() {
    if (g_pr.loaded) return;
    for (u32 s = 0; s < PR_SCOPE_COUNT; s++) ClearSave(s);
    ApplyDefaults(1u << PR_SCOPE_ACCOUNT | 1u << PR_SCOPE_CHARACTER | 1u << PR_SCOPE_LOCAL);
    for (u32 id = 0; id < PR_ENUM_COUNT; id++)
        if (g_prEnums[id].defaultIndex != PR_DEFAULT_SUGGESTED)
            PrStoreEnumIndex(id, g_prEnums[id].defaultIndex, PR_CHANGE_LOAD);
    // The suggested values are indexes of value lists that start 0, 1, 2 ...
    PrGraphicsSuggestion suggestion;
    PrSuggestGraphics(0, &suggestion);
    PrStoreEnumIndex(PR_ENUM_REFLECTIONS, suggestion.reflections, PR_CHANGE_LOAD);
    PrStoreEnumIndex(PR_ENUM_TERRAIN_QUALITY, suggestion.terrainQuality, PR_CHANGE_LOAD);
    PrStoreEnumIndex(PR_ENUM_SHADOW_QUALITY, suggestion.shadowQuality, PR_CHANGE_LOAD);
    PrStoreFlag(PR_FLAG_POST_PROCESS, suggestion.postProcess, PR_CHANGE_LOAD);
    PrStoreNumber(PR_NUMBER_TEXTURE_LOD, suggestion.textureLod, PR_CHANGE_LOAD);
    // The profile comes last so that saved settings replace the defaults and the suggestions.
    PrProfileLoad();
    // Set only at the end, so nothing called during loading may use the getters or setters that
    // assert it; the PrStore functions do not.
    g_pr.loaded = 1;
}

void PrStart() {
    ED_ASSERT(g_pr.loaded, "PrApi", 1084);
    // Unsaved changes of these two scopes are dropped. The timer has to go with the record, or it
    // would fire on a clean scope and fail the assertion in SaveScope. A pending local save is
    // left to run.
    for (u32 s = PR_SCOPE_ACCOUNT; s <= PR_SCOPE_CHARACTER; s++) {
        ClearSave(s);
        EvtTimerRemove(SaveTimer, s);
    }
    ApplyDefaults(1u << PR_SCOPE_ACCOUNT | 1u << PR_SCOPE_CHARACTER);
}

namespace {

void LoadServerBlock(u32 scope, u32 bytes, const void* block) {
    // Size and pointer must agree. Zero bytes with a null pointer pass on to PrBlockLoad as an
    // empty block, while either one without the other is refused.
    if ((bytes == 0) != (block == nullptr)) {
        LogPrintf(2, "Pref: %s block ignored (%u bytes at %p)", scope == PR_SCOPE_ACCOUNT ? "account" : "character",
                  bytes, block);
        return;
    }
    PrBlockLoad(scope, bytes, block);
}

}  // namespace

void PrLoadAccount(u32 bytes, const void* block) {
    ED_ASSERT(g_pr.loaded, "PrApi", 1355);
    LoadServerBlock(PR_SCOPE_ACCOUNT, bytes, block);
}

void PrLoadCharacter(u32 bytes, const void* block) {
    ED_ASSERT(g_pr.loaded, "PrApi", 1355);
    LoadServerBlock(PR_SCOPE_CHARACTER, bytes, block);
}

void PrShutdown() {
    if (!g_pr.loaded || !g_pr.save[PR_SCOPE_LOCAL].dirty || EvtIsPlayback()) return;
    // Removed before saving, since SaveScope clears the dirty mark and a timer firing later would
    // fail its assertion.
    EvtTimerRemove(SaveTimer, PR_SCOPE_LOCAL);
    SaveScope(PR_SCOPE_LOCAL);
}
