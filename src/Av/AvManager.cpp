// The avatar manager: every avatar by agent id, in two lists and in a spatial partition of
// 768-unit cells; the per-frame update and draw, the visibility stamps and picking.
#include <math.h>

#include "Av/AvAgent.h"
#include "Av/AvChar.h"
#include "Av/AvInt.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Gr/GrDev.h"
#include "Gr/GrModel.h"
#include "Engine/Map/MapVis.h"
#include "Gr/GrTrans.h"

namespace {

// Owns the avatars from the moment they are added until removal deletes them, and finds them by
// agent number. Each frame an update moves them and files them again in the partition, then a draw
// stamps the cells the map's visibility tables mark and collects the models. Picking runs between
// draws and leans on what the last one left behind: the stamps and each avatar's range in the
// drawn-model list. The state is one object made on first use, so avatars can exist before
// initialisation; they become visible only once the partition is set up and an update has placed
// them.
const char kAvManagerSrc[] = "AvManager";
// Partition cells are 8 map cells of 96 units on a side, which gives the 768 units.
const u32 kCellFactor = 8;
// The level of the map's visibility tables whose entries are the size of a partition cell.
const u32 kVisLevel = 2;

// An avatar of no kind, used once to learn where the links sit inside every avatar.
struct Probe : AvAgent {
    Probe() : AvAgent(0, 0) {}
    u32 Draw(u32, float, Array<HGrModel>*) override { return 0; }
};

// The avatar array is indexed by agent id, with null in the gaps. The lists, the partition and the
// hover array hold plain pointers to the same objects, so an avatar has to leave all of them
// before it is deleted.
struct Manager {
    u32 running = 0;
    Array<AvAgent*> avatars;
    List<AvAgent> characters;
    List<AvAgent> others;
    Partition partition;
    u32 viewRadius = 0;
    // The graphics models of the last draw, with a reference held on each. Picking indexes this
    // list through the avatars' firstModel and modelCount, so it has to stay unchanged until the
    // next draw.
    Array<HGrModel> drawn;
    Array<AvAgent*> hover;
    Array<HModel> deferred;
    // Working space of the rectangle query; it is empty between calls, and a non-empty one there
    // means the query was entered again while running.
    Array<u32> scratch;
    u32 playerAgent = 0;
    u32 observedMarker = 0;
    Vec3 focus = {0, 0, 0};
    u32 flags = 0;
    // 0 while avatars show, and one lower for each hide still in force.
    i32 hideLevel = 0;
    i32 alert = 0;
    u32 nameFilter = 0, proximityFilter = 0;
};
// Kept after shutdown, which frees the contents but not the object, so a later initialisation uses
// the same one.
Manager* g_mgr;
Manager& M() {
    if (!g_mgr) {
        g_mgr = new Manager;
        // Avatars may be added before the layer starts (items the item client knows early).
        Probe probe;
        // The lists link avatars through a member inside them and need its byte distance from the
        // AvAgent base before anything is linked.
        u32 managerOffset = (u32)((u8*)&probe.managerLink - (u8*)(AvAgent*)&probe);
        g_mgr->characters.SetLinkOffset((i32)managerOffset);
        g_mgr->others.SetLinkOffset((i32)managerOffset);
    }
    return *g_mgr;
}

// A zero filter matches nothing and does not ask the avatar. The priority is written in either
// case, as 0 when the filter is zero.
u32 MatchesFilter(AvAgent* av, u32 filter, float* priority) {
    float p = 0;
    u32 r = filter ? av->Matches(filter, &p) : 0;
    if (priority) *priority = p;
    return r;
}

// Files the avatar under the cells its circle touches, using bounds[1][0] as the radius. Without a
// partition it does nothing; the avatar is then placed by the first update after setup.
void Place(AvAgent* av) {
    Manager& m = M();
    if (!m.partition.setUp) return;
    const float centre[2] = {av->position.x, av->position.y};
    m.partition.MoveObjectRadius(av, centre, av->bounds[1][0]);
}

// Stamps are compared with the current counter, so advancing the counter unmarks every avatar at
// once without visiting them. Either table's stamp is enough.
u32 VisibleThisFrame(const AvAgent* av) {
    u32 c = M().partition.counter;
    return av->stamp1 == c || av->stamp2 == c;
}

// Closes every handle of the list and empties it.
template <class H>
void CloseAll(Array<H>* list) {
    for (u32 i = 0; i < list->count; i++) HandleCloseSafe(list->data[i]);
    list->count = 0;
}

// Models lend the graphics models they append to a draw list; the drawn-model list keeps
// references of its own from the index on, closed at the next draw.
void TakeReferences(Array<HGrModel>* list, u32 from) {
    for (u32 i = from; i < list->count; i++) list->data[i] = HandleDuplicate(list->data[i]);
}

}  // namespace

void AvManagerInit() {
    Manager& m = M();
    if (!m.running) {
        Probe probe;
        u32 managerOffset = (u32)((u8*)&probe.managerLink - (u8*)(AvAgent*)&probe);
        m.characters.SetLinkOffset((i32)managerOffset);
        m.others.SetLinkOffset((i32)managerOffset);
        m.partition.Init((u32)((u8*)&probe.partition - (u8*)(AvAgent*)&probe));
    }
    float rect[4];
    MapGetRect(rect);
    // An empty map rectangle does not set the partition up here. Without one no avatar gets
    // stamped, and rectangle queries return nothing.
    if (rect[2] > rect[0] && rect[3] > rect[1]) m.partition.Setup(rect, kCellFactor);
    m.partition.counter = 0;
    // The 5000-unit view distance in whole cells, rounded up: 5000 / 768 is about 6.5, so 7.
    m.viewRadius = (u32)ceilf(5000.0f / (kCellFactor * 96.0f));
    m.playerAgent = 0;
    m.observedMarker = 0;
    m.focus = {0, 0, 0};
    m.nameFilter = m.proximityFilter = 0;
    m.flags = 0;
    m.hideLevel = 0;
    m.alert = 0;
    m.running = 1;
}

void AvManagerShutdown() {
    Manager& m = M();
    // Avatars may have been added without an initialisation, so the array is checked as well as
    // the running mark.
    if (!m.running && !m.avatars.data) return;
    // Removal trims empty slots off the end of the array, and may do so by more than one, so the
    // count is tested again before each access.
    for (u32 i = m.avatars.count; i-- > 0;)
        if (i < m.avatars.count && m.avatars.data[i]) AvManagerRemove(m.avatars.data[i]);
    CloseAll(&m.deferred);
    CloseAll(&m.drawn);
    m.deferred.FreeStorage();
    m.drawn.FreeStorage();
    m.hover.FreeStorage();
    m.avatars.FreeStorage();
    m.scratch.FreeStorage();
    if (m.partition.setUp) m.partition.Destroy();
    m.running = 0;
}

// Takes ownership of the avatar. The slot has to be free: an older avatar of the same agent would
// be overwritten here without being deleted, which is why AvCreateItem removes it first.
void AvManagerAdd(AvAgent* av) {
    Manager& m = M();
    // New slots must start as null, because every lookup and loop takes null as "no avatar".
    if (av->agent >= m.avatars.count) m.avatars.GrowCount(av->agent + 1, true);
    m.avatars.data[av->agent] = av;
    if (av->kind == AV_KIND_CHARACTER)
        m.characters.LinkLast(av);
    else
        m.others.LinkLast(av);
    Place(av);
    if (m.nameFilter && MatchesFilter(av, m.nameFilter, nullptr)) AvAgentSetFlag(av, AV_FLAG_NAME_FILTER, 1);
    if (m.proximityFilter && MatchesFilter(av, m.proximityFilter, nullptr)) AvAgentSetFlag(av, AV_FLAG_PROXIMITY, 1);
}

// Deletes the avatar, so the pointer is dead afterwards. Targeting, hover and selection let go of
// it first, while it is still whole, and OnRemove runs while it can still be found by its agent
// id.
void AvManagerRemove(AvAgent* av) {
    Manager& m = M();
    if (AvTargetIsVisited(av)) AvTargetForget(av);
    if (av->flags & AV_FLAG_HOVERED) {
        for (u32 i = 0; i < m.hover.count; i++)
            if (m.hover.data[i] == av) {
                m.hover.RemoveAtUnordered(i);
                break;
            }
    }
    AvSelectOnAvatarRemoved(av->agent, av->kind == AV_KIND_CHARACTER);
    av->OnRemove();
    ListLink::Unlink(&av->managerLink);
    av->managerLink = ListLink();
    // The slot is cleared only if it still holds this avatar. Trailing gaps are then cut: with
    // avatars at 3 and 9, removing 9 brings the count from 10 down to 4.
    if (av->agent < m.avatars.count && m.avatars.data[av->agent] == av) {
        m.avatars.data[av->agent] = nullptr;
        while (m.avatars.count && !m.avatars.data[m.avatars.count - 1]) m.avatars.count--;
    }
    // The partition's tags point at the avatar, so they have to go before the delete.
    if (m.partition.setUp) m.partition.RemoveObject(av);
    delete av;
}

AvAgent* AvManagerFindAvatar(u32 agent) {
    Manager& m = M();
    return agent < m.avatars.count ? m.avatars.data[agent] : nullptr;
}

// Answers null for an avatar of another kind, which is what lets callers cast the result to the
// derived type, as the item code does.
static AvAgent* FindKind(u32 agent, u32 kind) {
    AvAgent* av = AvManagerFindAvatar(agent);
    return av && av->kind == kind ? av : nullptr;
}
AvAgent* AvManagerFindCharacter(u32 agent) { return FindKind(agent, AV_KIND_CHARACTER); }
AvAgent* AvManagerFindGadget(u32 agent) { return FindKind(agent, AV_KIND_GADGET); }
AvAgent* AvManagerFindItem(u32 agent) { return FindKind(agent, AV_KIND_ITEM); }

// One more than the highest agent id in use, not the number of avatars, since gaps count too.
u32 AvManagerSlotCount() { return M().avatars.count; }

// Answers 0 while the player's agent has no avatar, even though the stored id is kept and counts
// again once the avatar is added.
u32 AvManagerGetPlayerAgent() {
    Manager& m = M();
    return AvManagerFindAvatar(m.playerAgent) ? m.playerAgent : 0;
}

// Following anyone but the client's own agent turns observing on, as does agent 0 or a missing
// service. The new id is stored before the refreshes because the items' foreign flags are worked
// out from it.
void AvManagerSetPlayerAgent(u32 agent) {
    Manager& m = M();
    u32 old = m.playerAgent;
    m.playerAgent = agent;
    m.observedMarker = 0;
    const AvServices* s = AvGetServices();
    u32 own = s->getOwnPlayerAgent ? s->getOwnPlayerAgent() : 0;
    if (agent && agent == own)
        m.flags &= ~AV_MGR_OBSERVING;
    else
        m.flags |= AV_MGR_OBSERVING;
    AvItemRefreshAllForeign();
    if (AvAgent* av = AvManagerFindAvatar(old)) AvManagerRefreshFilterFlags(av);
    if (AvAgent* av = AvManagerFindAvatar(agent)) AvManagerRefreshFilterFlags(av);
}

// Follows a fixed marker in place of an agent: the player agent becomes 0 and the focus is put at
// the marker's altitude on its plane. A marker the service does not know asserts and leaves the
// state as it was.
void AvManagerSetObservedMarker(u32 marker) {
    Manager& m = M();
    AvMarker info = {};
    const AvServices* s = AvGetServices();
    if (!s->getMarker || !s->getMarker(marker, &info)) {
        EdAssertFail("", kAvManagerSrc, ED_LINE(2));
        return;
    }
    u32 old = m.playerAgent;
    m.playerAgent = 0;
    m.flags |= AV_MGR_OBSERVING;
    m.observedMarker = marker;
    MapPoint p = {info.x, info.y, info.plane, nullptr};
    m.focus = {info.x, info.y, MapGetAltitude(&p, 0)};
    AvItemRefreshAllForeign();
    if (AvAgent* av = AvManagerFindAvatar(old)) AvManagerRefreshFilterFlags(av);
}

u32 AvManagerGetObservedMarker() { return M().observedMarker; }

void AvManagerSetFocus(const Vec3* focus) { M().focus = *focus; }
void AvManagerGetFocus(Vec3* out) { *out = M().focus; }
void AvManagerSetFlags(u32 mask) { M().flags |= mask; }
void AvManagerClearFlags(u32 mask) { M().flags &= ~mask; }
u32 AvManagerTestFlags(u32 mask) { return M().flags & mask; }
u32 AvIsObserving() {
    const AvServices* s = AvGetServices();
    return (s->isObserving && s->isObserving()) || (M().flags & AV_MGR_OBSERVING) ? 1 : 0;
}
// Only the sign of the change counts: +5 adds one, -5 takes one away and 0 just asks. Lowering a
// count of 0 asserts and leaves it there. The answer is whether any alert remains.
u32 AvManagerAlertCount(i32 change) {
    Manager& m = M();
    if (change < 0 && m.alert == 0) EdAssertFail("", kAvManagerSrc, ED_LINE(3));
    else
        m.alert += change > 0 ? 1 : change < 0 ? -1 : 0;
    return m.alert > 0;
}

// True while no hide is in force, that is at level 0 or above, and false while avatars are hidden.
// Picking starts and keeps hovers only while this is true.
u32 AvHidingEnabled() { return M().hideLevel >= 0; }
i32 AvManagerGetHideLevel() { return M().hideLevel; }
u32 AvManagerFrameCounter() { return M().partition.counter; }

// Hides nest. The first suspends selection and flags the avatars; further ones only lower the
// level. After two hides the level is -2, and one show brings it to -1 with everything still
// hidden, so each hide needs its own show.
i32 AvHideAll() {
    Manager& m = M();
    if (m.hideLevel == 0) {
        AvSelectSuspend();
        for (u32 i = 0; i < m.avatars.count; i++)
            if (AvAgent* av = m.avatars.data[i]) AvAgentSetFlag(av, AV_FLAG_HIDDEN, 1);
    }
    return --m.hideLevel;
}

void AvShowAll() {
    Manager& m = M();
    if (++m.hideLevel != 0) return;
    for (u32 i = 0; i < m.avatars.count; i++)
        if (AvAgent* av = m.avatars.data[i]) AvAgentSetFlag(av, AV_FLAG_HIDDEN, 0);
    AvSelectResume();
}

u32 AvGetHideLevel() {
    i32 level = M().hideLevel;
    return level < 0 ? (u32)-level : 0;
}

// Recomputes the flag on every avatar when the filter changes; filter 0 clears it everywhere.
// Avatars added later get theirs in AvManagerAdd from the stored word.
static void SetFilter(u32* word, u32 filter, u32 flag) {
    Manager& m = M();
    if (*word == filter) return;
    for (u32 i = 0; i < m.avatars.count; i++)
        if (AvAgent* av = m.avatars.data[i]) AvAgentSetFlag(av, flag, filter && MatchesFilter(av, filter, nullptr));
    *word = filter;
}
void AvManagerSetNameFilter(u32 filter) { SetFilter(&M().nameFilter, filter, AV_FLAG_NAME_FILTER); }
void AvManagerSetProximityFilter(u32 filter) { SetFilter(&M().proximityFilter, filter, AV_FLAG_PROXIMITY); }

void AvManagerRefreshFilterFlags(AvAgent* av) {
    Manager& m = M();
    AvAgentSetFlag(av, AV_FLAG_NAME_FILTER, m.nameFilter && MatchesFilter(av, m.nameFilter, nullptr));
    AvAgentSetFlag(av, AV_FLAG_PROXIMITY, m.proximityFilter && MatchesFilter(av, m.proximityFilter, nullptr));
}

// Takes over the caller's reference and closes it at the start of the next update, so the model
// outlives the call that gave it up.
void AvManagerDeferRelease(HModel model) { M().deferred.Add(model); }

// Appends the matches in rising agent order; what the array already holds stays.
void AvManagerCollect(u32 filter, Array<u32>* out) {
    Manager& m = M();
    for (u32 i = 0; i < m.avatars.count; i++)
        if (AvAgent* av = m.avatars.data[i])
            if (MatchesFilter(av, filter, nullptr)) out->Add(av->agent);
}

void AvManagerCollectInRect(const float rect[4], u32 filter, Array<u32>* out) {
    Manager& m = M();
    if (m.scratch.count) {
        EdAssertFail("", kAvManagerSrc, ED_LINE(1));
        return;
    }
    if (!m.partition.setUp) return;
    u32 range[4];
    m.partition.GetCellRange(rect, range);
    m.partition.QueryCells(range);
    // An avatar that reaches over several cells has a tag in each. A fresh counter value together
    // with stamp1 makes it count once.
    u32 counter = ++m.partition.counter;
    for (u32 c = 0; c < m.partition.result.count; c++) {
        List<IPartition::Tag>& tags = m.partition.result.data[c]->tags;
        for (IPartition::Tag* t = tags.HasNodes() ? tags.First() : nullptr; t; t = tags.Next(t)) {
            AvAgent* av = (AvAgent*)t->object;
            if (av->stamp1 == counter) continue;
            av->stamp1 = counter;
            if (MatchesFilter(av, filter, nullptr)) m.scratch.Add(av->agent);
        }
    }
    // The caller's array is filled only after the walk over the cells is finished.
    for (u32 i = 0; i < m.scratch.count; i++) out->Add(m.scratch.data[i]);
    m.scratch.count = 0;
}

void AvManagerUpdate(float seconds) {
    Manager& m = M();
    CloseAll(&m.deferred);
    // Actions waiting far too long (a shot that never lands, a queue that never moves) are
    // shown at once, the placeholder's first.
    if (AvCharActionsStalled()) {
        LogPrintf(2, "Sequence queue congestion");
        if (AvChar* placeholder = AvCharGetPlaceholder()) AvCharFlush(placeholder);
        for (u32 i = 0; i < m.avatars.count; i++) {
            AvAgent* av = m.avatars.data[i];
            if (av && av->kind == AV_KIND_CHARACTER) AvCharFlush((AvChar*)av);
        }
    }
    // An update may add or remove avatars, so the loop goes by index and reads the array afresh
    // each time.
    for (u32 i = 0; i < m.avatars.count; i++) {
        AvAgent* av = m.avatars.data[i];
        if (!av) continue;
        av->Update(seconds);
        // The avatar may have been deleted by its own update. The pointer is only compared with
        // the slot, not followed, until it is known to be still there.
        if (i < m.avatars.count && m.avatars.data[i] == av) Place(av);
    }
}

// The bit of a visibility table at a table column and row.
static u32 TableBit(const u32* table, u32 column, u32 row) {
    const u32 side = MAP_VIS_ENTRIES >> kVisLevel, words = (side + 31) / 32;
    // The window covers only part of the map: a cell outside it counts as not seen, and so does
    // everything when there is no table. Values that wrapped below zero are very large as u32 and
    // are caught by the same test.
    if (!table || column >= side || row >= side) return 0;
    // Rows are packed into whole 32-bit words, so column 37 is bit 5 of the row's second word.
    return (table[row * words + column / 32] >> (column % 32)) & 1;
}

// Stamps the avatars of the non-empty partition cells within the view radius of the eye
// that the map's visibility tables mark: stamp 1 for the table of what is seen, stamp 2 for
// the table of what is seen down to the water.
static void StampVisible() {
    Manager& m = M();
    u32 counter = ++m.partition.counter;
    Partition& part = m.partition;
    if (!part.setUp) return;
    const u32* seen = MapVisGetTable(0, kVisLevel, nullptr);
    const u32* water = MapVisGetTable(1, kVisLevel, nullptr);
    Vec3 eye;
    AvGetEye(&eye);
    float x = eye.x, y = eye.y;
    // An eye outside the map is brought to its edge. The negated comparison also catches a NaN,
    // which would pass a plain "less than" test.
    if (!(x >= part.rect[0])) x = part.rect[0];
    if (x > part.rect[2] - 1) x = part.rect[2] - 1;
    if (!(y >= part.rect[1])) y = part.rect[1];
    if (y > part.rect[3] - 1) y = part.rect[3] - 1;
    i32 column = (i32)floorf(floorf((x - part.rect[0]) / 96) / kCellFactor);
    // Rows count downwards from the high y edge, so a larger y gives a smaller row.
    i32 row = (i32)floorf(floorf((part.rect[3] - y) / 96) / kCellFactor);
    i32 r = (i32)m.viewRadius;
    // The far ends are exclusive: with the eye in column 20 and radius 7 the columns run from 13
    // to 27 and c1 is 28. The lines below clip the square to the partition's active cells.
    i32 c0 = column - r, r0 = row - r, c1 = column + r + 1, r1 = row + r + 1;
    if (c0 < (i32)part.active[0]) c0 = (i32)part.active[0];
    if (r0 < (i32)part.active[1]) r0 = (i32)part.active[1];
    if (c1 > (i32)part.active[2]) c1 = (i32)part.active[2];
    if (r1 > (i32)part.active[3]) r1 = (i32)part.active[3];
    // The tables' window starts 12 chunks before the camera's chunk (never before the map).
    u32 origin[2];
    MapVisGetOrigin(origin);
    const i32 windowOrigin[2] = {(i32)(origin[0] / 32) + 12, (i32)(origin[1] / 32) + 12};
    for (i32 rr = r0; rr < r1; rr++)
        for (i32 cc = c0; cc < c1; cc++) {
            PartitionCell* cell = part.Cell((u32)cc, (u32)rr);
            if (!cell->tags.HasNodes()) continue;
            const u32 range[4] = {(u32)cc, (u32)rr, (u32)cc + 1, (u32)rr + 1};
            u32 table[4];
            PartitionWindowRect(range, windowOrigin, kVisLevel, table);
            // Bit 0 comes from the table of what is seen, bit 1 from the water table.
            u32 mark = TableBit(seen, table[0], table[1]) | (TableBit(water, table[0], table[1]) << 1);
            if (!mark) continue;
            for (IPartition::Tag* t = cell->tags.First(); t; t = cell->tags.Next(t)) {
                AvAgent* av = (AvAgent*)t->object;
                if (mark & 1) av->stamp1 = counter;
                if (mark & 2) av->stamp2 = counter;
            }
        }
}

// Every avatar's Draw is called, with the culled argument set for those not stamped, so it can
// still do its own work. The caller gets references of its own and has to close them; the manager
// keeps a second set for picking.
void AvManagerDraw(Array<HGrModel>* list, float seconds) {
    Manager& m = M();
    AvCharOverheadBarAdvance(seconds);
    CloseAll(&m.drawn);
    StampVisible();
    for (u32 pass = 0; pass < 2; pass++) {
        List<AvAgent>& l = pass ? m.others : m.characters;
        // Characters may change the camera and projection while they draw (their shadows
        // render to textures): both stacks come back, and the scene is closed, after them.
        const u32 characters = !pass && l.HasNodes();
        if (characters) {
            GrTransPush(GR_STACK_CAMERA);
            GrTransPush(GR_STACK_PROJECTION);
        }
        for (AvAgent* av = l.HasNodes() ? l.First() : nullptr; av; av = l.Next(av)) {
            // The fade comes first because drawing depends on the opacity; an item at opacity 0,
            // for one, adds nothing.
            AvAgentUpdateFade(av);
            u32 before = m.drawn.count;
            if (av->Draw(!VisibleThisFrame(av), seconds, &m.drawn)) {
                // Remembers which stretch of the drawn list belongs to this avatar. Both numbers
                // are 16 bits wide.
                av->firstModel = (u16)before;
                av->modelCount = (u16)(m.drawn.count - before);
            } else {
                // Clears the range of the last draw, which would otherwise point at some other
                // avatar's models.
                av->firstModel = av->modelCount = 0;
            }
        }
        if (characters) {
            if (GrDevGetDefault()) GrDeviceSetRenderTarget(nullptr, nullptr, 1);
            GrTransPop(GR_STACK_CAMERA, 1);
            GrTransPop(GR_STACK_PROJECTION, 1);
        }
    }
    Vec3 eye;
    AvGetEye(&eye);
    u32 before = m.drawn.count;
    AvMannequinDraw(&eye, &m.drawn, seconds);
    // The mannequins' models arrive as loans, unlike those from the avatars' Draw, so only the
    // entries from here on are duplicated. They belong to no avatar's range and cannot be picked.
    TakeReferences(&m.drawn, before);
    for (u32 i = 0; i < m.drawn.count; i++) list->Add(HandleDuplicate(m.drawn.data[i]));
}

// Tries two ways of hitting. A direct hit on an avatar's own shape wins over any hit on a drawn
// model, whichever is nearer; the model test serves only when no shape was hit. The direction has
// to be of unit length for the distances to be in world units.
AvAgent* AvManagerPickRay(u32 filter, const Vec3* nearPoint, const Vec3* dir) {
    Manager& m = M();
    float length = 5000;
    float hit = length;
    // Terrain in the way shortens the ray, so nothing behind a hill is picked.
    if (MapIntersectTerrainRay(nearPoint, dir, &hit) && hit < length) length = hit;
    float bestDirect = length, bestModel = length;
    float nearLimit = 500;
    if (AvAgent* player = AvManagerFindAvatar(AvManagerGetPlayerAgent())) {
        Vec3 d = player->position.Sub(*nearPoint);
        float dd = d.x * d.x + d.y * d.y + d.z * d.z;
        MathFastSqrt(&dd);
        // Direct hits have to lie beyond nine tenths of the distance to the player: with the
        // player 800 units away, shapes nearer than 720 are passed over. Without a player avatar
        // the limit is 500.
        nearLimit = 0.9f * dd;
    }
    for (u32 i = 0; i < m.hover.count; i++) {
        AvAgent* av = m.hover.data[i];
        // Staying hovered is tested with 0.125 while starting takes 0.025, so a pointer on the
        // edge does not make the hover flicker.
        u32 keep = VisibleThisFrame(av) && MatchesFilter(av, filter, nullptr) && AvHidingEnabled() &&
                   AvAgentRayNear(av, nearPoint, dir, length, 0.125f);
        if (!keep) AvAgentSetFlag(av, AV_FLAG_HOVERED, 0);
    }
    // The list is rebuilt below. An avatar that kept its flag goes back in without another ray
    // test.
    m.hover.count = 0;
    AvAgent* direct = nullptr;
    AvAgent* byModel = nullptr;
    for (u32 i = 0; i < m.avatars.count; i++) {
        AvAgent* av = m.avatars.data[i];
        float p;
        if (!av || !VisibleThisFrame(av) || !MatchesFilter(av, filter, &p)) continue;
        if (AvHidingEnabled() && !(m.flags & AV_MGR_NO_HOVER)) {
            if (av->flags & AV_FLAG_HOVERED) {
                m.hover.Add(av);
            } else if (AvAgentRayNear(av, nearPoint, dir, length, 0.025f)) {
                m.hover.Add(av);
                AvAgentSetFlag(av, AV_FLAG_HOVERED, 1);
            }
        }
        float dist = bestDirect;
        if (av->RayHit(nearPoint, dir, &dist)) {
            // Each point of priority counts as 200 units of extra distance, so a higher value
            // loses: priority 1 at 600 units ranks as 800, behind priority 0 at 700. The clamp to
            // the ray's length keeps the penalty alone from ruling out a lone hit, and on a tie
            // the later agent wins.
            float d = p * 200 + dist;
            if (d > length) d = length;
            if (d > nearLimit && d <= bestDirect) {
                direct = av;
                bestDirect = d;
            }
        }
        if (!direct && av->opacity && (av->flags & AV_FLAG_DRAWN)) {
            for (u32 k = 0; k < av->modelCount; k++) {
                u32 index = av->firstModel + k;
                // Guards against a range that reaches past the end of the drawn list.
                if (index >= m.drawn.count) break;
                float md = bestModel;
                if (!GrModelIntersectRay(m.drawn.data[index], nearPoint, dir, 0.01f, &md, 0)) continue;
                float d = p * 200 + md;
                if (d > length) d = length;
                // Models need only be more than 20 units away; the player's distance plays no part
                // here.
                if (d > 20 && d <= bestModel) {
                    byModel = av;
                    bestModel = d;
                }
            }
        }
    }
    return direct ? direct : byModel;
}

// Turns a screen point into a ray from the near plane to the far plane, so distances count from
// the near plane and not from the eye.
AvAgent* AvManagerPick(u32 filter, const float point[2]) {
    GrVec3 nearPoint, farPoint;
    GrTransUnproject(&nearPoint, 0, point[0], point[1]);
    GrTransUnproject(&farPoint, 1, point[0], point[1]);
    Vec3 dir = farPoint.Sub(nearPoint);
    float len = dir.x * dir.x + dir.y * dir.y + dir.z * dir.z;
    // Two equal points give no direction, and the inverse square root below needs a length above
    // zero.
    if (len <= 0) return nullptr;
    MathFastInvSqrt(&len);
    dir = dir.MulScalar(len);
    return AvManagerPickRay(filter, &nearPoint, &dir);
}
