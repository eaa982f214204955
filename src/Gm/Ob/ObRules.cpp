// The observer windows' rules: categories, their preferences and titles, the rows' icons, and
// the automatic mode's memory and pick.
#include <algorithm>

#include "Const/Const.h"
#include "Gm/Ob/ObInt.h"
#include "Text/Text.h"

namespace {

// Lookups turn a game's kind, event and map into a category, title, preference and icon, while one
// global memory feeds the automatic pick. ObMemoryRefresh has to run before ObAutoPick, since it
// sorts the hidden ids that the pick looks up by binary search and fills the pool of fresh ids.
// Picks move ids from fresh to rotation, and a later refresh drops those no longer visible.
ObMemory g_memory;

bool Has(const std::vector<u32>& sorted, u32 id) { return std::binary_search(sorted.begin(), sorted.end(), id); }

}  // namespace

u32 ObCategory(u32 kind, u32 event) {
    // Entry 0 is never read, because kind 0 is split by event instead: event 5 gives 0, event 0
    // gives 10 and event 30 gives 12.
    static const u32 byKind[10] = {0, 7, 3, 4, 5, 8, 9, 6, 2, 1};
    if (kind == 0) return event >= 1 && event <= 24 ? 0 : event == 0 ? 10 : 12;
    return kind <= 9 ? byKind[kind] : 13;
}

i32 ObCollapseFlag(u32 category) { return category <= 8 ? (i32)(27 + category) : -1; }

const CodedString* ObCategoryTitle(u32 category, u32 kind, u32 event) {
    if (category == 0) return TextFromId(2663);
    if (category == 10 || category == 12) {
        const u32 id = ConstObserveGetTextId(event);
        return id != 100298 ? TextFromId(id) : TextFormat(2670, 1u, event, 0u);
    }
    // Games of a kind outside the table have no kind name.
    if (category == 13 || kind > 9) return TextFromId(3);
    return TextFromId(ConstObserveGet(kind));
}

i32 ObRowIcon(u32 event, u32 mapId) {
    // Events 1 to 14 decide the icon before the map is looked at: 2 gives 23, 7 gives 7 and 14
    // gives 28.
    if (event >= 1 && event <= 14) {
        if (event <= 3) return (i32)(21 + event);
        if (event <= 12) return (i32)event;
        return event == 13 ? 29 : 28;
    }
    const ConstMissionRec* map = mapId < 877 ? ConstMissionGet(mapId) : nullptr;
    if (!map) return -1;
    if (map->values[3] == 3) return 0;
    if (map->values[3] == 16) return 30;
    if (mapId == 75) return 3;
    const u32 w = map->values[28];
    return w >= 7 ? 2 : w >= 1 ? 1 : -1;
}

ObMemory* ObMemoryGet() { return &g_memory; }
void ObMemoryClearForTests() { g_memory = ObMemory{}; }

void ObShuffle(std::vector<u32>* ids, u32 (*random)()) {
    const u32 n = (u32)ids->size();
    // An empty list never reaches the modulo; otherwise random is called once per element.
    for (u32 j = 0; j < n; j++) std::swap((*ids)[n - 1 - j], (*ids)[random() % n]);
}

void ObMemoryRefresh(ObMemory* m, std::vector<u32> hidden, const std::vector<u32>* visible, u32 (*random)()) {
    std::sort(hidden.begin(), hidden.end());
    m->hidden = std::move(hidden);
    // Without visible only the hidden set changes; fresh, rotation and index stay.
    if (!visible) return;
    std::vector<u32> shown = *visible;
    std::sort(shown.begin(), shown.end());
    std::vector<u32> fresh;
    for (u32 id : m->fresh)
        if (Has(shown, id)) fresh.push_back(id);
    std::vector<u32> rotation;
    u32 index = m->index;
    for (u32 i = 0; i < m->rotation.size(); i++) {
        if (Has(shown, m->rotation[i])) rotation.push_back(m->rotation[i]);
        else if (i < m->index && index > 0) index--;
    }
    for (u32 id : shown)
        if (std::find(fresh.begin(), fresh.end(), id) == fresh.end() &&
            std::find(rotation.begin(), rotation.end(), id) == rotation.end())
            fresh.push_back(id);
    m->fresh = std::move(fresh);
    m->rotation = std::move(rotation);
    m->index = m->rotation.empty() ? 0 : std::min(index, (u32)m->rotation.size() - 1);
    ObShuffle(&m->fresh, random);
}

u32 ObAutoPick(ObMemory* m, u32 (*random)()) {
    for (u32 i = 0; i < m->fresh.size(); i++) {
        const u32 id = m->fresh[i];
        if (Has(m->hidden, id)) continue;
        m->fresh[i] = m->fresh.back();
        m->fresh.pop_back();
        m->rotation.push_back(id);
        m->last = id;
        return id;
    }
    if (m->rotation.empty()) return 0;
    const u32 n = (u32)m->rotation.size();
    if (m->index >= n) m->index = n - 1;
    // The walk goes down from the index, then once over the reshuffled whole: with 4 games at
    // index 2 it tries 1, 0, then 3, 2, 1, 0.
    bool wrap = n > 1 && m->index < n - 1;
    for (;;) {
        if (m->index > 0) {
            m->index--;
        } else if (wrap) {
            m->index = n - 1;
            ObShuffle(&m->rotation, random);
            wrap = false;
        } else {
            return 0;
        }
        const u32 id = m->rotation[m->index];
        if (id != m->last && !Has(m->hidden, id)) {
            m->last = id;
            return id;
        }
        if (m->index == 0 && !wrap) return 0;
    }
}
