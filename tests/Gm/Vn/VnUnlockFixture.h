// The unlock pages' tests: the vendor fixture with the shell's account features and group
// header installed, the own character's reward points and account features set by the
// server's messages, and the unlock requests (0x41) read as the server got them.
#pragma once
#include <vector>

#include "Gm/Vn/VnFixture.h"
#include "Ui/UiAccountFeature.h"

namespace vntest {

class VnUnlock : public VnFixture {
protected:
    void SetUp() override {
        VnFixture::SetUp();
        InstallShell(CurrentShell(), [](GmShellCalls& c) {
            c.featureOwned = UiAccountFeatureOwned;
            c.featureNameId = UiAccountFeatureNameId;
            c.groupHeader = UiCtlGroupHeaderProc;
        });
        StartWithInventory();
    }
    // The reward points (stat 11).
    void Points(u32 points) {
        std::vector<V> v(15, V(0u));
        v[11] = V(points);
        ServerSend(0xEA, v);
        Sync();
    }
    // An account feature's count and used amount.
    void Feature(u32 id, u32 count, u32 used = 0) { ServerSend(0x10, {id, count, used}); }
    HFrame Open(u32 kind) {
        window_ = Window();
        Send(window_, VnOpenRecord{kind, 0, 0, 0, 0, 0, nullptr, nullptr, 0});
        return Page(window_, 0);
    }
    // The words of the unlock requests the server got since the last call.
    std::vector<u32> Asked() {
        std::vector<u32> out;
        for (const Request& r : Requests({0x41})) out.push_back((u32)r.fields[0]);
        return out;
    }
    u32 Colour(HFrame text) { return Msg(text, 71); }
    // A double press on an entry, as the mouse gives it.
    void DoublePress(HFrame entry) {
        In([&] {
            FrMouseMsg m{0, 1, 1, 1, 1, 1, 0};
            FrMsgSend(FrResolve(entry), FR_MSG_MOUSE_DOWN, &m, nullptr);
        });
    }
    // The window at a size, laid out as the next drawn frame would.
    void Resize(float w, float h) {
        In([&] {
            FrSetRectAnchored(window_, FrPoint{0, 0}, FrSize{w, h});
            FrUpdateLayout(window_);
            FrLayoutPass();
        });
    }
    HFrame window_ = 0;
};

}  // namespace vntest
