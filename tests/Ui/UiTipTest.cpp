// The tooltip procedures: the width a tip wraps at for each tip style,
// and a live tip whose provider's notices and messages refresh its text.
#include <vector>

#include "Engine/Controls/Ctl.h"
#include "Support/TestAssert.h"
#include "Ui/UiTestHarness.h"
#include "Ui/UiTestText.h"
#include "Ui/UiTip.h"

using namespace uitest;

namespace {

float g_offered;

// Pushed on a tip's text: records the width the tip offers it.
u32 RecordWidthProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == FR_MSG_MEASURE) g_offered = ((const CtlMeasureMsg*)in)->w;
    return FrDefProc(r, in, out);
}

struct CountingProvider : UiTipProvider {
    static inline u32 texts, alive;
    static inline std::vector<u32> notices;
    CountingProvider() { alive++; }
    ~CountingProvider() override { alive--; }
    const wchar* GetText() override {
        texts++;
        return TextFromId(texts == 1 ? 100 : 200);
    }
    bool OnMessage(const FrMsgRecord* r, void*, void*) override { return r->message == 0x10000555; }
    void GetNotices(Array<u32>* codes) override {
        for (u32 c : notices) codes->Add(c);
    }
};
UiTipProvider* MakeProvider(const UiTipProviderData*) { return new CountingProvider(); }

class UiTipTest : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        ASSERT_EQ(1u, StartUi());
    }
};

TEST_F(UiTipTest, TipsWrapAtTheirStylesWidth) {
    struct Case {
        u32 style;
        float available, offered;
    } cases[] = {{0, 1000, 400}, {4096, 1000, 200}, {8192, 1000, 600}, {0, 300, 286}, {8192, 500, 486}};
    // Where the room binds, the tip decoration's side insets (7 each) come off it.
    In([&] {
        for (const Case& c : cases) {
            const wchar* text = TextFromId(1234);
            HFrame tip = FrCreate(Root(), c.style | FR_STYLE_HIDDEN, 60, UiTipTextProc, (uintptr_t)text, nullptr);
            FrPushProc(FrGetChild(tip, 0), RecordWidthProc, 0);
            g_offered = -1;
            FrSize size{0, 0};
            FrGetLayoutSize(&size, tip, FrSize{c.available, 600});
            EXPECT_FLOAT_EQ(c.offered, g_offered) << "style " << c.style << " available " << c.available;
            FrDestroy(tip);
        }
    });
}

TEST_F(UiTipTest, LiveTipsRefreshWhenTheProviderSays) {
    In([&] {
        CountingProvider::texts = 0;
        CountingProvider::notices = {};
        UiTipProviderData data{MakeProvider, 0};
        HFrame tip = FrCreate(Root(), FR_STYLE_HIDDEN, 61, UiTipProviderProc, (uintptr_t)&data, nullptr);
        EXPECT_EQ(1u, CountingProvider::alive);
        Array<wchar> text;
        CtlTextMlGetSourceText(FrGetChild(tip, 0), &text);
        EXPECT_EQ("100", Describe(text.data));
        // A provider without notices hears nothing posted...
        FrPostNotice(0x10000555, nullptr, nullptr);
        EXPECT_EQ(1u, CountingProvider::texts);
        // ...but any message it says changes the text refreshes it.
        FrSendMsg(tip, 0x10000555, nullptr, nullptr);
        CtlTextMlGetSourceText(FrGetChild(tip, 0), &text);
        EXPECT_EQ("200", Describe(text.data));
        FrDestroy(tip);
        EXPECT_EQ(0u, CountingProvider::alive);
        // A provider that lists a notice code receives it.
        CountingProvider::texts = 0;
        CountingProvider::notices = {0x10000555};
        tip = FrCreate(Root(), FR_STYLE_HIDDEN, 61, UiTipProviderProc, (uintptr_t)&data, nullptr);
        FrPostNotice(0x10000555, nullptr, nullptr);
        EXPECT_EQ(2u, CountingProvider::texts);
        FrDestroy(tip);
    });
}

}  // namespace
