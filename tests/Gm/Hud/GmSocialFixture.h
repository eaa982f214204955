// The chat and social windows' tests: the session with the loopback game server (what the
// player's lines and answers send is read from the server), the chat services set up, and the
// windows made as the game view makes them with the shell's controls. Coded texts decode at
// once: a text's literal parameter is its text, any other text reads "#" and its number.
#pragma once
#include <string>
#include <vector>

#include "Chat/Ct.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlDraw.h"
#include "Fr/FrInt.h"
#include "Friend/Friend.h"
#include "Gm/GmAgentsFixture.h"
#include "Gm/GmTestShell.h"
#include "Gm/Hud/GmChat.h"
#include "Gm/Hud/GmSocialInt.h"
#include "Pr/Pr.h"
#include "Text/Text.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Ui.h"
#include "Ui/UiCtlSmall.h"
#include "Ui/UiTestText.h"
#include "Ui/UiTip.h"

namespace soctest {

using namespace gmtest;
using uitest::Describe;

inline std::u16string Decoded(const wchar* coded) {
    std::u16string text;
    size_t at = 0;
    while (coded[at] && coded[at] != 0x107) at++;
    if (!coded[at]) {
        text = u"#";
        const std::string d = Describe(coded);
        for (char c : d.substr(0, d.find_first_of("{+"))) text.push_back((char16_t)c);
        return text;
    }
    at++;
    while (coded[at] && coded[at] != 1) {
        if (coded[at] == '\\' && coded[at + 1]) at++;
        text.push_back(coded[at++]);
    }
    return text;
}

inline void DecodeAtOnce(HFrame frame, const wchar* coded, u32 slot) {
    const std::u16string text = Decoded(coded);
    FrTextArrived arrived{slot, (const wchar*)text.c_str()};
    FrMsgSend(FrResolve(frame), FR_MSG_TEXT_ARRIVED, &arrived, nullptr);
}

inline std::vector<std::string> g_opened;  // web addresses and link ids the windows opened
inline void OpenById(u32 id) { g_opened.push_back("link " + std::to_string(id)); }
inline void OpenUrl(const char* address) { g_opened.push_back(address); }

// The shell's calls the social windows take: the interface's controls, the web links recorded.
inline void InstallSocialShell() {
    InstallShell(NoShell(), [](GmShellCalls& c) {
        c.button = UiCtlBtnProc;
        c.edit = UiCtlEditProc;
        c.nameEdit = UiCtlNameEditProc;
        c.view = UiCtlViewProc;
        c.pages = UiCtlPageProc;
        c.dropList = UiCtlDropListProc;
        c.groupHeader = UiCtlGroupHeaderProc;
        c.separator = UiCtlSeparatorProc;
        c.reauth = UiReauthProc;
        c.tipText = UiTipTextProc;
        c.openUrlById = OpenById;
        c.openUrl = OpenUrl;
    });
}

// Notices the windows post, recorded by a frame of the test.
inline std::vector<std::pair<u32, std::u16string>> g_posted;
inline u32 PostedRecorder(const FrMsgRecord* r, void* in, void* out) {
    if (r->frame && r->message == GM_CHAT_NOTICE_REPORT && in) {
        const GmVoteRecord* v = (const GmVoteRecord*)in;
        g_posted.push_back(
            {r->message, std::u16string(v->name ? (const char16_t*)v->name : u"") + (v->allowAll ? u"|1" : u"|0")});
    } else if (r->frame && r->message == GM_CHAT_NOTICE_TEMPLATE && in) {
        const GmChatTemplateLink* l = (const GmChatTemplateLink*)in;
        g_posted.push_back({r->message, std::u16string(1, (char16_t)('0' + l->type)) + u"|" +
                                            (const char16_t*)l->code->data + u"|" + (const char16_t*)l->name->data});
    } else if (r->frame && r->message >= 0x10000000) {
        g_posted.push_back({r->message, u""});
    }
    return FrDefProc(r, in, out);
}

class Social : public GmAgents {
protected:
    void SetUp() override {
        GmAgents::SetUp();
        CtlDrawCalls c = CtlDraw();
        c.setText = DecodeAtOnce;
        saved_ = CtlSetDrawCalls(c);
        g_opened.clear();
        g_posted.clear();
    }
    void TearDown() override {
        if (ctx_ && begun_)
            In([this] {
                for (HFrame f : made_)
                    if (FrIsValid(f)) FrDestroy(f);
                if (recorder_) FrDestroy(recorder_);
                CtShutdown();
                FriendShutdown();
                GmSocialInstall(false);
                GmShellInstall(nullptr);
                FrCursorReset();  // the cursor pictures the icons named
            });
        CtlSetDrawCalls(saved_);
        GmAgents::TearDown();
    }
    // instance: 0 town or outpost, 1 explorable.
    void Begin(u32 instance = 0) {
        Start(instance);
        begun_ = true;
        In([this] {
            FrSetScreenSize(1000, 800);
            CtInit();
            CtChatLogSetReady(1);
            FriendInit();
            InstallSocialShell();
            GmSocialInstall(true);
            recorder_ = FrCreate(0, 0, 999, PostedRecorder, 0, nullptr);
            for (u32 code : {(u32)GM_CHAT_NOTICE_REPORT, (u32)GM_CHAT_NOTICE_HELP, (u32)GM_CHAT_NOTICE_TEMPLATE,
                             0x10000190u, 0x10000191u, 0x1000008Fu})
                FrRegisterNotice(recorder_, code);
        });
    }
    // A window made under the root as the view makes it, with a size, laid out.
    HFrame Make(u32 id, FrProc proc, uintptr_t param, const wchar* name, FrSize size = FrSize{500, 300}) {
        HFrame f = 0;
        In([&] {
            f = FrCreate(0, 0, id, proc, param, name);
            if (!f) return;
            FrSetRectAnchored(f, FrPoint{100, 100}, size);
            FrLayoutPass();
        });
        if (f) made_.push_back(f);
        return f;
    }
    void Layout() {
        In([] { FrLayoutPass(); });
    }
    // The messages of an id the game server received since the test began.
    std::vector<Message> Got(u32 id) {
        Sync();
        std::vector<Message> out;
        for (const Message& m : GameGot())
            if (m.id == id) out.push_back(m);
        return out;
    }
    // The coded source of a text or marked-up text control, described.
    std::string SourceOf(HFrame f, u32 request = 70) {
        std::string out;
        In([&] {
            Array<wchar> text;
            text.InitGrow128();
            FrSendMsg(f, request, nullptr, &text);
            out = text.count && text.data ? Describe(text.data) : "";
        });
        return out;
    }
    HFrame ChildOf(HFrame f, u32 id) {
        return OnGame([&] { return FrGetChild(f, id); });
    }
    bool Shown(HFrame f) {
        return OnGame([&] { return f && FrIsShown(f) != 0; });
    }
    u32 Posted(u32 code) {
        u32 n = 0;
        for (auto& p : g_posted) n += p.first == code;
        return n;
    }
    CtlDrawCalls saved_{};
    HFrame recorder_ = 0;
    bool begun_ = false;
    std::vector<HFrame> made_;
};

}  // namespace soctest
