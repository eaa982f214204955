// The string files of the language slots. Each slot's 99 files hold its strings 1024 at a
// time; the files of one slot lie in several runs of archive file ids.
#include <array>

#include "Const/ConstInternal.h"

namespace {

const char SRC_TEXT[] = "ConstText";

// Slot order of the slots that share the early runs of file ids (slot 17 sits after 8).
constexpr u32 kSharedSlots[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 17};

// The archive file id of file `file` of a slot that has string files.
constexpr u32 FileId(u32 slot, u32 file) {
    // Slots 9 and 10 each take one run of their own.
    if (slot == 9) return 276723 + file;
    if (slot == 10) return 276822 + file;
    u32 b = 0;
    while (kSharedSlots[b] != slot) b++;
    if (file == 0) return slot == 17 ? 13232 : slot < 2 ? 13230 + slot : 13231 + slot;
    if (file <= 28) return 185424 + 28 * b + (file - 1);
    if (file <= 63) return 231000 + 35 * b + (file - 29);
    if (file <= 97) return 331000 + 34 * b + (file - 64);
    return 377032 + b;
}

constexpr bool HasFiles(u32 slot) { return slot <= 10 || slot == 17; }

// An id name of stream 0: (id - 1) mod 65280 + 256, (id - 1) / 65280 + 256, terminator.
struct IdName {
    wchar units[3];
};

using NameTable = std::array<std::array<IdName, CONST_TEXT_FILES>, CONST_TEXT_SLOTS>;

constexpr NameTable MakeNames() {
    NameTable t{};
    for (u32 slot = 0; slot < CONST_TEXT_SLOTS; slot++) {
        if (!HasFiles(slot)) continue;
        for (u32 f = 0; f < CONST_TEXT_FILES; f++) {
            u32 id = FileId(slot, f);
            t[slot][f] = {{(wchar)((id - 1) % 65280 + 256), (wchar)((id - 1) / 65280 + 256), 0}};
        }
    }
    return t;
}

constexpr NameTable s_names = MakeNames();

using RowTable = std::array<std::array<const wchar*, CONST_TEXT_FILES>, CONST_TEXT_SLOTS>;

constexpr RowTable MakeRows() {
    RowTable t{};
    for (u32 slot = 0; slot < CONST_TEXT_SLOTS; slot++)
        for (u32 f = 0; f < CONST_TEXT_FILES; f++) t[slot][f] = HasFiles(slot) ? s_names[slot][f].units : nullptr;
    return t;
}

constexpr RowTable s_rows = MakeRows();

}  // namespace

const wchar* const* ConstTextGetFiles(u32 slot) {
    CONST_CHECK(slot < CONST_TEXT_SLOTS, SRC_TEXT);
    return s_rows[slot].data();
}
