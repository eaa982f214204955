// The avatar layer as its callers reach it: the least of it until the avatar layer is built.
// Avatars are not drawn yet; the layer keeps its running state, the hide level, the shadow
// quality and the item avatars.
#pragma once
#include "Base/Rtl/Types.h"

// Plays the music of an area (cue index 0-22; any other index does nothing).
void AvPlayAreaMusic(u32 index);

// Re-evaluates whether a character avatar belongs to the player's party (one agent, or every
// character avatar) and redraws its marking; the party client calls them when its members
// change. Only while the current instance type is non-zero.
void AvRefreshCharPartyFlag(u32 agentId);
void AvRefreshAllCharPartyFlags();

// ---- item avatars: the models of the items that lie in the world as agents ----
// The agent's avatar becomes an item avatar showing the item; an item avatar the agent had
// is replaced (logged).
void AvCreateItem(u32 agent, u32 item);
// Removes the agent's item avatar unless it is being carried.
void AvDestroyItem(u32 agent);
// The item agent is handed over from the source agent when that agent has an avatar.
void AvSpawnItemFrom(u32 itemAgent, u32 sourceAgent);
// A character carrier keeps the item avatar as carried; any other carrier removes it
// unless it is carried already.
void AvCarryItem(u32 itemAgent, u32 carrierAgent);
// The agent the item is assigned to (0 none).
void AvSetItemOwner(u32 agent, u32 owner);
// Builds the item avatar's model again from the item's current data.
void AvRebuildItemModel(u32 agent);
// The item an agent's item avatar shows, 0 when the agent has none.
u32 AvGetItemId(u32 agent);

// Test seam: the owner of an agent's item avatar, or -1 when the agent has none; the
// number of times its model was built again.
i32 AvItemTestGetOwner(u32 agent);
u32 AvItemTestGetRebuilds(u32 agent);

// Gadget avatars: a gadget agent's avatar of its kind, launched, given a team (a number or a
// team key), activated or deactivated with its state flags, and disabled.
void AvCreateGadget(u32 agent, u32 kind);
void AvDestroyGadget(u32 agent);
void AvGadgetLaunch(u32 agent);
void AvGadgetSetTeam(u32 agent, u32 team);
void AvGadgetSetTeamByName(u32 agent, u32 teamKey);
void AvGadgetActivate(u32 agent, u32 flags);
void AvGadgetDeactivate(u32 agent, u32 flags);
void AvGadgetSetDisabled(u32 agent, u32 disabled);
struct AvGadgetState {
    u32 agent;
    u32 kind;
    u32 team;
    u32 flags;
    u32 disabled;
    u32 launches;
    u32 reserved;
};
// A gadget avatar's state; null for an agent without one.
const AvGadgetState* AvGadgetGetState(u32 agent);

// The avatar layer's start and end with a loaded map; the end releases every avatar.
void AvApiInit();
void AvApiShutdown();
u32 AvApiIsRunning();
// Runs a call once the avatar layer's current update is over; at once outside an update.
void AvCallDeferred(void (*call)());
// One level of hiding all avatars, and undoing one.
void AvHideAll();
void AvShowAll();
u32 AvGetHideLevel();
// The shadow quality 0-4 (the reserved pointer must be null).
void AvPrefsSetShadowLevel(void* reserved, u32 level);
u32 AvPrefsGetShadowLevel(void* reserved);
