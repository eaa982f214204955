// Notices: program-wide codes that frames register for and receive in registration order.
#include <unordered_map>

#include "Base/Rtl/EdError.h"
#include "Fr/FrInt.h"

#undef FR_FAIL  // defined by each file with its own name
#define FR_FAIL() EdAssertFail("", "FrNotice", __LINE__)

namespace {

struct NoticeNode {
    u32 code;
    std::list<FrNoticeReg*> regs;  // registration order
};
// Nodes stay once made, even when their list empties.
std::unordered_map<u32, NoticeNode> g_nodes;

void RegFree(FrNoticeReg* reg) {
    reg->owner->erase(reg->at);
    delete reg;
}

}  // namespace

void FrRegisterNotice(HFrame frame, u32 code) {
    FrameRecord* r = FrResolve(frame);
    for (const FrNoticeReg* reg : r->regs)
        if (reg->code == code) return;
    NoticeNode& node = g_nodes[code];
    node.code = code;
    FrNoticeReg* reg = new FrNoticeReg{r, code, &node.regs, {}};
    reg->at = node.regs.insert(node.regs.end(), reg);
    r->regs.push_back(reg);
}

void FrUnregisterNotice(HFrame frame, u32 code) {
    FrameRecord* r = FrResolve(frame);
    for (size_t i = 0; i < r->regs.size(); i++) {
        if (r->regs[i]->code != code) continue;
        RegFree(r->regs[i]);
        r->regs.erase(r->regs.begin() + i);
        return;
    }
}

void FrNoticeRemoveAll(FrameRecord* frame) {
    for (FrNoticeReg* reg : frame->regs) RegFree(reg);
    frame->regs.clear();
}

void FrNoticeBroadcast(u32 code, void* in, void* out) {
    auto it = g_nodes.find(code);
    if (it == g_nodes.end()) return;
    NoticeNode& node = it->second;
    // Everyone registered now is moved aside and returned to the node just before its call,
    // so registrations made or removed during the delivery take effect at once.
    std::list<FrNoticeReg*> pending;
    pending.splice(pending.end(), node.regs);
    for (FrNoticeReg* reg : pending) reg->owner = &pending;
    while (!pending.empty()) {
        FrNoticeReg* reg = pending.front();
        node.regs.splice(node.regs.end(), pending, pending.begin());
        reg->owner = &node.regs;
        if (reg->code != node.code) FR_FAIL();
        FrMsgSend(reg->frame, code, in, out);
    }
}

void FrPostNotice(u32 code, void* in, void* out) {
    if (code < FR_MSG_FIRST_REQUEST) FR_FAIL();
    FrNoticeBroadcast(code, in, out);
}
