// The words of the key-name strings: table A names the keys by their codes 0-116 (a key that
// types a character is named by the character where the layout gives one, so its string here
// is the US key's), table B the game actions 128-297. Numbered keys and actions carry their
// number (%num1%; a hero's skill its hero as %num2%). Codes that name no key read "Key" and
// the code.
#include "Service/Service.h"

namespace dmservice {

namespace {

// The strings' ids: table A's one a key from the first, table B's pair an action (its name,
// then its second name) from the second, as the program lays out its key-name tables.
constexpr uint32_t kKeyTextFirst = 100300, kActionTextFirst = 100420;

// The position in this array is the key's code, so an entry may be reworded but not moved, added
// in the middle or dropped. Digits sit at 48-57 and letters at 65-90, their character codes: J,
// the 11th entry from A at 65, has index 74, the code ItemsKeys binds. The filler entries such as
// Key 44 and Key 58 hold places, so that 0 stays at 48 and A at 65. With too few strings the array
// still compiles but ends in null pointers, from which WithKeyNames would then build strings.
const char16_t* const kKeyNames[117] = {
    u"Alt", u"Ctrl", u"Shift", u"'", u"\\\\", u"Caps Lock", u",", u"-", u"=", u"Esc", u"\\[", u"Num Lock", u".", u"\\]",
    u";", u"/", u"Print Screen", u"`", u"Backspace", u"Delete", u"Enter", u"Space", u"Tab", u"End", u"Home",
    u"Insert", u"Page Down", u"Page Up", u"Down Arrow", u"Left Arrow", u"Right Arrow", u"Up Arrow", u"F%num1%",
    u"F%num1%", u"F%num1%", u"F%num1%", u"F%num1%", u"F%num1%", u"F%num1%", u"F%num1%", u"F%num1%", u"F%num1%",
    u"F%num1%", u"F%num1%", u"Key 44", u"Key 45", u"Key 46", u"Key 47", u"0", u"1", u"2", u"3", u"4", u"5", u"6",
    u"7", u"8", u"9", u"Key 58", u"Key 59", u"Key 60", u"Key 61", u"Key 62", u"Key 63", u"Key 64", u"A", u"B", u"C",
    u"D", u"E", u"F", u"G", u"H", u"I", u"J", u"K", u"L", u"M", u"N", u"O", u"P", u"Q", u"R", u"S", u"T", u"U", u"V",
    u"W", u"X", u"Y", u"Z", u"Keypad +", u"Keypad .", u"Keypad /", u"Keypad *", u"Keypad %num1%", u"Keypad %num1%",
    u"Keypad %num1%", u"Keypad %num1%", u"Keypad %num1%", u"Keypad %num1%", u"Keypad %num1%", u"Keypad %num1%",
    u"Keypad %num1%", u"Keypad %num1%", u"Keypad Enter", u"Keypad -", u"Mouse Button %num1%", u"Mouse Button %num1%",
    u"Mouse Button %num1%", u"Mouse Button %num1%", u"Mouse Button %num1%", u"Kana", u"Kanji", u"Right Alt",
    u"Right Ctrl", u"Unknown Key",
};

// The index is the action's code less 128, so the order follows the codes and not the subject: the
// commanders of heroes 1-3 stand at indices 92-94, those of heroes 4-7 at the very end, 166-169.
// ItemsKeys' action 130 is index 2, the second Weapon Set entry, and its 213 is index 85, Own
// Skill Template. The entries reading Unused keep the later ones in place. Entries that differ
// only by number share one wording, since the placeholders are left unfilled here.
const char16_t* const kActionNames[170] = {
    u"Interact", u"Weapon Set %num1%", u"Weapon Set %num1%", u"Weapon Set %num1%", u"Weapon Set %num1%",
    u"Close All Windows", u"Cycle Weapon Sets", u"Game Menu", u"Chat", u"Show Ally Names", u"Attributes",
    u"Inventory", u"World Map", u"Options", u"Quest Log", u"Skills", u"Look Behind", u"Strafe Left", u"Strafe Right",
    u"Target Nearest Enemy", u"Show Enemy Names", u"Next Enemy", u"Target Party Member %num1%",
    u"Target Party Member %num1%", u"Target Party Member %num1%", u"Target Party Member %num1%",
    u"Target Party Member %num1%", u"Target Party Member %num1%", u"Target Party Member %num1%",
    u"Target Party Member %num1%", u"Previous Enemy", u"Target Called Target", u"Target Yourself",
    u"Open or Close Chat", u"Turn Left", u"Turn Right", u"Use Skill %num1%", u"Use Skill %num1%",
    u"Use Skill %num1%", u"Use Skill %num1%", u"Use Skill %num1%", u"Use Skill %num1%", u"Use Skill %num1%",
    u"Use Skill %num1%", u"Move Backward", u"Move Forward", u"Unused", u"Cancel Action", u"Free Look",
    u"Turn Around", u"Open Backpack", u"Open Belt Pouch", u"Open Bag %num1%", u"Open Bag %num1%", u"Local Map",
    u"Auto-Run", u"All Bags", u"Friends", u"Guild", u"Unused", u"Target Nearest Ally", u"Score Chart", u"Reply",
    u"Party Search", u"Chat Command", u"Customize Interface", u"Observe", u"Target Nearest Item", u"Next Item",
    u"Previous Item", u"Target Party Member %num1%", u"Target Party Member %num1%", u"Target Party Member %num1%",
    u"Target Party Member %num1%", u"Next Party Member", u"Previous Party Member", u"Call Target",
    u"Drop Carried Item", u"Zoom In", u"Zoom Out", u"Hold Actions", u"PvP Equipment Template", u"Skill Template",
    u"Party Template", u"Own Equipment Template", u"Own Skill Template", u"Compass Flag 1", u"Compass Flag 2",
    u"Compass Flag 3", u"Compass Flag 4", u"PvP Equipment", u"Clear Compass Flags", u"Hero 1 Commander",
    u"Hero 2 Commander", u"Hero 3 Commander", u"Pet Commander", u"Hero 1 Pet Commander", u"Hero 2 Pet Commander",
    u"Hero 3 Pet Commander", u"Clear Target", u"Help", u"Hero %num2% Uses Skill %num1%",
    u"Hero %num2% Uses Skill %num1%", u"Hero %num2% Uses Skill %num1%", u"Hero %num2% Uses Skill %num1%",
    u"Hero %num2% Uses Skill %num1%", u"Hero %num2% Uses Skill %num1%", u"Hero %num2% Uses Skill %num1%",
    u"Hero %num2% Uses Skill %num1%", u"Hero %num2% Uses Skill %num1%", u"Hero %num2% Uses Skill %num1%",
    u"Hero %num2% Uses Skill %num1%", u"Hero %num2% Uses Skill %num1%", u"Hero %num2% Uses Skill %num1%",
    u"Hero %num2% Uses Skill %num1%", u"Hero %num2% Uses Skill %num1%", u"Hero %num2% Uses Skill %num1%",
    u"Hero %num2% Uses Skill %num1%", u"Hero %num2% Uses Skill %num1%", u"Hero %num2% Uses Skill %num1%",
    u"Hero %num2% Uses Skill %num1%", u"Hero %num2% Uses Skill %num1%", u"Hero %num2% Uses Skill %num1%",
    u"Hero %num2% Uses Skill %num1%", u"Hero %num2% Uses Skill %num1%", u"Minions", u"Hero 4 Pet Commander",
    u"Hero 5 Pet Commander", u"Hero 6 Pet Commander", u"Hero 7 Pet Commander", u"Compass Flag 5", u"Compass Flag 6",
    u"Compass Flag 7", u"Compass Flag 8", u"Hero %num2% Uses Skill %num1%", u"Hero %num2% Uses Skill %num1%",
    u"Hero %num2% Uses Skill %num1%", u"Hero %num2% Uses Skill %num1%", u"Hero %num2% Uses Skill %num1%",
    u"Hero %num2% Uses Skill %num1%", u"Hero %num2% Uses Skill %num1%", u"Hero %num2% Uses Skill %num1%",
    u"Hero %num2% Uses Skill %num1%", u"Hero %num2% Uses Skill %num1%", u"Hero %num2% Uses Skill %num1%",
    u"Hero %num2% Uses Skill %num1%", u"Hero %num2% Uses Skill %num1%", u"Hero %num2% Uses Skill %num1%",
    u"Hero %num2% Uses Skill %num1%", u"Hero %num2% Uses Skill %num1%", u"Hero %num2% Uses Skill %num1%",
    u"Hero %num2% Uses Skill %num1%", u"Hero %num2% Uses Skill %num1%", u"Hero %num2% Uses Skill %num1%",
    u"Hero %num2% Uses Skill %num1%", u"Hero %num2% Uses Skill %num1%", u"Hero %num2% Uses Skill %num1%",
    u"Hero %num2% Uses Skill %num1%", u"Hero %num2% Uses Skill %num1%", u"Hero %num2% Uses Skill %num1%",
    u"Hero %num2% Uses Skill %num1%", u"Hero %num2% Uses Skill %num1%", u"Hero %num2% Uses Skill %num1%",
    u"Hero %num2% Uses Skill %num1%", u"Hero %num2% Uses Skill %num1%", u"Hero %num2% Uses Skill %num1%",
    u"Hero 4 Commander", u"Hero 5 Commander", u"Hero 6 Commander", u"Hero 7 Commander",
};

}  // namespace

// Takes the caller's texts by value, adds both tables to that copy and returns it, so the caller's
// own map changes only if it was moved in or is assigned the result. Since emplace leaves an id
// that is already present alone, a text the caller has put under one of these ids wins over the
// table's.
std::map<uint32_t, std::u16string> WithKeyNames(std::map<uint32_t, std::u16string> texts) {
    // The bound must match the size of kKeyNames. The ids run from 100300 to 100416, short of the
    // first action id at 100420, so the two tables cannot collide; J, code 74, gets 100374.
    for (uint32_t code = 0; code < 117; code++) texts.emplace(kKeyTextFirst + code, kKeyNames[code]);
    // Here action counts from 0 and is not the action code, which is 128 higher. The 170 pairs
    // fill the ids 100420 to 100759 without a gap.
    for (uint32_t action = 0; action < 170; action++) {
        // The step of two leaves room for the second name: index 85, code 213, has its first name
        // at 100590.
        texts.emplace(kActionTextFirst + 2 * action, kActionNames[action]);
        // The second name repeats the first under the odd id that follows, 100591 for index 85, so
        // a lookup of either id finds the same words.
        texts.emplace(kActionTextFirst + 2 * action + 1, kActionNames[action]);
    }
    // Returning the parameter by name moves the map out, so the texts are not copied again.
    return texts;
}

}  // namespace dmservice
