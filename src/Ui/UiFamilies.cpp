// The game view's window families as the interface installs them at its start: the shell's
// table of controls and services the families share, the look of the view's dialogs, the
// display's windows, the overlays and notices, and each family's windows.
#include "Gm/At/At.h"
#include "Gm/Atn/Atn.h"
#include "Gm/Attrib/Attrib.h"
#include "Gm/Attrib/AttribList.h"
#include "Gm/Bk/Bk.h"
#include "Gm/Compass/Compass.h"
#include "Gm/Feat/Feat.h"
#include "Gm/Gm.h"
#include "Gm/GmShell.h"
#include "Gm/Guild/Guild.h"
#include "Gm/Hud/GmChat.h"
#include "Gm/Hud/GmHud.h"
#include "Gm/Inv/Inv.h"
#include "Gm/Item/GmItem.h"
#include "Gm/Look/Look.h"
#include "Gm/Notice/Notice.h"
#include "Gm/Ob/Ob.h"
#include "Gm/Pt/Pt.h"
#include "Gm/Quest/Quest.h"
#include "Gm/Score/Score.h"
#include "Gm/Templates/Templates.h"
#include "Gm/Templates/TemplatesMenu.h"
#include "Gm/Vn/Vn.h"
#include "Gm/WorldMap/WorldMap.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/DlgDev.h"
#include "Ui/GmClock.h"
#include "Ui/GmTip.h"
#include "Ui/Ui.h"
#include "Ui/UiAccountFeature.h"
#include "Ui/UiArt.h"
#include "Ui/UiCtlSmall.h"
#include "Ui/UiError.h"
#include "Ui/UiFrameQueue.h"
#include "Ui/UiIcon.h"
#include "Ui/UiMsgBox.h"
#include "Ui/UiNameCreator.h"
#include "Ui/UiReconnect.h"
#include "Ui/UiTabard.h"
#include "Ui/UiTip.h"

// Fills one table with frame procedures and service calls, gives it to the game shell, and then
// installs the game view's window families one after another. Where the shell wants a call of
// another shape than the interface offers, a small adapter stands between: item icons chosen by a
// source number, the sweep clock behind a handle, a store failure packed into an error reply, and
// language questions bound to the text language. UiInstallGameFamilies is the entry; it installs
// the table first and then wires a few families to each other by passing calls of one to another.
// The clock wrapper holds no state besides its sweep, and a handle from the create entry has to go
// back through the destroy entry.
struct GmSkClock {
    explicit GmSkClock(float total) : sweep(total) {}
    GmClock sweep;
};

namespace {

// The item windows' icon service: by item, PvP upgrade entry (with its variant) or PvP item.
HGrTexture UiItemIcon(u32 source, u32 item, u32 context) {
    // The context is read for source 1 alone, where it picks the variant; the other two look up by
    // item. A source above 2 gives null without an assertion, so a caller has to cope with having
    // no texture.
    switch (source) {
    case 0: return UiIconGetItem(item);
    case 1: return UiIconGetPvpUpgrade(item, context);
    case 2: return UiIconGetPvpItem(item);
    default: return nullptr;
    }
}

// The handle comes from new and is released by delete in ClockDestroy. Destroying a null handle
// does nothing, while the model, set and advance calls need a live one.
GmSkClock* ClockCreate(float total) { return new GmSkClock(total); }
void ClockDestroy(GmSkClock* clock) { delete clock; }
HGrModel ClockModel(GmSkClock* clock, const float rect[4]) { return clock->sweep.CreateModel(rect); }
void ClockSet(GmSkClock* clock, float elapsed, float total) { clock->sweep.Set(elapsed, total); }
u32 ClockAdvance(GmSkClock* clock, float seconds) { return clock->sweep.Advance(seconds); }

// The braces zero the whole reply, and zero is how UiErrorReply marks a field as not carried, so
// the result and the provider's sub-code are all that a store failure has to supply. The record
// lives on this stack frame and is lent to UiErrorShow for the call.
HFrame StoreErrorShow(HFrame parent, u32 childId, u32 kind, u32 result, u32 subCode) {
    UiErrorReply reply{};
    reply.result = result;
    reply.subCode = subCode;
    return UiErrorShow(parent, childId, kind, &reply);
}

u32 TextLanguage() { return UiLanguageGet(UI_LANGUAGE_TEXT); }

// Fixes the language kind, so that a family can test a language without knowing the kinds; the
// reason pointer is handed on as it came.
u32 TextLanguageAllowed(u32 language, u32* reason) { return UiLanguageIsAllowed(language, UI_LANGUAGE_TEXT, reason); }

GmShellCalls MakeShellCalls() {
    // Starting from an all-zero record means that an entry nobody assigns is null and not garbage.
    // An entry added to GmShellCalls has to be assigned here too, or its users will find null.
    GmShellCalls c{};
    c.button = UiCtlBtnProc;
    c.edit = UiCtlEditProc;
    c.labelledEdit = UiCtlLabelledEditProc;
    c.nameEdit = UiCtlNameEditProc;
    c.view = UiCtlViewProc;
    c.scroll = UiCtlScrollProc;
    c.pages = UiCtlPageProc;
    c.dropList = UiCtlDropListProc;
    c.dropMenu = UiCtlDropMenuProc;
    c.toggle = UiCtlToggleProc;
    c.groupHeader = UiCtlGroupHeaderProc;
    c.headerLine = UiCtlPaddedTextProc;
    c.headerText = UiCtlHeaderTextProc;
    c.separator = UiCtlSeparatorProc;
    c.textShy = UiCtlTextShyProc;
    c.listText = UiCtlSelectableTextProc;
    c.bullet = UiCtlBulletProc;
    c.selection = UiCtlAnimSelectionProc;
    c.stat = UiCtlStatProc;
    c.progressBar = UiCtlProgressBarProc;
    c.flashBar = UiCtlProgressFlashProc;
    c.colourBar = UiCtlProgressColorProc;
    c.meterBar = UiCtlProgressMeterProc;
    c.webLink = UiCtlWebLinkProc;
    c.district = UiCtlDistrictProc;
    c.messageBox = UiCtlMsgBoxProc;
    c.dialog = UiCtlDlgProc;
    // The same procedure serves the waiting boxes of the game frame, so a change to its notify
    // codes touches both.
    c.netWait = DlgNetCancelProc;
    c.reauth = UiReauthProc;
    c.frameQueue = UiFrameQueueProc;
    c.nameCreator = UiNameCreatorProc;
    c.border = UiCtlBorderProc;
    c.panel = UiArtPanelProc;
    c.tipButton = UiCtlTipButtonProc;
    c.hintBalloon = UiCtlHintProc;
    c.tip = UiCtlTipProc;
    c.tipText = UiTipTextProc;
    c.tipClassBase = UiCtlTipClassBase;
    c.attribTip = GmTipCharAttribProc;
    c.mapPicture = UiMissionPictureProc;
    c.mapIcon = GmMapLocationIconProc;
    c.tabard = UiTabardViewProc;
    c.charStat = GmCharStatProc;
    c.itemIcon = UiItemIcon;
    c.itemIconChanged = UiIconItemChanged;
    c.skillIconFile = UiSkillTextIdRegional;
    c.iconImageList = UiIconCreateImageList;
    c.iconDrawFile = UiIconDrawFile;
    c.iconDrawSkill = UiIconDrawSkill;
    c.highlightBorder = UiArtAddHighlightBorder;
    // These five belong together: they pass around the GmSkClock handle that ClockCreate makes, so
    // replacing one alone would mix two kinds of handle.
    c.clockCreate = ClockCreate;
    c.clockDestroy = ClockDestroy;
    c.clockModel = ClockModel;
    c.clockSet = ClockSet;
    c.clockAdvance = ClockAdvance;
    c.gold = GmGoldProc;
    c.templatesMenu = TemplatesStorageMenuProc;
    c.doll = GmAgentDollProc;
    c.posseRoster = GmPosseRosterProc;
    c.attribList = AttribListProc;
    c.confirmUse = MarpConfirmRemovalProc;
    c.msgBoxCreate = UiMsgBoxCreate;
    c.errorShow = StoreErrorShow;
    c.playSound = UiPlaySound;
    c.openUrlById = UiOpenUrlById;
    c.openUrl = UiOpenUrl;
    c.territoryText = UiTerritoryTextId;
    c.featureKind = UiAccountFeatureKind;
    c.featureOwned = UiAccountFeatureOwned;
    c.featureNameId = UiAccountFeatureNameId;
    c.mapCategory = UiMapCategory;
    c.travelDistrict = UiDistrictDefaults;
    c.textLanguage = TextLanguage;
    c.textLanguageAllowed = TextLanguageAllowed;
    c.languageUseDefault = UiLanguageUseDefault;
    c.languageRevertAll = UiLanguageRevertAll;
    c.bagPanel = UiPanelFrameProc;
    return c;
}

}  // namespace

const GmShellCalls* UiShellCalls() {
    // Built on the first call and kept until the program ends, so the address stays good for
    // whoever stores it. The language runs the initialiser of a local static once, even with
    // several threads.
    static const GmShellCalls kCalls = MakeShellCalls();
    return &kCalls;
}

void UiInstallGameFamilies() {
    // Comes ahead of the family installs, so the shared table is already in place when the first
    // of them runs.
    GmShellInstall(UiShellCalls());
    GmViewSetDevDialogs(DlgDevSoundProc, DlgDevTextProc);
    GmViewSetDialogProc(UiCtlDlgProc);
    UiRegisterGameWindows();
    // The game view's families hook themselves into the view.
    AtInstall();
    GmNoticeInstall();
    const AtIconCalls icons = {UiIconCreateImageList, UiIconDrawSkill};
    AtSetIconCalls(&icons);
    CompassInstall();
    QuestInstall();
    GmSocialInstall(true);
    // Both names have to be one number: the game frame answers UI_NOTICE_TRAVEL_DISTRICT, and a
    // notice posted under the map's name would go unanswered if the two drifted apart. The build
    // stops instead.
    static_assert((u32)GM_MAP_NOTICE_TRAVEL == (u32)UI_NOTICE_TRAVEL_DISTRICT);
    WorldMapInstall();
    GmItemInstall(true);
    // The notices reach the item family through pointers given here, for equipping and for the two
    // amount prompts below.
    GmNoticeSetEquipCall(GmItemEquip);
    const GmAmountPromptCalls prompts = {GmItemSplitCreate, GmGoldSplitCreate};
    GmNoticeSetAmountPrompts(&prompts);
    InvInstall(true);
    LookInstall();
    VnInstall(true);
    GmHudInstall();
    TemplatesInstall();
    // The template windows hand their links to the chat's input line.
    static_assert((u32)TEMPLATE_NOTICE_CHAT_INSERT == (u32)GM_CHAT_NOTICE_INSERT);
    ScoreInstall(true);
    AtnInstall(true);
    ObInstall(true);
    PtInstall();
    AttribInstall(true);
    GuildInstall(true);
    BkInstall(true);
    FeatInstall(true);
}
