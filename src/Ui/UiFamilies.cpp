// The game view's window families as the interface installs them at its start: the look of
// the view's dialogs, the display's windows, the overlays and notices, and each family's
// table of the shell's calls (controls, tooltips, icons, sounds, web links).
#include "Gm/At/At.h"
#include "Gm/Atn/Atn.h"
#include "Gm/Attrib/Attrib.h"
#include "Gm/Bk/Bk.h"
#include "Gm/Compass/Compass.h"
#include "Gm/Feat/Feat.h"
#include "Gm/Gm.h"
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
#include "Ui/GmTip.h"
#include "Ui/Ui.h"
#include "Ui/UiAccountFeature.h"
#include "Ui/UiArt.h"
#include "Ui/UiCtlSmall.h"
#include "Ui/UiIcon.h"
#include "Ui/UiMsgBox.h"
#include "Ui/UiNameCreator.h"
#include "Ui/UiTabard.h"
#include "Ui/UiTip.h"

namespace {

// The item windows' icon service: by item, PvP upgrade entry (with its variant) or PvP item.
HGrTexture UiItemIcon(u32 source, u32 item, u32 context) {
    switch (source) {
    case 0: return UiIconGetItem(item);
    case 1: return UiIconGetPvpUpgrade(item, context);
    case 2: return UiIconGetPvpItem(item);
    default: return nullptr;
    }
}

}  // namespace

void UiInstallGameFamilies() {
    GmViewSetDevDialogs(DlgDevSoundProc, DlgDevTextProc);
    GmViewSetDialogProc(UiCtlDlgProc);
    UiRegisterGameWindows();
    // The game view's families hook themselves into the view.
    AtInstall();
    GmNoticeInstall();
    const GmNoticeShellCalls notices = {UiMapCategory, UiAccountFeatureKind, UiAccountFeatureOwned,
                                        UiAccountFeatureNameId};
    GmNoticeSetShellCalls(&notices);
    const AtIconCalls icons = {UiIconCreateImageList, UiIconDrawSkill};
    AtSetIconCalls(&icons);
    const CompassShellCalls compass = {UiTipTextProc, UiPlaySound};
    CompassInstall(&compass);
    const QuestShellCalls quest = {UiCtlBtnProc,    UiCtlViewProc,          UiCtlMsgBoxProc, UiCtlGroupHeaderProc,
                                   UiCtlBulletProc, UiCtlAnimSelectionProc, UiTipTextProc};
    QuestInstall(&quest);
    const GmSocialShellCalls social = {UiCtlBtnProc,  UiCtlEditProc,     UiCtlNameEditProc,    UiCtlViewProc,
                                       UiCtlPageProc, UiCtlDropListProc, UiCtlGroupHeaderProc, UiCtlSeparatorProc,
                                       UiReauthProc,  UiTipTextProc,     UiOpenUrlById,        UiOpenUrl};
    GmSocialInstall(&social);
    const GmMapShellCalls maps = {UiMapCategory,      UiDistrictDefaults,      UiMissionPictureProc,
                                  UiTabardViewProc,   UiTipTextProc,           UiCtlBtnProc,
                                  UiCtlDlgProc,       UiCtlDistrictProc,       UiCtlViewProc,
                                  UiCtlSeparatorProc, UiCtlSelectableTextProc, UiCtlBorderProc};
    static_assert((u32)GM_MAP_NOTICE_TRAVEL == (u32)UI_NOTICE_TRAVEL_DISTRICT);
    GmMapSetShellCalls(&maps);
    WorldMapInstall();
    const GmItemShellCalls items = {UiCtlBtnProc,  UiCtlEditProc, UiCtlScrollProc, UiCtlTipClassBase,
                                    UiTipTextProc, UiPlaySound,   UiItemIcon,      UiArtPanelProc};
    GmItemInstall(&items);
    GmNoticeSetEquipCall(GmItemEquip);
    const GmAmountPromptCalls prompts = {GmItemSplitCreate, GmGoldSplitCreate};
    GmNoticeSetAmountPrompts(&prompts);
    const InvShellCalls inventory = {UiCtlBtnProc,      UiCtlMsgBoxProc,
                                     nullptr,           UiCtlSeparatorProc,
                                     UiCtlDropMenuProc, UiCtlPageProc,
                                     UiCtlViewProc,     UiCtlBorderProc,
                                     GmGoldProc,        TemplatesStorageMenuProc,
                                     GmAgentDollProc,   GmPosseRosterProc,
                                     UiCtlToggleProc,   UiArtAddHighlightBorder};
    InvInstall(&inventory);
    const LookShellCalls looks = {UiCtlBtnProc, UiCtlAnimSelectionProc, UiTipTextProc, UiCtlBorderProc,
                                  UiPlaySound,  MarpConfirmRemovalProc};
    LookInstall(&looks);
    const VnShellCalls vendor = {UiCtlPageProc,          UiCtlViewProc,        UiCtlBorderProc,
                                 UiCtlHeaderTextProc,    UiMsgBoxCreate,       UiCtlMsgBoxProc,
                                 UiNameCreatorProc,      UiCtlNameEditProc,    UiAccountFeatureOwned,
                                 UiAccountFeatureNameId, UiCtlGroupHeaderProc, UiCtlPaddedTextProc};
    VnInstall(&vendor);
    GmHudInstall();
    const TemplatesShellCalls templates = {UiCtlBtnProc,    UiCtlEditProc, UiTipTextProc, UiCtlDropMenuProc,
                                           UiCtlToggleProc, UiCtlTipProc,  UiCtlDlgProc,  UiCtlPageProc};
    TemplatesInstall(&templates);
    // The template windows hand their links to the chat's input line.
    static_assert((u32)TEMPLATE_NOTICE_CHAT_INSERT == (u32)GM_CHAT_NOTICE_INSERT);
    const ScoreShellCalls score = {UiCtlDropListProc, UiCtlScrollProc, UiCtlTipProc};
    ScoreInstall(&score);
    const AtnShellCalls tournaments = {UiCtlBtnProc,         UiCtlViewProc,      UiCtlDropListProc, UiCtlDropMenuProc,
                                       UiCtlGroupHeaderProc, UiCtlSeparatorProc, UiCtlTextShyProc,  UiTipTextProc};
    AtnInstall(&tournaments);
    const ObShellCalls observer = {UiCtlBtnProc,     UiCtlViewProc,        UiCtlGroupHeaderProc, UiCtlToggleProc,
                                   UiTabardViewProc, UiMissionPictureProc, UiCtlBorderProc,      UiArtPanelProc};
    ObInstall(&observer);
    const PtShellCalls party = {UiCtlBorderProc,   UiCtlBtnProc,       UiCtlDlgProc,         UiCtlDropListProc,
                                UiCtlDropMenuProc, UiCtlEditProc,      UiCtlGroupHeaderProc, UiCtlMsgBoxProc,
                                UiCtlPageProc,     UiCtlSeparatorProc, UiCtlTipProc,         UiCtlToggleProc,
                                UiCtlViewProc};
    PtInstall(&party);
    const AttribShellCalls attributes = {UiCtlBtnProc,  UiCtlViewProc,       UiCtlProgressBarProc, UiCtlSeparatorProc,
                                         UiCtlStatProc, UiCtlPageProc,       UiArtPanelProc,       UiCtlTipClassBase,
                                         UiTipTextProc, GmTipCharAttribProc, GmCharStatProc};
    AttribInstall(&attributes);
    const GuildShellCalls guild = {UiCtlBtnProc,      UiCtlViewProc,     UiCtlPaddedTextProc, UiCtlGroupHeaderProc,
                                   UiCtlDropMenuProc, UiCtlNameEditProc, UiTabardViewProc,    UiCtlMsgBoxProc,
                                   UiCtlDlgProc,      UiArtPanelProc,    UiCtlTipClassBase,   UiTipTextProc,
                                   UiMsgBoxCreate,    UiPlaySound,       UiTerritoryTextId};
    GuildInstall(&guild);
    const BkShellCalls books = {UiCtlBtnProc, UiCtlSeparatorProc, UiTipTextProc, UiPlaySound};
    BkInstall(&books);
    const FeatShellCalls feats = {UiCtlViewProc, UiCtlPageProc, UiCtlGroupHeaderProc, UiCtlDropListProc,
                                  UiCtlTipClassBase};
    FeatInstall(&feats);
}
