// The content the test service serves, written at start by the test writers of each format:
// the string files of the first language, the town's map, the screens' form file, the
// composite data with the figure's part files and picture and the composites' placeholder
// files, the pre-game stage, the accounts' character summaries, and the portal stand-in
// library, listed in the dependency table (a model with the pictures it needs).
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <utility>

#include "Av/CpsContentWriter.h"
#include "Engine/Map/MapFileWriter.h"
#include "Mdl/MdlAmetBuild.h"
#include "MsCli/MsCliSummaryWriter.h"
#include "Service/Service.h"
#include "Service/ServiceMaps.h"
#include "Service/ServiceToken.h"
#include "Text/TextFileWriter.h"
#include "Ui/UiTestForms.h"

namespace dmservice {

namespace {

// More of the game view's window places, continuing the "GmView-Dialog" form that MapForms
// begins: the stylist and the tournament window, which the served families open at once and
// leave open, stand at the top right, clear of the chat, the skill bar and the start menu's
// button along the bottom (a window the form does not place stands at the view's bottom left).
// The party window (PartyForms) keeps the top left: the hero's commanders stand below it and
// beside it, and the windows the keys, the start menu and a merchant open right of it (at the
// bottom left they would cover the start menu's button). A trade proposal opens below the
// party window, in the column it leaves free above the chat (in the middle it would stand over
// the party window). A control with no size keeps the window's own; its left (or right) edge and
// top are given.
std::u16string DialogPlaces() {
    std::u16string places = u"HairStyle=1016,8,640,624,RT\nAutoTourn=1016,8,0,0,RT\nDlgTrade=8,340,0,0,LT\n";
    places +=
        u"AgentCommander0=8,340,340,100,LT\nAgentCommander1=352,304,340,100,LT\nAgentCommander2=352,408,340,100,LT\n"
        u"AgentCommander3=352,512,340,100,LT\nAgentCommander4=676,304,340,100,LT\n"
        u"AgentCommander5=676,408,340,100,LT\nAgentCommander6=676,512,340,100,LT\n";
    for (const char16_t* window : {u"Attributes", u"Guild", u"Quest", u"Friends", u"HelpGuide", u"ScoreChart",
                                   u"ObserveSelect", u"Vendor"})
        places += std::u16string(window) + u"=332,40,0,0,LT\n";
    places += u"PartySearch=332,40,688,0,LT\n";
    // All bags, as wide as a bag's five columns and the scroll bar beside them.
    places += u"InvAggregate=332,40,264,300,LT\n";
    // The skills window, as tall as it is, would reach down over the skill bar: it ends above
    // the bar's activation strip.
    places += u"DeckBuilder=332,40,508,580,LT\n";
    // The windows the inventory opens (the templates', the PvP items' and the equipment sets')
    // stand left of it: the template code window and the equipment sets in the size they
    // measure, the others, which grow with their lists, in a size of their own.
    for (const char16_t* window : {u"TempltLoadEquip", u"TempltLoadSkill", u"TempltSaveEquip", u"TempltSaveSkill"})
        places += std::u16string(window) + u"=332,40,380,500,LT\n";
    places +=
        u"TempltCodeEquip=332,40,0,0,LT\nTempltCodeSkill=332,40,0,0,LT\nTempltManage=332,40,380,400,LT\n"
        u"InvEquipSet=332,40,328,202,LT\n";
    // The PvP item window's eight page tabs share one row: it is as wide as their labels.
    places += u"PvpItemCreate=8,40,700,560,LT\n";
    // The item windows a used item opens beside the inventory (at the right): the dye window
    // in the column between the party window and the mission status (which keeps left of the
    // inventory while it is open), as tall as it may be above the skill bar's activation strip
    // (its own size would reach down over the bars and over the status), the account's storage. The salvage and upgrade
    // dialogs centre themselves. The auxiliary bag, which the outposts open on arrival, stands
    // at the top right, where the inventory opens over it.
    places += u"Dye=312,40,222,596,LT\nInvAccount=332,40,380,560,LT\nInvAuxiliary=1016,40,0,0,RT\n";
    // The windows the game server's offers open (a mission to choose, a skill tome, skills to
    // capture, the feats board, a vote's reasons, a battle's party, the mercenaries), each in
    // the middle column in a size that ends above the skill bar: those that measure to all the
    // height they are offered would reach down over the bars. The skill place offer, which comes
    // while the skills window stands in the middle column, stands at the top left over the party
    // window instead, clear of the chat below it.
    for (const char16_t* window : {u"SelectMission", u"SkillTome", u"DlgSkillCapture", u"FeatBoard"})
        places += std::u16string(window) + u"=332,40,420,560,LT\n";
    places +=
        u"Vote=332,40,0,0,LT\nPartyBattle=332,40,0,0,LT\nMercenaryRoster=312,40,0,0,LT\n"
        u"DlgSkillPlace=8,40,0,0,LT\n";
    // The party's minions below the party window, above the chat (where the hero commanders'
    // first stands); the pets' commanders, which
    // have no size of their own, in two rows of four over the hero commanders' columns.
    places += u"PartyMinions=8,340,300,104,LT\n";
    const char16_t* const pets[] = {u"PetCommanderPlayer", u"PetCommanderHero0", u"PetCommanderHero1",
                                    u"PetCommanderHero2",  u"PetCommanderHero3", u"PetCommanderHero4",
                                    u"PetCommanderHero5",  u"PetCommanderHero6"};
    for (size_t k = 0; k < 8; k++) {
        const std::string place = "=" + std::to_string(352 + (k % 4) * 164) + "," + std::to_string(k < 4 ? 96 : 200) +
                                  ",164,100,LT\n";
        places += pets[k] + std::u16string(place.begin(), place.end());
    }
    return places;
}

// The forms of the game view's windows that lay out their own children, each in the size its
// place above gives the window (less the window's rims and title bar): the dye window (the
// preview over the four dye slots, two by two, the warning and the buttons), the stylist (the four pickers
// with their labels down the left, the preview at the right, the height, the check boxes, the
// changes left and the buttons below), the skill place offer (the skill's card, the bar's eight
// slots in their border and the buttons; without the note for later when the skill is not the
// player's yet), the score chart (the plot's choice over the plot and its scroll bar), the
// equipment sets' options (the explanation over the four check boxes), a party's row in the
// party window's request lists (its leader and, for a party of two or more, its size) and the
// inventory's equipment pane.
std::u16string WindowForms() {
    std::u16string forms =
        u"[GmView-Dye]\nDefSize=194,550\nPreview=8,8,178,296,LT\nDye1=8,312,64,64,LT\nDye2=80,312,64,64,LT\n"
        u"Dye3=8,384,64,64,LT\nDye4=80,384,64,64,LT\nMixWarning=8,456,178,36,LT\nApply=8,500,86,28,LT\n"
        u"Cancel=100,500,86,28,LT\n"
        u"[GmView-Hair]\nDefSize=612,578\nFaceLabel=8,8,88,24,LT\nFacePicker=100,8,300,96,LT\n"
        u"StyleLabel=8,110,88,24,LT\nHairStylePicker=100,110,300,96,LT\nColorLabel=8,212,88,24,LT\n"
        u"HairColorPicker=100,212,300,96,LT\nSkinColorLabel=8,314,88,24,LT\nSkinColorPicker=100,314,300,96,LT\n"
        u"ScaleLabel=8,420,88,24,LT\nSizeSlider=100,420,300,24,LT\nPreview=408,8,196,436,LT\n"
        u"CheckboxHelm=8,452,190,24,LT\nCheckboxGender=206,452,190,24,LT\nInfoText=8,482,596,24,LT\n"
        u"CostText=8,508,596,24,LT\nApply=8,540,192,28,LT\nRandom=210,540,192,28,LT\nCancel=412,540,192,28,LT\n";
    for (const char16_t* form : {u"GmSkillPlace", u"GmSkillPlace-NotOwned"}) {
        forms += u"[" + std::u16string(form) +
                 u"]\nDefSize=380,366\nTxtTitle=8,8,364,20,LT\nTxtLearned=8,32,364,20,LT\n"
                 u"SkillInfo=8,56,364,110,LT\nTxtNoRoom=8,170,364,20,LT\nIconBorder=8,234,364,56,LT\n";
        for (int k = 0; k < 8; k++) {
            const std::string icon = "SkillIcon" + std::to_string(k + 1) + "=" + std::to_string(16 + 44 * k) +
                                     ",242,40,40,LT\n";
            forms += std::u16string(icon.begin(), icon.end());
        }
        if (form == std::u16string(u"GmSkillPlace")) forms += u"TxtLater=8,298,364,20,LT\n";
        forms += u"BtnEquip=160,332,100,24,LT\nBtnCancel=272,332,100,24,LT\n";
    }
    forms +=
        u"[ScoreChart]\nDefSize=544,336\nScoreDroplist=16,8,512,34,LRT\nHistory=16,48,512,256,LRTB\n"
        u"Scrollbar=16,308,512,16,LRB\n"
        u"[Inventory-EquipSet]\nDefSize=300,156\nText=8,8,284,40,LT\nCheckF1=8,56,284,20,LT\n"
        u"CheckF2=8,80,284,20,LT\nCheckF3=8,104,284,20,LT\nCheckF4=8,128,284,20,LT\n"
        u"[PartyEntry]\nDefSize=280,20\nSelection=0,0,280,20,LRTB\nNameProf=0,0,230,20,LRT\n"
        u"TxtCount=234,0,46,20,RT\n"
        u"[PartyEntry-NoCount]\nDefSize=280,20\nSelection=0,0,280,20,LRTB\nNameProf=0,0,280,20,LRT\n";
    // The inventory's equipment pane: the weapons and armour down the left edge, the boots,
    // gloves, costumes and cape down the right, the figure between them over its background,
    // the visibility selectors, the PvP button, the templates' menu, the gold and the sets'
    // button along the bottom. (The auxiliary bag's slots have no names a form could place: that
    // window arranges them itself.)
    forms += u"[Inventory-Equipment]\nDefSize=260,300\nBackground=0,0,260,300,LRTB\nDoll=47,4,166,266,LRTB\n";
    const char16_t* const left[] = {u"PrimaryHand", u"SecondaryHand", u"ChestArmor", u"LegArmor", u"Helm"};
    const char16_t* const right[] = {u"Boots", u"Gloves", u"Costume1", u"Costume2", u"Cape"};
    for (int k = 0; k < 5; k++) {
        const std::string top = std::to_string(4 + 50 * k);
        const std::string l = "=4," + top + ",39,48,LT\n", r = "=217," + top + ",39,48,RT\n";
        forms += left[k] + std::u16string(l.begin(), l.end()) + right[k] + std::u16string(r.begin(), r.end());
    }
    forms +=
        u"VisCape=47,246,24,24,LB\nVisHelm=75,246,24,24,LB\nVisCostume1=103,246,24,24,LB\n"
        u"VisCostume2=131,246,24,24,LB\nPvpItem=156,248,100,22,RB\nSaveLoad=4,272,24,24,LB\n"
        u"Gold=47,274,100,22,LB\nConfigEquipSets=150,274,106,22,LRB\n";
    return forms;
}

// The character selection: the strip of characters along the lower half with the selected
// one's pane at the left above it, the title at the top with the slot count at the left and
// the sort order at the right (as high as the game's drop list in it, whose box takes 20 units
// around its line), the status to enter with above the play button, and the
// buttons along the bottom: the account's at the left, the character's in the middle, create
// and play at the right.
const char16_t kSelectForm[] =
    u"[UiCharSelect]\nDefSize=1024,768\nPlay=864,708,140,40,RB\nPlayNoChar=864,708,140,40,RB\n"
    u"CharCreate=704,708,140,40,RB\nCharCreateNoChar=704,708,140,40,RB\nSelector=0,448,1024,240,LRB\n"
    u"Title=312,8,400,40,LT\nSlotCount=20,16,280,20,LT\nSort=724,16,280,34,RT\nStatusOverride=864,676,140,24,RB\n"
    u"Info=20,180,0,0,LT\nTxtCharRestrict=20,390,300,40,LT\nTxtAcctRestrict=312,300,400,80,LT\n"
    u"Logout=20,708,110,40,LB\nEditAcct=140,708,110,40,LB\n"
    u"CharDelete=300,708,110,40,LB\nCharRename=420,708,110,40,LB\n";

// The login screen: the dialog in the middle with its account fields, the log-in button, the
// territory and the links under it, each line inside the dialog's frame (clear of its bottom
// rim by more than a line); the options button and the hide-interface button beside it along the
// bottom left, below the news panel.
const char16_t kLoginForm[] =
    u"[ActFrLogin]\nDefSize=1024,768\nLogin=312,184,400,400,LT\nMatrixCard=512,384,0,0,C\n"
    u"OptionsBtn=8,728,100,32,LB\nHideUi=116,735,36,18,LB\n";
const char16_t kLoginDialogForm[] =
    u"[ActDlgLogin]\nDefSize=400,400\nLogin=20,20,360,220,LT\nBtnLogin=140,242,120,30,LT\n"
    u"TxtTerritory=20,276,120,20,LT\nDrpTerritory=140,276,120,20,LT\nBtnCreate=20,300,240,20,LT\n"
    u"BtnForgot=20,320,240,20,LT\nBtnNetDiag=20,340,240,20,LT\nUrlSupport=20,360,240,20,LT\n";

// Account creation: the title at the top, the page in the middle and the page buttons in the
// bottom corners on the bottom bar (Cancel and Prev at the left, Next and Create at the right);
// the start page's header, its choice in a border and its banner along the bottom.
const char16_t kAccountCreationForms[] =
    u"[ActCreate-Base]\nDefSize=1024,768\nBottomBar=0,704,1024,64,LRB\nTopBarText=312,8,400,40,LT\n"
    u"Login=212,104,600,500,LT\nAddress=212,104,600,500,LT\nEmail=212,104,600,500,LT\n"
    u"BtnCancel=20,708,140,40,LB\nBtnPrev=20,708,140,40,LB\nBtnNext=864,708,140,40,RB\nBtnCreate=864,708,140,40,RB\n"
    u"[ActCreate-CreateLogin]\nDefSize=600,500\nHeader=50,20,500,30,LT\nBorderCreate=50,60,500,300,LT\n"
    u"BtnCreate=200,190,200,40,LT\nImgBanner=44,420,512,64,LT\n";

// Account creation's address page: its explanation at the top, its labels and fields in two
// columns inside its border (the country's drop list as high as the game's drop list is), and
// the address's state with its icon below the border; the e-mail page the same way, its four
// rules a line each below the fields.
const char16_t kAccountPageForms[] =
    u"[ActCrAddress]\nDefSize=600,500\nAddressExplainText=20,16,560,40,LT\nBorder=20,64,560,284,LT\n"
    u"NameFirstText=40,82,160,20,LT\nNameFirstEdit=210,80,350,24,LT\nNameLastText=40,118,160,20,LT\n"
    u"NameLastEdit=210,116,350,24,LT\nAddress1Text=40,154,160,20,LT\nAddress1Edit=210,152,350,24,LT\n"
    u"Address2Text=40,190,160,20,LT\nAddress2Edit=210,188,350,24,LT\nCityText=40,226,160,20,LT\n"
    u"CityEdit=210,224,350,24,LT\nPostalText=40,262,160,20,LT\nPostalEdit=210,260,350,24,LT\n"
    u"CountryText=40,300,160,20,LT\nCountryDroplist=210,294,350,34,LT\n"
    u"ErrorAddressImg=20,360,32,32,LT\nErrorAddress=60,366,520,20,LT\n"
    u"[ActCrEmail]\nDefSize=600,500\nEmailExplain=20,16,560,40,LT\nEmailPolicyText=20,60,560,40,LT\n"
    u"Border=20,108,560,170,LT\nEmailText=40,124,180,20,LT\nEmailEdit=230,122,330,24,LT\n"
    u"EmailVerifyText=40,160,180,20,LT\nEmailVerifyEdit=230,158,330,24,LT\nPasswordText=40,196,180,20,LT\n"
    u"PasswordEdit=230,194,330,24,LT\nPasswordVerifyText=40,232,180,20,LT\nPasswordVerifyEdit=230,230,330,24,LT\n"
    u"ErrorEmailImg=20,292,24,24,LT\nErrorEmail=52,294,528,20,LT\nErrorEmailVerifyImg=20,322,24,24,LT\n"
    u"ErrorEmailVerify=52,324,528,20,LT\nErrorPasswordImg=20,352,24,24,LT\nErrorPassword=52,354,528,20,LT\n"
    u"ErrorPasswordVerifyImg=20,382,24,24,LT\nErrorPasswordVerify=52,384,528,20,LT\n";

// The account edit screen, as account creation lays its pages out: the title at the top,
// Cancel and Next in the bottom corners on the bottom bar; the choice of what to change (every
// kind of account the same way) with its explanation above the border around the three
// choices and the service's line below it; the account's content in the middle, its lists
// one above the other with their headers and the store's line at the bottom.
std::u16string AccountEditForms() {
    const std::u16string frame =
        u"DefSize=1024,768\nBottomBar=0,704,1024,64,LRB\nTopBarText=312,8,400,40,LT\n"
        u"BtnCancel=20,708,140,40,LB\nBtnNext=864,708,140,40,RB\n";
    std::u16string forms;
    for (const char16_t* kind : {u"TypeDefault", u"TypeLimited", u"TypeTrial", u"TypeOther", u"TypeThird"})
        forms += u"[ActEdit-" + std::u16string(kind) + u"]\n" + frame +
                 u"TypeExplainText=232,120,560,60,LT\nBorder=232,190,560,190,LT\n"
                 u"TypeAccountNameBtn=262,206,500,40,LT\nTypePasswordBtn=262,262,500,40,LT\n"
                 u"TypeAddressBtn=262,318,500,40,LT\nTxtService=232,396,560,60,LT\n";
    forms += u"[ActEdit-Base]\n" + frame + u"Content=212,104,600,500,LT\n";
    forms += u"[ActEdContent]\nDefSize=600,500\nTextMajor=20,16,560,20,LT\nListMajor=20,40,560,180,LT\n"
             u"TextMinor=20,236,560,20,LT\nListMinor=20,260,560,160,LT\nTextStore=20,432,560,48,LT\n"
             u"ChinaBilling=20,432,560,48,LT\n";
    return forms;
}

// Creation's pages that place parts of their own: the chapter page's advertisement of a chapter
// the account lacks (its picture, the words over it, its link and its button), and the
// profession page's name line above the description.
const char16_t kCreationPageForms[] =
    u"[CharCreate-Chapter]\nDefSize=1024,600\nAdvertisement=262,80,500,400,LT\n"
    u"[CharCreate-Advertisement]\nDefSize=500,400\nImage=10,10,480,280,LT\nComingSoon=10,300,480,20,LT\n"
    u"Url=10,350,300,20,LT\nOk=370,340,120,40,LT\n"
    u"[CharCreate-Profession]\nDefSize=1024,600\nName=312,440,400,24,LT\n";

// The loading screen's map name and server address in the band along the bottom.
const char16_t kLoadingForm[] = u"[Loading]\nDefSize=1024,768\nMission=262,690,500,40,LB\nServerIp=10,740,300,20,LB\n";

// The message of the day (archive file 10): one announcement for every English player,
// first on the login screen's news panel.
constexpr uint32_t kMotdFileId = 10;
const char kMotd[] =
    "[Welcome]\r\nexact=LangEnglish\r\nheader=Welcome to Duskmere\r\n"
    "text=Log in and your characters wait for you in the town of Ashford.\r\n";

// A collapsible group's header: its check box and its title on one line.
const char16_t kGroupHeaderForm[] =
    u"[UiCtlGroupHeader]\nDefSize=300,20\nCheckOpen=0,1,18,18,LT\nTxtName=22,0,278,20,LRT\n";

// The game view's pop-ups: the unlock announcements queue at the right, between the mission's
// progress at the top and the compass, with room for an announcement of three lines of
// description (in the left column they stood over the chat's top lines, and 120 units cut an
// announcement's last line). Each announcement lays itself out in the queue's width, and comes
// to the front of a window open there for its few seconds.
const char16_t kPopupForm[] = u"[GmView-Popup]\nDefSize=1024,768\nUnlockBlurb=716,200,300,240,LT\n";

// The options window right of the party window, which keeps the top left of the town (the
// form the options apply to the root frame when they open).
const char16_t kOptionsForm[] = u"[UiOptions]\nDefSize=1024,768\nOptions=372,134,600,500,C\n";

// Strings per string file.
const uint32_t kStringsPerFile = 1024;
const uint32_t kGroundMarkerFileId = 9097;

std::string Le32(uint32_t v) {
    std::string s(4, '\0');
    for (int k = 0; k < 4; k++) s[k] = (char)(v >> (8 * k));
    return s;
}

// "#" and the number, in UTF-16.
std::u16string NumberText(uint32_t n) {
    std::u16string text(1, u'#');
    for (char c : std::to_string(n)) text.push_back((char16_t)c);
    return text;
}

// A character's summary as the select screen reads it: the place it was last (the town), its
// appearance word (which names its primary profession), its chapter, its level as the world
// tells it, its second profession (none: 0) and the items it shows.
std::string CharacterSummary(uint32_t appearance, uint32_t chapter, uint32_t second,
                             const std::vector<summaryfile::Entry>& items) {
    summaryfile::Fields f;
    f.valueA = kTownMapId;
    f.word0 = appearance;
    f.bits = chapter | kPlayerLevel << 4 | second << 10;
    return summaryfile::Version6(f, items);
}

Character MakeCharacter(const std::u16string& name, uint8_t first, uint32_t kind, uint32_t agent) {
    Character c;
    c.name = name;
    for (int k = 0; k < 16; k++) c.id[k] = (uint8_t)(first + k);
    // The characters of the accounts are of the professions the world gives them (with the
    // skills served): their appearance word's profession field (bits 20-23) the primary one.
    c.appearance = 1u | kSkillsPrimary << 20;
    c.summary = CharacterSummary(c.appearance, kind, kSkillsSecondary, {{1, 2, 3}, {4, 5, 6}});
    c.agentId = agent;
    return c;
}

// The archive ids under which the program looks for the login dialog's pictures.
constexpr uint32_t kDialogBoxFileId = 134710, kEditFocusedFileId = 134716, kEditFileId = 134717;
constexpr uint32_t kButtonFileIds[] = {134702, 134703, 134704, 134705, 134707, 134708, 134709, 195338};
// The character strip's plain card and the portraits' backdrops (of the first region and of
// the default one).
constexpr uint32_t kCardFileId = 164398;
constexpr uint32_t kBackdropFileIds[] = {164400, 164404};

// An interface frame picture: an opaque fill inside a border `edge` texels wide, the form the
// nine-slice pictures of dialogs, fields and buttons take.
std::string FramePicture(uint32_t w, uint32_t h, uint32_t edge, uint32_t fill, uint32_t border) {
    std::vector<u8> dds = CpsTestDds(w, h, [&](uint32_t x, uint32_t y) {
        return x < edge || y < edge || x >= w - edge || y >= h - edge ? border : fill;
    });
    return std::string(dds.begin(), dds.end());
}

// The news panel's line of the login screen's form (its place, anchored to the bottom left).
std::u16string NewsPanelForm() {
    std::string line = "Motd=" + std::to_string(kNewsPanel[0]) + "," + std::to_string(kNewsPanel[1]) + "," +
                       std::to_string(kNewsPanel[2]) + "," + std::to_string(kNewsPanel[3]) + ",LB\n";
    return std::u16string(line.begin(), line.end());
}

// The composite data with the figure and the faces and hair styles that character creation
// offers: every profession of every race is built as the one figure (its skeleton and body
// parts), so that a figure is never taken for another profession than its own and wears its
// profession's starter outfit, and gets four faces and four hair styles (the figure's own face
// and hair), so that creation draws and shows real choices.
std::string CreationData() {
    CpsTestData data = cpscontent::FigureData();
    const u16 face = data.lists.at({cpscontent::kFigureRace, cpscontent::kFigureProfession, 11}).at(0),
              hair = data.lists.at({cpscontent::kFigureRace, cpscontent::kFigureProfession, 13}).at(0);
    std::map<u32, std::vector<u16>> figure;
    for (u32 kind : {1u, 2u, 3u, 4u, 5u, 6u})
        figure[kind] = data.lists.at({cpscontent::kFigureRace, cpscontent::kFigureProfession, kind});
    data.races = 3;
    for (u32 race = 0; race < 3; race++)
        for (u32 profession = 1; profession <= 10; profession++) {
            for (u32 kind : {1u, 2u, 3u, 4u, 5u, 6u}) data.List(race, profession, kind, figure.at(kind));
            for (u32 kind : {10u, 11u}) data.List(race, profession, kind, std::vector<u16>(4, face));
            for (u32 kind : {12u, 13u}) data.List(race, profession, kind, std::vector<u16>(4, hair));
        }
    std::vector<u8> bytes = data.Bytes();
    return std::string(bytes.begin(), bytes.end());
}

// What the program opens at its start and on the pre-game screen besides the screens' own
// files: the material-effects data (no effect yet, so no key), the sound's categories (one
// default class) and reverb presets (one open-air preset), and the pre-game's opening sound,
// a sound script that ends at once.
constexpr uint32_t kEffectDataFileId = 206255, kSoundCategoriesFileId = 175192, kSoundPresetsFileId = 175191,
                   kOpeningSoundFileId = 96693;

void AddStartFiles(std::vector<ContentFile>& out) {
    AmetDesc effects;
    const std::vector<u8> amet = effects.Build();
    out.push_back({kEffectDataFileId, kEffectDataFileId, std::string(amet.begin(), amet.end())});
    out.push_back(
        {kSoundCategoriesFileId, kSoundCategoriesFileId, "[default]\r\nVolume=0\r\nMinSounds=4\r\nMaxSounds=12\r\n"});
    out.push_back({kSoundPresetsFileId, kSoundPresetsFileId,
                   "[outdoors]\r\nRoomEffect=-1000\r\nDecayTime=1.49\r\nReverb=200\r\n"});
    MapFile::Riff script;
    script.kind = 8;
    script.Put(2, {10});  // halt
    const MapFile::Bytes sound = script.Write();
    out.push_back({kOpeningSoundFileId, kOpeningSoundFileId, std::string(sound.begin(), sound.end())});
}

}  // namespace

Character NewCharacter(const std::u16string& name, uint8_t first, uint32_t appearance, uint32_t agent) {
    Character c = MakeCharacter(name, first, 1, agent);
    c.summary = CharacterSummary(appearance, 1, 0, {});
    c.appearance = appearance;
    return c;
}

// The archive file id of string file `file` of the first language (slot 0), as the content
// tables assign them: file 0 alone, then runs of 28, 35 and 34 files, then the last one.
uint32_t StringFileId(uint32_t file) {
    if (file == 0) return 13230;
    if (file <= 28) return 185424 + (file - 1);
    if (file <= 63) return 231000 + (file - 29);
    if (file <= 97) return 331000 + (file - 64);
    return 377032;
}

std::vector<Account> DefaultAccounts() {
    Account a;
    a.name = u"player@duskmere.test";
    a.password = u"duskmere";
    TokenUserId(a.name, a.id);
    a.characters.push_back(MakeCharacter(u"Ayla Dawnstrider", 0xA0, 1, 1001));
    a.characters.push_back(MakeCharacter(u"Brannoc Vey", 0xB0, 2, 1002));
    a.mask1 = 1;
    Account carded;
    carded.name = u"card@duskmere.test";
    carded.password = u"duskmere";
    TokenUserId(carded.name, carded.id);
    carded.characters.push_back(MakeCharacter(u"Corin Ashvale", 0xC0, 1, 1003));
    carded.mask1 = 1;
    // Two digits a cell; the challenge asks for row 1 column E, row 5 column A and row 9
    // column I.
    for (uint32_t cell = 0; cell < 81; cell++) carded.card.push_back(std::to_string(10 + (cell * 37 + 5) % 90));
    carded.cardCells[0] = 4, carded.cardCells[1] = 36, carded.cardCells[2] = 80;
    return {a, carded};
}

std::string CardAnswer(const Account& account) {
    std::string answer;
    for (uint32_t cell : account.cardCells) answer += account.card.at(cell);
    return answer;
}

void UserIdOf(const std::u16string& account, uint8_t out[16]) { TokenUserId(account, out); }
void TokenOf(const std::u16string& account, const std::u16string& password, uint8_t out[16]) {
    TokenGameToken(account, password, out);
}

std::vector<ContentFile> MakeContent(const std::string& portalLibrary) {
    std::vector<ContentFile> out;
    // The strings of the first language: their words, and "#" and the id for every other.
    const std::map<uint32_t, std::u16string>& words = StringTexts();
    for (uint32_t file = 0; file < kStringFiles; file++) {
        std::vector<std::u16string> texts;
        for (uint32_t i = 0; i < kStringsPerFile; i++) {
            auto word = words.find(file * kStringsPerFile + i);
            texts.push_back(word != words.end() ? word->second : NumberText(file * kStringsPerFile + i));
        }
        uint32_t id = StringFileId(file);
        out.push_back({id, id, textfile::StringFile(texts)});
    }
    AddTown(out);
    // The layouts of the screens the program opens first (root, game frame, pre-game), the
    // login dialog in the middle of the screen with its account and password fields, the
    // matrix card dialog centred there in the size it asks for, account creation's pages, and the
    // character selection's strip of characters along the bottom and its play button at the
    // bottom right, where a player (or a test) can press it; the store's pages, the game view's
    // windows, the inventory's bags, the party window and the options.
    const std::u16string forms =
        std::u16string(uitest::kForms) + kSelectForm + uitest::CreationForms() + kCreationPageForms + kLoadingForm +
        kGroupHeaderForm + kLoginForm + NewsPanelForm() + kLoginDialogForm + kAccountCreationForms + kAccountPageForms + AccountEditForms() +
        u"[ActCtlLogin]\nDefSize=360,220\nTxtAccount=0,0,360,20,LT\nEditAccount=0,22,360,24,LT\n"
        u"BtnRemember=0,50,360,20,LT\nTxtPassword=0,76,360,20,LT\nEditPassword=0,98,360,24,LT\n"
        u"TxtSecurityTitle=0,130,360,20,LT\nTxtSecurityDesc=0,150,360,30,LT\nEditSecurity=0,184,360,24,LT\n" +
        StoreForms() + MapForms() + DialogPlaces() + WindowForms() + InventoryForms() + PartyForms() + kPopupForm +
        kOptionsForm + VendorForms() + QuestForms();
    out.push_back({uitest::kFormsFileId, uitest::kFormsFileId, uitest::FormFileBytes(forms)});
    // The interface pictures of the login dialog: its box, its fields (with and without the
    // focus), the territory list and the buttons' faces; the selection's cards and portraits.
    out.push_back({kDialogBoxFileId, kDialogBoxFileId, FramePicture(128, 128, 6, 0xFF2A3346u, 0xFF8C96B4u)});
    for (uint32_t id : {kEditFocusedFileId, kEditFileId})
        out.push_back(
            {id, id, FramePicture(32, 16, 2, 0xFF10141Cu, id == kEditFocusedFileId ? 0xFFE6D28Cu : 0xFFA0AAC0u)});
    AddHudArt(out);
    for (uint32_t id : kButtonFileIds) out.push_back({id, id, FramePicture(32, 32, 3, 0xFF5A4628u, 0xFFC8A064u)});
    // The scroll bars: each arrow cell a light wedge on the track's colour, the track plain and
    // the thumb framed (kScrollArrowColour on kScrollTrackColour). The even cells are the second
    // button's, at the bar's upper (or right) end: they point up (or right); the odd cells, the
    // first button's at the lower (or left) end, point down (or left). A picture's rows run
    // from its top down, against a vertical bar's axis.
    for (size_t axis = 0; axis < 2; axis++) {
        const std::vector<u8> arrows = CpsTestDds(64, 16, [&](uint32_t x, uint32_t y) {
            const int along = (int)(axis ? x % 16 : 15 - y), across = (int)(axis ? y : x % 16);
            const int tip = (x / 16) % 2 ? 4 : 11, depth = (x / 16) % 2 ? along - tip : tip - along;
            return depth >= 0 && depth <= 5 && std::abs(2 * across - 15) <= 2 * depth ? kScrollArrowColour
                                                                                      : kScrollTrackColour;
        });
        out.push_back(
            {kScrollArrowFileIds[axis], kScrollArrowFileIds[axis], std::string(arrows.begin(), arrows.end())});
        out.push_back({kScrollTrackFileIds[axis], kScrollTrackFileIds[axis],
                       FramePicture(16, 16, 0, kScrollTrackColour, kScrollTrackColour)});
        out.push_back({kScrollThumbFileIds[axis], kScrollThumbFileIds[axis],
                       FramePicture(16, 16, 2, kScrollThumbColour, 0xFFA8B4CCu)});
    }
    for (size_t k = 0; k < 3; k++) {
        // The panel (k 0) lies 2 units under the tabs' lower edge: those rows are clear.
        const std::vector<u8> page = CpsTestDds(32, 32, [&](uint32_t x, uint32_t y) {
            const uint32_t top = k == 0 ? 2 : 0;
            if (y < top) return 0u;
            return x < 2 || y < top + 2 || x >= 30 || y >= 30 ? kPageRimColour : kPageColours[k];
        });
        out.push_back({kPageFileIds[k], kPageFileIds[k], std::string(page.begin(), page.end())});
    }
    out.push_back({kDropListOpenFileId, kDropListOpenFileId, FramePicture(32, 32, 2, 0xFF10141Cu, 0xFFA0AAC0u)});
    // The plain card of a free slot: a plus on it, where a character may be made.
    const std::vector<u8> card = CpsTestDds(64, 64, [](uint32_t x, uint32_t y) {
        if (x < 3 || y < 3 || x >= 61 || y >= 61) return 0xFFC8A064u;
        const bool bar = (x >= 28 && x < 36 && y >= 16 && y < 48) || (y >= 28 && y < 36 && x >= 16 && x < 48);
        return bar ? kFreeSlotMarkColour : 0xFF3C2A1Eu;
    });
    out.push_back({kCardFileId, kCardFileId, std::string(card.begin(), card.end())});
    // The panel background is translucent: what lies under it shows through (a portrait's figure
    // under the roster's panel, the scene under the chat's).
    out.push_back({kNewsPanelFileId, kNewsPanelFileId, FramePicture(128, 128, 6, kNewsPanelColour, 0xFF8C96B4u)});
    for (uint32_t id : kBackdropFileIds) out.push_back({id, id, FramePicture(64, 64, 0, 0xFF2040C0u, 0xFF2040C0u)});
    // The floating numbers' glyph textures, every cell one plain colour.
    for (uint32_t id : kDigitFileIds) out.push_back({id, id, FramePicture(64, 64, 0, kDigitColour, kDigitColour)});
    // The skill icons' frame shapes: a 256 x 256 atlas of 56-texel cells, four to a row, each
    // an opaque frame around a transparent middle through which the icon's picture shows; and
    // the picture of an icon whose skill names none (an empty slot's too).
    const std::vector<u8> atlas = CpsTestDds(256, 256, [](uint32_t x, uint32_t y) {
        const uint32_t cx = x % 56, cy = y % 56;
        const bool edge = x >= 224 || y >= 224 || cx < 3 || cy < 3 || cx >= 53 || cy >= 53;
        return edge ? kSkillFrameColour : 0x00000000u;
    });
    out.push_back({kSkillAtlasFileId, kSkillAtlasFileId, std::string(atlas.begin(), atlas.end())});
    out.push_back({kSkillDefaultIconFileId, kSkillDefaultIconFileId,
                   FramePicture(64, 64, 0, kSkillDefaultIconColour, kSkillDefaultIconColour)});
    // The pictures the skill rows of the tables name (ServiceTables), one colour each.
    for (const auto& [id, colour] : {std::pair{kSkillsPoolSkillIconFileId, kSkillsPoolSkillIconColour},
                                     std::pair{kSkillsBarSkillIconFileId, kSkillsBarSkillIconColour}})
        out.push_back({id, id, FramePicture(64, 64, 0, colour, colour)});
    // The skill bar's backdrops (by side and art set): a dark fill inside a frame.
    for (uint32_t id : kSkillBarBackdropFileIds)
        out.push_back({id, id, FramePicture(64, 64, 4, kSkillBarBackdropColour, kSkillFrameColour)});
    // The icons' glows (ready, hover and the activation's frames) double what lies under them:
    // a neutral grey that leaves the icon as it is, brighter along the rim of each 64-texel cell.
    for (uint32_t id : kSkillGlowFileIds) {
        const uint32_t side = id == kSkillGlowFileIds[2] ? 256 : 64;
        const std::vector<u8> glow = CpsTestDds(side, side, [](uint32_t x, uint32_t y) {
            const uint32_t cx = x % 64, cy = y % 64;
            return cx < 4 || cy < 4 || cx >= 60 || cy >= 60 ? 0xFFE0D0A0u : 0xFF808080u;
        });
        out.push_back({id, id, std::string(glow.begin(), glow.end())});
    }
    // The icons' key labels: 24-texel cells, five to a row, the number keys' digits 1-9 and 0
    // in cells 0-9 (white, three texels to a stroke), the others empty.
    const std::vector<u8> keys = CpsTestDds(128, 128, [](uint32_t x, uint32_t y) {
        // Rows of a 3 x 5 digit, top first, bit 2 the left column.
        static const uint8_t kDigits[10][5] = {{7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7},
                                               {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1},
                                               {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};
        const uint32_t cell = y / 24 * 5 + x / 24;
        const uint32_t gx = x % 24, gy = y % 24;
        if (cell > 9 || x >= 120 || gx < 7 || gx >= 16 || gy < 4 || gy >= 19) return 0x00000000u;
        const uint8_t row = kDigits[(cell + 1) % 10][(gy - 4) / 3];
        return row >> (2 - (gx - 7) / 3) & 1 ? 0xFFFFFFFFu : 0x00000000u;
    });
    out.push_back({kSkillKeyLabelsFileId, kSkillKeyLabelsFileId, std::string(keys.begin(), keys.end())});
    // The composite data and the composites' placeholder models, pictures and cube map.
    // The figure's part files bring their pictures with them (the face and the hair also those
    // the composite paints for them).
    for (const auto& f : cpscontent::Files()) {
        ContentFile c{f.first, f.first, std::string(f.second.begin(), f.second.end()), {}};
        if (f.first >= cpscontent::kFigureFiles && f.first < cpscontent::kFigureFiles + 7)
            c.needs = cpscontent::FigurePartPictures(f.first - cpscontent::kFigureFiles);
        if (f.first == cpscontent::kDataFile) c.bytes = CreationData();
        out.push_back(c);
    }
    AddPregameStage(out);
    AddCompassArt(out);
    AddMapArt(out);
    AddInventoryArt(out);
    AddCreationClothes(out);
    AddBookArt(out);
    // The marker that a click on the ground leaves where the character walks to: a small
    // triangle whose sequence 0 plays for half a second.
    const std::vector<u8> marker = MakeImage(2, {{3000, cpscontent::PackedTriangleGeometry(8)},
                                                 {3001, cpscontent::PackedOneSequenceAnimation(0, 0, 0, 50000)}});
    out.push_back({kGroundMarkerFileId, kGroundMarkerFileId, std::string(marker.begin(), marker.end())});
    // The impact a hit leaves on its victim: the same small triangle for half a second.
    out.push_back({kImpactFileId, kImpactFileId, std::string(marker.begin(), marker.end())});
    AddStartFiles(out);
    AddInterfaceArt(out);
    AddStoreArt(out);
    AddMatchArt(out);
    AddPartyArt(out);
    out.push_back({kMotdFileId, kMotdFileId, kMotd});
    if (!portalLibrary.empty()) {
        std::ifstream f(portalLibrary, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (!bytes.empty()) out.push_back({kPortalFileId, kPortalFileId, bytes});
    }
    return out;
}

std::string MakeTable(const std::vector<ContentFile>& content) {
    std::string table = Le32(0);
    for (const ContentFile& c : content) {
        table += Le32(c.fileId) + Le32(c.baseId);
        for (uint32_t base : c.needs) table += Le32(base);
        table += Le32(0);
    }
    return table;
}

}  // namespace dmservice
