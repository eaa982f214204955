// Key names: the character a key produces on the current layout, or a text of the key-name
// tables with the key's number in its group.
#include "Text/ConstKey.h"

#include "Base/Rtl/EdError.h"
#include "Exe/OsInput.h"

namespace {

const char SRC[] = "ConstKey";

// The key-name tables: the strings past the "no text" id name the keys, table A's one string
// per key code 0-116 first, then table B's pair per code 128-297 (its name, then its second
// name).
const u32 KEY_TEXT_A_FIRST = TEXT_ID_NONE + 2;
const u32 KEY_TEXT_B_FIRST = KEY_TEXT_A_FIRST + KEY_CODES_A + 3;

// The default bindings: movement on W/A/S/D, Q/E and the arrow keys, turn around on X,
// auto-run on R, the quest log on L, the world map on M, the local map on U, the inventory on I,
// Enter (either one) to type in the chat, and F10 for the game menu (the question whether to
// quit or return to the character selection), where players of the game look for them. Every
// other key is unbound, which the map records as the key's own code.
struct DefaultBinding {
    u32 key;
    u32 command;
};
constexpr DefaultBinding DEFAULT_BINDINGS[] = {
    {87, 173},   // W: walk forward
    {31, 173},   // Up: walk forward
    {83, 172},   // S: walk back
    {28, 172},   // Down: walk back
    {65, 162},   // A: turn left
    {29, 162},   // Left: turn left
    {68, 163},   // D: turn right
    {30, 163},   // Right: turn right
    {81, 145},   // Q: strafe left
    {69, 146},   // E: strafe right
    {88, 177},   // X: turn around
    {82, 183},   // R: auto-run on or off
    {76, 142},   // L: the quest log
    {77, 140},   // M: the world map
    {85, 182},   // U: the local map
    {73, 139},   // I: the inventory
    {20, 136},   // Enter: type in the chat
    {105, 136},  // keypad Enter: type in the chat
    {41, 135},   // F10: quit or log out to the character selection
};

struct DefaultKeyMap {
    u32 words[KEY_TABLE_ENTRIES];
    constexpr DefaultKeyMap() : words() {
        for (u32 k = 0; k < KEY_TABLE_ENTRIES; k++) words[k] = k;
        for (const DefaultBinding& b : DEFAULT_BINDINGS) words[b.key] = b.command;
    }
};
constexpr DefaultKeyMap s_defaultKeyMap;

}  // namespace

u32 ConstKeyGetTextIdA(u32 code) {
    if (code >= KEY_CODES_A) {
        EdAssertFail("code < KEY_CODES_A", SRC, __LINE__);
        return TEXT_ID_NONE;
    }
    return KEY_TEXT_A_FIRST + code;
}

u32 ConstKeyGetTextIdB(u32 code, u32 second) {
    if (code < KEY_CODE_B_FIRST || code > KEY_CODE_B_LAST) {
        EdAssertFail("code in table B", SRC, __LINE__);
        return TEXT_ID_NONE;
    }
    return KEY_TEXT_B_FIRST + 2 * (code - KEY_CODE_B_FIRST) + (second ? 1 : 0);
}

const u32* ConstKeyGetTable() { return s_defaultKeyMap.words; }

namespace {

const CodedString* Numbered(u32 id, u32 number) { return TextFormat(id, TEXT_PARAM_NUM1, number, 0u); }

// Names of codes 128-297 from the first or second text of their pair.
const CodedString* NameB(u32 code, u32 second) {
    u32 id = ConstKeyGetTextIdB(code, second);
    if (code >= 129 && code <= 132) return Numbered(id, code - 128);
    if (code >= 150 && code <= 157) return Numbered(id, code - 149);
    if (code >= 164 && code <= 171) return Numbered(id, code - 163);
    if (code >= 180 && code <= 181) return Numbered(id, code - 179);
    if (code >= 198 && code <= 201) return Numbered(id, code - 189);
    static const u32 groups[7] = {229, 237, 245, 262, 270, 278, 286};
    for (u32 g = 0; g < 7; ++g) {
        if (code >= groups[g] && code < groups[g] + 8)
            return TextFormat(id, TEXT_PARAM_NUM1, code - groups[g] + 1, TEXT_PARAM_NUM1 + 1, g + 1, 0u);
    }
    return TextFromId(id);
}

}  // namespace

const CodedString* ConstKeyGetName(u32 code) {
    if (code < KEY_CODES_A) {
        if (code < 91 || code > 106) {
            wchar ch = OsKeyCodeToChar(code);
            if (ch > 32 && ch != 127) {
                wchar text[2] = {ch, 0};
                return TextFormat(KEY_NAME_CHAR_STRING, TEXT_PARAM_STR1, text, 0u);
            }
        }
        u32 id = ConstKeyGetTextIdA(code);
        if (code >= 32 && code <= 43) return Numbered(id, code - 31);
        if (code >= 95 && code <= 104) return Numbered(id, code - 95);
        if (code >= 107 && code <= 111) return Numbered(id, code - 106);
        return TextFromId(id);
    }
    if (!ConstKeyHasName(code)) EdAssertFail("key code has a name", SRC, __LINE__);
    return NameB(code, 0);
}

const CodedString* ConstKeyGetAltName(u32 code) {
    if (code < KEY_CODE_B_FIRST || code > KEY_CODE_B_LAST) EdAssertFail("code in table B", SRC, __LINE__);
    return NameB(code, 1);
}
