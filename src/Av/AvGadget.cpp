// Gadget avatars. The avatar layer has no models yet: a gadget avatar is the record of its
// kind, team, state flags and whether it is disabled, and of how often it was launched.
#include <vector>

#include "Av/Av.h"

namespace {

// Game thread only.
std::vector<AvGadgetState> s_gadgets;

AvGadgetState* Find(u32 agent) {
    for (AvGadgetState& g : s_gadgets)
        if (g.agent == agent) return &g;
    return nullptr;
}

}  // namespace

void AvCreateGadget(u32 agent, u32 kind) {
    if (AvGadgetState* g = Find(agent)) {
        *g = AvGadgetState{agent, kind, 0, 0, 0, 0, 0};
        return;
    }
    s_gadgets.push_back(AvGadgetState{agent, kind, 0, 0, 0, 0, 0});
}

void AvDestroyGadget(u32 agent) {
    for (size_t i = 0; i < s_gadgets.size(); i++)
        if (s_gadgets[i].agent == agent) {
            s_gadgets.erase(s_gadgets.begin() + i);
            return;
        }
}

void AvGadgetLaunch(u32 agent) {
    if (AvGadgetState* g = Find(agent)) g->launches++;
}

void AvGadgetSetTeam(u32 agent, u32 team) {
    if (AvGadgetState* g = Find(agent)) g->team = team;
}

void AvGadgetSetTeamByName(u32 agent, u32 teamKey) {
    if (AvGadgetState* g = Find(agent)) g->team = teamKey;
}

void AvGadgetActivate(u32 agent, u32 flags) {
    if (AvGadgetState* g = Find(agent)) g->flags = flags;
}

void AvGadgetDeactivate(u32 agent, u32 flags) {
    if (AvGadgetState* g = Find(agent)) g->flags = flags;
}

void AvGadgetSetDisabled(u32 agent, u32 disabled) {
    if (AvGadgetState* g = Find(agent)) g->disabled = disabled;
}

const AvGadgetState* AvGadgetGetState(u32 agent) { return Find(agent); }
