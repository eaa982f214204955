// The rows of the tables that this build does not carry, from a text a test gives (the
// program's DUSKMERE_TEST_TABLES file): map records, world rows, the world rows' grids of
// picture files, the worlds' map lists, attribute, book and skill rows. One row a line, numbers
// in decimal:
//   map ID W0 .. W28 NAME DESC      a map record: its 29 words, name and description text ids
//   world ROW W0 .. W11             a world row
//   grid A|B|C ROW ID ...           a grid of picture files of a world row the text gives, row
//                                   by row (0: no file)
//   list CHAPTER ID ...             the maps of a world (its chapter list)
//   attribute ID PROFESSION NAME DESC PRIMARY
//                                   an attribute record (PRIMARY 1: its profession's own)
//   book ROW KIND FLAGS SUBTITLE PICTURE [ITEMKIND PAGE FLAGS PICTURE] ...
//                                   a book row with its page entries in page order
//   skill ID PROFESSION ATTRIBUTE NAME DESC ICON
//                                   a skill's profession, attribute, name and description text
//                                   ids and icon file (its other fields stay as the build has them)
// A line that does not read whole, or names a row the tables do not have, is logged and left
// out; a world row whose grids pass 4096 cells is refused.
#include <stdlib.h>

#include <array>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Const/ConstInternal.h"

namespace {

const u32 kTablesWorldRows = 9;
const u32 kTablesGridWords[3] = {CONST_WORLD_GRID_A, CONST_WORLD_GRID_B, CONST_WORLD_GRID_C};
// A grid larger than this many cells is no grid of a world.
const u32 kTablesGridCellLimit = 4096;
// A grid's side: the maps size their textures by it (64 texels a tile).
const u32 kTablesGridSideLimit = 64;
// Lines that are no row are logged up to this many, then counted.
const u32 kTablesBadLinesLogged = 20;

using TablesIdName = std::array<wchar, FILE_ID_NAME_CHARS>;

// What the tables point at lives as long as the program: the grids' names and the lists.
struct TablesStore {
    std::vector<TablesIdName> names[3][kTablesWorldRows];
    std::vector<const wchar*> pointers[3][kTablesWorldRows];
    std::vector<u32> lists[CONST_CHAPTER_COUNT];
    std::vector<ConstItemSubEntry> books[33];
};
TablesStore g_tables;

bool TablesReadNumbers(std::istringstream& in, std::vector<u32>* out) {
    std::string word;
    while (in >> word) {
        char* end = nullptr;
        const unsigned long long v = strtoull(word.c_str(), &end, 10);
        if (word.empty() || *end || word[0] == '-' || v > 0xFFFFFFFFull) return false;
        out->push_back((u32)v);
    }
    return true;
}

}  // namespace

u32 ConstTestTablesApply(const char* text, size_t size) {
    std::istringstream lines(std::string(text, size));
    std::string line;
    u32 applied = 0, number = 0, bad = 0;
    std::vector<u32> worlds;
    std::vector<std::pair<u32, std::vector<u32>>> grids[3];
    while (std::getline(lines, line)) {
        number++;
        std::istringstream in(line);
        std::string kind, grid;
        std::vector<u32> v;
        if (!(in >> kind)) continue;
        if (kind == "grid" && !(in >> grid)) kind.clear();
        const bool read = !kind.empty() && TablesReadNumbers(in, &v);
        bool ok = false;
        // A map's second word names its world, one of the chapters' worlds.
        if (read && kind == "map" && v.size() == 32 && v[0] < CONST_MAP_COUNT && v[2] < CONST_CHAPTER_COUNT) {
            ConstMissionRec rec{};
            for (u32 k = 0; k < 29; k++) rec.values[k] = v[1 + k];
            rec.nameId = v[30];
            rec.descId = v[31];
            ConstMissionTestSet(v[0], &rec);
            ok = true;
        } else if (read && kind == "world" && v.size() == 13 && v[0] < kTablesWorldRows) {
            ConstWorldRec rec{};
            for (u32 k = 0; k < 12; k++) rec.values[k] = v[1 + k];
            ok = true;
            for (u32 w : kTablesGridWords) {
                const u32 across = rec.values[w], down = rec.values[w + 1];
                ok = ok && across <= kTablesGridSideLimit && down <= kTablesGridSideLimit &&
                     (across == 0) == (down == 0);
            }
            if (ok) {
                ConstWorldTestSetRow(v[0], &rec);
                worlds.push_back(v[0]);
            }
        } else if (read && kind == "grid" && grid.size() == 1 && grid[0] >= 'A' && grid[0] <= 'C' && !v.empty() &&
                   v[0] < kTablesWorldRows && v.size() - 1 <= kTablesGridCellLimit) {
            // Applied with its world row, which says how many cells it has.
            grids[grid[0] - 'A'].push_back({v[0], std::vector<u32>(v.begin() + 1, v.end())});
            ok = true;
        } else if (read && kind == "attribute" && v.size() == 5 && v[0] < CONST_ATTRIB_COUNT && v[1] <= 10) {
            const ConstAttribRec rec{v[1], v[0], v[2], v[3], v[4]};
            ConstAttribTestSet(v[0], &rec);
            ok = true;
        } else if (read && kind == "list" && !v.empty() && v[0] < CONST_CHAPTER_COUNT && v.size() > 1) {
            ok = true;
            for (size_t k = 1; k < v.size(); k++) ok = ok && v[k] < CONST_MAP_COUNT;
            if (ok) {
                std::vector<u32>& list = g_tables.lists[v[0]];
                list.assign(v.begin() + 1, v.end());
                ConstMissionTestSetChapterList(v[0], (u32)list.size(), list.data());
            }
        } else if (read && kind == "skill" && v.size() == 6 && v[0] < CONST_SKILL_COUNT && v[1] <= 10 &&
                   v[2] < CONST_ATTRIB_COUNT) {
            ConstSkillRec rec = *ConstSkillGet(v[0]);
            rec.profession = (u8)v[1];
            rec.attribute = (u8)v[2];
            rec.nameId = v[3];
            rec.descId = rec.descConciseId = v[4];
            rec.iconFileId = v[5];
            ConstSkillTestSet(v[0], &rec);
            ok = true;
        } else if (read && kind == "book" && v.size() >= 5 && (v.size() - 5) % 4 == 0 && v[0] < 33) {
            // The rows' own checks (kind, page count) belong to the windows that read them.
            std::vector<ConstItemSubEntry>& entries = g_tables.books[v[0]];
            entries.clear();
            for (size_t k = 5; k < v.size(); k += 4) entries.push_back({{v[k], v[k + 1], v[k + 2], v[k + 3]}});
            ConstItemSubRec rec{{v[0], v[1], v[2], v[3], v[4]}, entries.data(), entries.data() + entries.size()};
            ConstItemTestSetSubTable(v[0], &rec);
            ok = true;
        }
        if (ok) applied++;
        else if (++bad <= kTablesBadLinesLogged)
            LogPrintf(2, "ConstTestTables: line %u is no row of the tables: %.80s", number, line.c_str());
    }
    if (bad > kTablesBadLinesLogged) LogPrintf(2, "ConstTestTables: %u lines in all were no row of the tables", bad);
    // Every cell of a world's grids has a name (none where the file gives none), so that the
    // maps may ask for any cell of the grids the row declares.
    for (u32 row : worlds)
        for (u32 g = 0; g < 3; g++) {
            const ConstWorldRec* world = ConstWorldGet(row);
            const size_t cells = (size_t)world->values[kTablesGridWords[g]] * world->values[kTablesGridWords[g] + 1];
            std::vector<TablesIdName>& names = g_tables.names[g][row];
            std::vector<const wchar*>& pointers = g_tables.pointers[g][row];
            names.assign(cells, TablesIdName{});
            pointers.assign(cells, nullptr);
            for (const auto& [gridRow, ids] : grids[g])
                for (size_t c = 0; gridRow == row && c < ids.size() && c < cells; c++)
                    if (ids[c]) {
                        FileMakeIdName(ids[c], names[c].data());
                        pointers[c] = names[c].data();
                    }
            ConstWorldTestSetGridNames(g, row, pointers.data(), (u32)cells);
        }
    return applied;
}
