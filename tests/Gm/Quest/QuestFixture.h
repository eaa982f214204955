// The quest log's tests: the session with the loopback game server (what the player's requests
// send is read from the server), the character client's quests and the mission's objectives
// fed to their handlers, and the quest log made as the window table makes it (child 57,
// "Quest") with the shell's controls. Coded texts decode at once: a text's literal parameter is
// its text, any other text reads "#" and its first word.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "ChCli/ChCliMsg.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlDraw.h"
#include "Fr/FrInt.h"
#include "Gm/GmAgentsFixture.h"
#include "Gm/GmTestShell.h"
#include "Gm/Quest/QuestInt.h"
#include "Gr/GrTrans.h"
#include "Text/Text.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/UiTip.h"

namespace qtest {

using namespace gmtest;

inline std::u16string Decoded(const wchar* coded) {
    std::u16string text;
    size_t at = 0;
    while (coded[at] && coded[at] != 0x107) at++;
    if (!coded[at]) {
        text = u"#";
        for (char c : std::to_string(coded[0])) text.push_back((char16_t)c);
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

inline u32 U32(const std::string& bytes, size_t at) {
    u32 v = 0;
    if (at + 4 <= bytes.size()) memcpy(&v, bytes.data() + at, 4);
    return v;
}

inline const u32 kQuestRow = 39, kQuestChild = 39 + 18;

class QuestView : public GmAgents {
protected:
    void SetUp() override {
        GmAgents::SetUp();
        gmtest::InstallShell(gmtest::NoShell(), [](GmShellCalls& c) {
            c.button = UiCtlBtnProc;
            c.view = UiCtlViewProc;
            c.messageBox = UiCtlMsgBoxProc;
            c.groupHeader = UiCtlGroupHeaderProc;
            c.bullet = UiCtlBulletProc;
            c.selection = UiCtlAnimSelectionProc;
            c.tipText = UiTipTextProc;
        });
        QuestInstall();
        CtlDrawCalls c = CtlDraw();
        c.setText = DecodeAtOnce;
        saved_ = CtlSetDrawCalls(c);
    }
    void TearDown() override {
        if (ctx_) In([this] { Close(); });
        CtlSetDrawCalls(saved_);
        GmShellInstall(nullptr);
        GmAgents::TearDown();
        GrTransShutdown();
    }
    void Begin(u32 instance = 0) {
        Start(instance);
        In([] { FrSetScreenSize(1000, 800); });
    }
    void OpenLog() {
        In([this] {
            log_ = FrCreate(0, 0x20, kQuestChild, QuestLogProc, 0, u"Quest");
            ASSERT_NE(0u, log_);
            FrSetRectAnchored(log_, FrPoint{100, 100}, FrSize{600, 400});
            FrLayoutPass();
        });
    }
    void Close() {
        if (log_ && FrIsValid(log_)) FrDestroy(log_);
        log_ = 0;
    }
    // A quest the server adds (it becomes the active one) or adds flagged (it does not).
    void Quest(u32 id, u32 flags, const char16_t* first, const char16_t* name, float x = 1500, float y = 1500) {
        In([=] {
            const std::u16string a = Literal(first), b = Literal(name);
            const MapPoint at{x, y, 0, nullptr};
            ChCliMsgOnQuestAdd(id, &at, 200, flags, (const wchar*)a.c_str(), (const wchar*)b.c_str(), u"", 0);
        });
    }
    void FlaggedQuest(u32 id, u32 flags, const char16_t* first, const char16_t* name) {
        In([=] {
            const std::u16string a = Literal(first), b = Literal(name);
            ChCliMsgOnQuestAddFlagged(id, flags, (const wchar*)a.c_str(), (const wchar*)b.c_str(), u"", 0);
        });
    }
    void Objective(u32 id, u32 flags, const char16_t* text) {
        In([=] {
            const std::u16string t = Literal(text);
            ChCliMsgOnTitledEntryAdd(id, flags, (const wchar*)t.c_str());
        });
    }
    static std::u16string Literal(const char16_t* text) { return TextFormat(8, 7u, (const wchar*)text, 0u); }
    // On the game thread: a child of the log, the list's frame of groups (the list view's
    // content's child 0), a group by key, an entry by group key and child id.
    HFrame ChildOf(u32 id) { return FrGetChild(log_, id); }
    HFrame GroupsOf() {
        HFrame content = CtlViewGetContent(FrGetChild(log_, 3));
        return content ? FrGetChild(content, 0) : (HFrame)0;
    }
    HFrame GroupOf(u32 key) { return FrGetChild(GroupsOf(), key); }
    HFrame EntryOf(u32 key, u32 id) {
        HFrame group = GroupOf(key);
        return group ? FrGetChild(FrGetChild(group, 1), id) : (HFrame)0;
    }
    HFrame Child(u32 id) {
        return OnGame([&] { return ChildOf(id); });
    }
    HFrame Groups() {
        return OnGame([&] { return GroupsOf(); });
    }
    HFrame Group(u32 key) {
        return OnGame([&] { return GroupOf(key); });
    }
    HFrame Entry(u32 key, u32 id) {
        return OnGame([&] { return EntryOf(key, id); });
    }
    // The groups' keys in list order, and a group's entries' child ids in order.
    std::vector<u32> Order(HFrame list) {
        std::vector<u32> out;
        In([&] {
            for (HFrame f = FrGetRelative(list, FR_REL_FIRST_CREATED, 0); f;
                 f = FrGetRelative(list, FR_REL_NEXT_CREATED, f))
                out.push_back(FrGetChildId(f));
        });
        return out;
    }
    QuestSelection Shown() {
        QuestSelection s{QUEST_KIND_NONE, 0xFFFFFFFF};
        In([&] { FrSendMsg(FrGetChild(log_, 6), 70, nullptr, &s); });
        return s;
    }
    QuestSelection Selected() {
        QuestSelection s{QUEST_KIND_NONE, 0xFFFFFFFF};
        In([&] { FrSendMsg(FrGetChild(log_, 3), 71, nullptr, &s); });
        return s;
    }
    // The player presses an entry.
    void Press(u32 key, u32 id) {
        HFrame entry = Entry(key, id);
        ASSERT_NE(0u, entry);
        In([&] { FrNotifyParent(entry, 7, nullptr, nullptr); });
    }
    // The quest requests the server received since the last call.
    std::vector<std::pair<u32, std::string>> QuestOrders() {
        std::vector<std::pair<u32, std::string>> out;
        for (auto& o : Orders())
            if (o.first >= 0x12 && o.first <= 0x16) out.push_back(o);
        return out;
    }
    HFrame log_ = 0;
    CtlDrawCalls saved_{};
};

}  // namespace qtest
