// The avatar layer as its callers reach it: lifecycle, hiding, queries and the item avatars.
// The avatar records, the manager, selection, target cycling and triggers are in AvAgent.h.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Types.h"

// A map marker as the avatar layer reads it: position, plane and the word that follows.
struct AvMarker {
    float x, y;
    u32 plane;
    u32 word;
};

// What the avatar layer asks the game-service clients, installed by the client at start-up
// (the mission and character clients sit above the avatar layer). Null entries answer 0.
struct AvServices {
    // The current instance type (0 outpost or town, 1 explorable, 2 none) and map id.
    u32 (*getInstanceType)();
    u32 (*getMapId)();
    // 1 while the mission client observes an instance.
    u32 (*isObserving)();
    // The agent of the player's own player number in the current instance, 0 when none.
    u32 (*getOwnPlayerAgent)();
    // An agent's allegiance (7 when unknown).
    u32 (*agentGetAllegiance)(u32 agent);
    // The flags word of an agent's character type record (0 when none).
    u32 (*agentGetCharRecordFlags)(u32 agent);
    // A map marker: 1, or 0 when there is none.
    u32 (*getMarker)(u32 marker, AvMarker* out);
    // The "ShadowQuality" preference 0..4 (at 4 shadows reach farther).
    u32 (*getShadowQuality)();
    // The mission client's count of clients in the instance.
    u32 (*getMissionClientCount)();
    // A gadget kind's model file id, flags and scale in percent: 1, or 0 for an unknown kind.
    u32 (*getGadgetKind)(u32 kind, u32 out[3]);
    // A gadget's name (may be null).
    const wchar* (*getGadgetName)(u32 agent);
    // An item's name (name flags 0xFF for the player's own, 0xFE for another's) and its full
    // description, as coded texts; null when the item client does not know the item.
    const wchar* (*itemGetName)(u32 item, u32 flags);
    const wchar* (*itemGetDescription)(u32 item);
    // The account's territory from the login reply (5 and 6 show the alternate effect files).
    i32 (*getAccountTerritory)();
    // A mission team by its key: 1 with its team value and its guild's cape block (null for a
    // team of no guild), 0 when the mission client holds no such team.
    u32 (*teamByKey)(u32 key, u32* value, const u32** cape);
};
void AvSetServices(const AvServices* services);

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
// team key), activated or deactivated with its state flags, and disabled. Projectiles queued
// on a gadget fly from it to their landing point at the moment of its launch.
void AvCreateGadget(u32 agent, u32 kind);
void AvGadgetQueueProjectile(u32 agent, const float position[2], u32 plane, float seconds, u32 effectRow, u32 c);
// A hit of the gadget's shot with the key: it waits for the shot's landing (at once when none
// flies), and the effects the server sends with it wait with it.
void AvGadgetQueueAction(u32 agent, u32 key, u32 b);
// The flags of the gadget's kind (0 without a gadget avatar).
u32 AvGadgetGetFlags(u32 agent);
void AvDestroyGadget(u32 agent);
void AvGadgetLaunch(u32 agent);
void AvGadgetSetTeam(u32 agent, u32 team);
// A gadget takes the colours of the mission team with that key: its guild's cape in the
// model's texture slot 2 for a guild's team, else the team value's tint.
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
// Test seam: a gadget avatar's kind, team, last state flags, disabled state and launch count;
// null for an agent without one.
const AvGadgetState* AvGadgetGetState(u32 agent);

// The avatar layer's start and end with a loaded map; the end releases every avatar.
void AvApiInit();
void AvApiShutdown();
u32 AvApiIsRunning();
// Runs a call once the avatar layer's current update is over; at once outside an update.
void AvCallDeferred(void (*call)());
// One level of hiding all avatars (returns the new level, negative while hidden), and
// undoing one.
i32 AvHideAll();
void AvShowAll();
// The number of hiding levels in force (0 when avatars are shown).
u32 AvGetHideLevel();
// Per frame: the update with the elapsed seconds (0 does nothing), and the draw that appends
// the avatars' models to the list (*first: the index of the first avatar model, *count: how
// many). Every entry the draw appends is a reference of the list's own: the caller closes
// them once the frame is drawn.
void AvApiUpdate(float seconds);
void AvApiDraw(Array<Handle>* models, u32* first, float seconds, u32* count);

// ---- queries ----
u32 AvIsAgentValid(u32 agent);
u32 AvGetKind(u32 agent);
u32 AvGetPlayerAgent();
// Follows a map marker instead of the player's agent (notice 0x1000006F); 0 when none.
void AvSetObservedMarker(u32 marker);
u32 AvGetObservedMarker();
void AvSetPlayerAgent(u32 agent);
u32 AvMatchesFilter(u32 agent, u32 filter);
void AvCollectAgents(u32 filter, Array<u32>* out);
void AvCollectAgentsInRect(const float rect[4], u32 filter, Array<u32>* out);
u32 AvPickAgent(u32 filter, const float point[2]);
void AvSetOpacity(u32 agent, u8 opacity);
void AvEnterCinematic();
void AvLeaveCinematic();
u32 AvIsCinematic();
void AvLogSaved();
// The shadow quality 0-4 (the reserved pointer must be null).
void AvPrefsSetShadowLevel(void* reserved, u32 level);
u32 AvPrefsGetShadowLevel(void* reserved);
// The player's trail grid of u16 spots row by row, for the world map view; size gets
// {grid width, grid height}.
const u16* AvGetFootprintState(u32 size[2]);

// ---- what cinematics do with characters (nothing for an agent without a character avatar) ----
// Fades the character's whole model to the opacity (0..1) over the milliseconds (0: at once).
void AvFadeChar(u32 agent, float opacity, u32 ms);
// An emote of the family once or looping, variant `offset`; the sequence index or -1.
i32 AvPlayCharEmote(u32 agent, u32 family, u32 loop, u32 offset);
void AvStopCharEmote(u32 agent);
// A blended overlay sequence of the character's model (see AvCharPlayOverlaySequence).
void AvPlayCharSequenceBlend(u32 agent, u32 id, u32 once);
void AvStopCharSequenceBlend(u32 agent, u32 id);
void AvSetCharSequenceBlend(u32 agent, u32 id, float value);
// The sound the character speaks: kept until detached, which stops it.
void AvAttachCharVoice(u32 agent, Handle sound);
void AvDetachCharVoice(u32 agent);
