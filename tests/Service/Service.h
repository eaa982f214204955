// The project's own servers as one service: the authentication server with its accounts, the
// game server of the game channel's first road (instance entry, ready, map load) and the file
// servers with the content this service writes at start. Tests run it in their own process
// (this library) or as the program DuskmereTestService, which the build script starts for
// the first run. It listens on the loopback addresses it is given, keeps a journal of what
// the client did (one line per event), and agrees keys over a group whose private value only
// it knows; the client takes the public block from the file the service writes.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Net/Fc/server/FcTestServer.h"
#include "Net/Gc/GcTestServer.h"

namespace dmservice {

// Result codes the authentication server answers with (message 3).
enum : uint32_t {
    kResultOk = 0,
    kResultLoginRefused = 3,      // no account of that name, or a wrong password
    kResultNoSuchCharacter = 13,  // the account has no character of that name
    kResultNotOffered = 4,        // a request this service does not serve
};

// The file-server port the client uses while its archive names none; the game server listens
// on it too, as the client connects game servers on its file servers' port.
inline constexpr uint16_t kSessionPort = 6112;
// The dependency table and the program file id the service announces (the program's own, so
// that no update is offered).
inline constexpr uint32_t kTableFileId = 0x1101;
inline constexpr uint32_t kProgramFileId = 379763;
// Archive ids of the portal login library and of the service's map.
inline constexpr uint32_t kPortalFileId = 376457;
inline constexpr uint32_t kMapFileId = 0x30001;
// The town's two ground textures (grass and rock), which its terrain names.
inline constexpr uint32_t kGrassFileId = 0x30002, kRockFileId = 0x30003;
// The map id of the service's town, its instance type and the start position.
inline constexpr uint32_t kTownMapId = 1;
inline constexpr uint32_t kTownInstanceType = 0;  // an outpost or town
// The districts of the first language that the authentication server counts for any map (the
// player enters the town's first one).
inline constexpr uint32_t kTownDistricts = 2;
inline constexpr uint32_t kStartX = 0x100, kStartY = 0x200;
// With --play explorable the player enters an explorable instance of map 722 (a map without
// the campaign test) with skills 1-7 and a second copy of skill 1 on its bar, a buff of skill
// 3 and a morale of 90; the account's preferences switch the double tap on and bind the number
// keys 1-8 to the bar's slots. A skill used is activated for 2 s and recharges for 5 s, and the
// townsperson hits the player with skill 8.
inline constexpr uint32_t kExplorableMapId = 722;
inline constexpr uint32_t kExplorableInstanceType = 1;
inline constexpr uint32_t kExplorableBuffSkill = 3, kExplorableHitSkill = 8;
// A key map's pairs {key code, game command}, which the client applies over its defaults.
using KeyPairs = std::vector<std::pair<uint16_t, uint16_t>>;
// The keys of --play explorable: key codes 49-56 bound to game commands 164-171 and key code
// 72 (H) to command 228 (the help guide).
KeyPairs ExplorableKeys();
// The townsperson the game server shows beside the player, of NPC record 1 (a placeholder
// model of the composite content).
inline constexpr uint32_t kTownspersonAgent = 2000;
inline constexpr uint32_t kTownspersonNpc = 1;
inline constexpr uint32_t kTownspersonModel = 13292;
// The player's status in game (ServiceStatus.cpp): its maximum health and energy and its
// energy's rate (a share of the maximum a second), health and energy full, and its level; the
// character's statistics, its experience within that level (the first, up to 2000) and the
// level, come with the map load, before the world shows (a family may send them again with
// more, as the guild's does, with the same experience and level).
inline constexpr uint32_t kPlayerHealth = 480, kPlayerEnergy = 30, kPlayerExperience = 1400, kPlayerLevel = 1;
inline constexpr float kPlayerEnergyRate = 0.011f;
void SendPlayerStatus(gctest::Peer& p, uint32_t agent);
void SendPlayerStatistics(gctest::Peer& p);
// With --townsperson attacks: the share of the player's health each hit takes, and what the
// townsperson says with every hit (once a second).
inline constexpr float kHitShare = -0.1f;
inline constexpr char16_t kTownspersonWords[] = u"Well met";
inline constexpr char16_t kTownspersonName[] = u"Tom";  // the record holds 8 characters, coding too
// Chat lines come back as the player's own, whatever the switches. With --townsperson talks:
// the townsperson (named) says its words once a second, a talk request to it opens a dialogue
// with an option of this value and the farewell (an edge button), the announcement greets the
// player in game, and the account's key map binds Y (talk to the target).
inline constexpr uint32_t kDialogueValue = 7;
inline constexpr char16_t kAnnouncement[] = u"Welcome to the town";
std::string OnChatLine(gctest::Peer& p, const gctest::Message& m);
// With `looks`, the dialogue also offers the stylist (kLooksDialogueValue); with `unknownLink`, an
// option of the web-link kind (28) of value kDialogueLinkValue whose link id, kUnknownLinkId,
// names no web link.
inline constexpr uint32_t kDialogueLinkValue = 11, kUnknownLinkId = 99;
inline constexpr char16_t kDialogueLinkLabel[] = u"Read the notice board";
void SendTownDialogue(gctest::Peer& p, bool looks, bool unknownLink = false);
void SendAnnouncement(gctest::Peer& p);
KeyPairs TalkKeys();
// The glyph textures of the floating numbers' five colours (the digits are drawn in one
// plain colour here, magenta, so that a picture shows where they stand).
inline constexpr uint32_t kDigitFileIds[] = {265565, 265566, 265567, 265568, 265569};
inline constexpr uint32_t kDigitColour = 0xFFFF00FF;
// The impact a hit leaves on its victim (a model), which the town's manifest brings with an
// attacking townsperson.
inline constexpr uint32_t kImpactFileId = 9172;
// The cloth and border pictures of cape shape 4, which the characters' composites ask for in
// the town: the town's manifest brings them.
inline constexpr uint32_t kTownCapeFileIds[2] = {13305, 13306};

// The skill icons' frame atlas, the picture of an icon without a picture of its own, and the
// colours they are drawn in (ARGB).
inline constexpr uint32_t kSkillAtlasFileId = 265556, kSkillDefaultIconFileId = 265559;
inline constexpr uint32_t kSkillFrameColour = 0xFFC8A064u, kSkillDefaultIconColour = 0xFF2E7D8Cu;
// The skill bar's backdrops and their fill.
inline constexpr uint32_t kSkillBarBackdropFileIds[] = {143021, 143022, 143023, 143024};
inline constexpr uint32_t kSkillBarBackdropColour = 0xFF30243Cu;
// The icons' ready and hover glows and the activation's glow frames (256 x 256), and the
// number keys' labels.
inline constexpr uint32_t kSkillGlowFileIds[] = {143776, 144753, 143774};
inline constexpr uint32_t kSkillKeyLabelsFileId = 143032;

struct Character {
    std::u16string name;
    uint8_t id[16];
    std::string summary;  // the character's summary blob as the select screen reads it
    uint32_t agentId;     // the player's agent in the world
    uint32_t appearance = 0;  // the packed appearance word (the summary's and the world's)
};

struct Account {
    std::u16string name;  // the e-mail address (compared without regard to case)
    std::u16string password;
    uint8_t id[16];
    std::vector<Character> characters;
    uint64_t mask1 = 0, mask2 = 0;
    // A matrix card as the second step of the login: the values of its 81 cells, row by row
    // (none: no card), and the three cells each login asks for. The answer is their values
    // one after another.
    std::vector<std::string> card;
    uint32_t cardCells[3] = {};
};

// The answer to the account's matrix-card challenge: the values of the cells it asks for.
std::string CardAnswer(const Account& account);
// The login screen's news panel: its place as the form file gives it ({x, y, width, height}
// from the top left at 1024 x 768, below the login dialog: wide enough for an item's 310
// units and its 20 in, beside the list's bar), its frame picture and the picture's fill.
inline constexpr int kNewsPanel[4] = {16, 592, 400, 128};
inline constexpr uint32_t kNewsPanelFileId = 164437, kNewsPanelColour = 0x8030283Cu;  // half translucent
// The scroll bars' pictures (each pair vertical, then horizontal): the arrows (four cells of 16
// in a row: light wedges of kScrollArrowColour), the track and the thumb, whose fill is
// kScrollThumbColour.
inline constexpr uint32_t kScrollArrowFileIds[2] = {134723, 134724}, kScrollTrackFileIds[2] = {134725, 134726},
                          kScrollThumbFileIds[2] = {134727, 134728};
inline constexpr uint32_t kScrollTrackColour = 0xFF141826u, kScrollThumbColour = 0xFF6C7C9Cu,
                          kScrollArrowColour = 0xFFC8D0E0u;
// The tabbed pages' pictures: the page's panel, the current tab's face and the other tabs' face,
// each framed in kPageRimColour around a fill of kPageColours; and the open drop list's box. The
// panel's top rows, which lie under the bottom of the tabs, are clear: its rim runs along the
// tabs' lower edge, below their labels.
inline constexpr uint32_t kPageFileIds[3] = {134720, 134721, 134722};
inline constexpr uint32_t kPageColours[3] = {0xFF262E40u, 0xFF4A5878u, 0xFF343C50u}, kPageRimColour = 0xFF8C96B4u;
inline constexpr uint32_t kDropListOpenFileId = 134714;
// The plus on the character selection's plain card, which a free slot shows.
inline constexpr uint32_t kFreeSlotMarkColour = 0xFFF0D890u;
// The drop lists' boxes (closed, open, disabled): a frame of kDropListColours[1] around a fill
// of kDropListColours[0].
inline constexpr uint32_t kDropListColours[2] = {0xFF10141Cu, 0xFFA0AAC0u};
// The update of archive file 10 (the message of the day's chat filter: a profile whose
// [ChatFilter] section censors kMotdCensoredWord as a whole word) that the authentication
// server sends after the client's data-file check: {u32 size, u32 CRC-32, the bytes stored}.
inline constexpr char16_t kMotdCensoredWord[] = u"gloomrot";
std::string DataFileUpdate();

// The accounts the service starts with: one account with two characters, and one with a
// character and a matrix card (card@duskmere.test, password duskmere).
std::vector<Account> DefaultAccounts();

// One file of the content the service serves.
struct ContentFile {
    uint32_t fileId;
    uint32_t baseId;
    std::string bytes;
    std::vector<uint32_t> needs;  // the bases that come with it (a model's pictures)
};

// The string files of the first language: their count and the archive file id of each.
constexpr uint32_t kStringFiles = 99;
uint32_t StringFileId(uint32_t file);
// The words of the strings by id (ServiceTexts.cpp); every other string reads "#" and its id.
const std::map<uint32_t, std::u16string>& StringTexts();
// The texts with the words of the key-name strings added (ServiceKeys.cpp).
std::map<uint32_t, std::u16string> WithKeyNames(std::map<uint32_t, std::u16string> texts);

// The content the service writes at start: the string files of the first language, the
// town's map, the screens' form file, and the portal login library (the bytes of the file at
// portalLibrary, when given). The dependency table lists them all.
std::vector<ContentFile> MakeContent(const std::string& portalLibrary);
// The town's quest, with a target.
inline constexpr uint32_t kTownQuestId = 1;
// Sends the town's quest (its target at x, y) and its texts on a game connection in game; not
// `active`, the quest comes without a target and the active quest stays none.
void SendTownQuest(gctest::Peer& p, float x, float y, bool active = true);
// The place the town's quest names (in the town, the map kTownMapId): the words of text
// kTownQuestPlaceTextId, which the quest's record names (its texts are a few words long).
inline constexpr uint32_t kTownQuestPlaceTextId = 31990;
inline constexpr char16_t kTownQuestPlace[] = u"The town gate";
// The form of a quest's entry in the quest log's list.
std::u16string QuestForms();
// The journal line of the client's stroke request (0x31): its stroke id and points in map
// units.
std::string StrokeJournalLine(const gctest::Message& m);
// With --map-faults sent, the data of the maps and the quest log that is not what the client
// expects: marker kFaultMarker, whose icon id is 0; quest kFaultQuestId, whose name is plain
// text and no coded string (its second text "Odd"); and marker kObservedMarker, which the view
// is made to follow (0xAE) and which is then removed (0x8F). SendMapFaults sends them on a game
// connection in game, the markers beside the point (x, y); the player's own agent is to be
// observed again (0xAD) a little later.
inline constexpr uint32_t kFaultMarker = 5, kObservedMarker = 6, kFaultQuestId = 2;
void SendMapFaults(gctest::Peer& p, float x, float y);
// The compass's pictures: the ground pattern the disc shows where the map has no picture of
// its own (a checker of these two colours, 8 map units a square), the face's three layers (a
// rim ring in kCompassRimColour at the disc's edge, a north mark on the turning rose, and a
// neutral grey shading that leaves the picture under it as it is), the agents' dots (white,
// coloured by each agent) and the quest star (kCompassStarColour).
void AddCompassArt(std::vector<ContentFile>& out);
// Their archive ids (the town's manifest brings them): the ground, the agents' dots, the quest
// star, and the face's rose, rim and shading.
inline constexpr uint32_t kCompassGroundFileId = 9153, kCompassDotsFileId = 50465, kCompassStarFileId = 111829,
                          kCompassRoseFileId = 143015, kCompassRimFileId = 143016, kCompassShadingFileId = 143017;
constexpr uint32_t kCompassGroundColours[2] = {0xFF5E8C7Au, 0xFF48705Eu};
// With --inventory served the character carries an inventory (ServiceInventory.cpp): bags 0
// and 1 (20 and 10 positions, provided by two bag items), a weapon in equipment slot 0, a
// second weapon (position 0 of bag 0), a stack (position 1) and a plain item (position 2), and
// gold; the item requests are journalled, a move and a destruction answered.
inline constexpr uint32_t kInventoryEquipBag = 4000, kInventoryBags[2] = {4001, 4002};
inline constexpr uint32_t kInventoryBagItems[2] = {4100, 4101};
inline constexpr uint32_t kInventoryWeapon = 4102, kInventorySpareWeapon = 4103, kInventoryStack = 4104,
                          kInventoryPlain = 4105;
inline constexpr uint32_t kInventoryStackSize = 25, kInventoryGold = 1234;
// The pictures the inventory draws: the items' picture (their model, kInventoryItemFileId, is a
// packed item model of its own whose interface picture shows a sword on a field of
// kInventoryItemColour, not the composite content's default picture kInventoryIconFileId, plain
// kInventoryIconColour), the slots' backgrounds and the bags' panel.
inline constexpr uint32_t kInventoryIconFileId = 13294, kInventoryItemFileId = 13340;
inline constexpr uint32_t kInventoryItemColour = 0xFF7A5230u;
// An item's colour word (the 16 bits after its type and dye bytes) for an item that is not dyed:
// the packed colour that leaves its pictures and models as drawn. A word of 0 is a colour of its
// own, which greys and darkens them.
inline constexpr uint32_t kItemPlainColour = 57400;
// An item's flag: its colour word is a set of dyes, 0 none.
inline constexpr uint32_t kItemDyed = 0x20000000u;
inline constexpr uint32_t kInventorySlotFileIds[2] = {157726, 157728}, kInventoryPanelFileId = 134698;
inline constexpr uint32_t kInventoryIconColour = 0xFF808080u, kInventorySlotColour = 0xFF283848u;
inline constexpr uint32_t kInventoryPanelColour = 0xFF20242Cu;  // the bags' panel, plain
inline constexpr uint32_t kInventoryTrashFileId = 122676, kInventoryTrashColour = 0xFF6A2C58u;  // the trash
// The slots' cells and the trash are pictures, not blocks: each slot cell a rim of
// kInventorySlotRimColour round kInventorySlotColour with a shape (a bag's for the bag cells,
// a plate for the rest) of kInventorySlotShapeColour; the trash a bin of kInventoryTrashColour
// with a lid and ribs of kInventoryTrashRimColour. Every item picture stands on a frame of
// kItemFrameColour (the item pictures' own sheet, kItemFrameFileId), clear inside; a bag item
// shows a bag (its model kInventoryBagItemFileId). The gold's coins (kGoldCoinsFileId, platinum
// then gold): a disc of kGoldCoinColours[cell] in a lighter ring.
inline constexpr uint32_t kInventorySlotRimColour = 0xFF607080u, kInventorySlotShapeColour = 0xFF3C5468u;
inline constexpr uint32_t kInventoryTrashRimColour = 0xFFB08CA0u;
inline constexpr uint32_t kItemFrameFileId = 108152, kItemFrameColour = 0xFF8C7A58u;
inline constexpr uint32_t kInventoryBagItemFileId = 13341, kInventoryBagItemColour = 0xFF6E5A3Cu;
inline constexpr uint32_t kGoldCoinsFileId = 122674, kGoldCoinColours[2] = {0xFFB8C4D0u, 0xFFD8B040u};
// The item pictures' digits and marks (cells of 20 in a 128 x 64 sheet, six to a row): the
// digits 0-9 in kItemDigitColour with a dark outline, cell 11 a diamond.
inline constexpr uint32_t kItemDigitsFileId = 107278, kItemDigitColour = 0xFFF4F0DCu;
// The platform the roster's portraits stand on: its two layers' pictures; and the borders
// around a character's doll: the chosen one's (a ring of kDollChosenColour) and the hovered one's.
inline constexpr uint32_t kPlatformFileIds[2] = {122669, 122670};
inline constexpr uint32_t kDollChosenFileId = 257163, kDollHoverFileId = 265544, kDollChosenColour = 0xFF50D0F0u;
// The templates menu's icons: the save and load icons (the cells of one sheet), the code icon
// (every cell of its sheet) and the manage icon, each a square of its colour on nothing; and the
// template browser's folder, up and template icons.
inline constexpr uint32_t kTemplateIconFileIds[3] = {265577, 265579, 152636}, kTemplateBrowserIconsFileId = 283991;
inline constexpr uint32_t kTemplateSaveColour = 0xFF3C78DCu, kTemplateLoadColour = 0xFFDC8C3Cu,
                          kTemplateCodeColour = 0xFFA050D0u, kTemplateManageColour = 0xFF3CB4A0u;
// A salvage kit (usable, kit kind 2) at position kInventorySalvageKitPosition of bag 0 and an
// item any kit salvages (data flag 0x10000, with an item kind) at kInventorySalvageTargetPosition;
// a salvage request (0x7D) of the target is answered with the offer of kInventorySalvageOffered
// (an item record of its own, not placed, with a line of description), and the salvage answers (0x7E cancel, 0x80
// materials, 0x81 a choice) are journalled.
inline constexpr uint32_t kInventorySalvageKit = 4106, kInventorySalvageTarget = 4107, kInventorySalvageOffered = 4108;
inline constexpr uint32_t kInventorySalvageKitPosition = 11, kInventorySalvageTargetPosition = 12;
// The offered item's description: one line of the number (modifier 0x22B, text 2466).
inline constexpr uint32_t kInventorySalvageOfferedEdge = 7;
// The salvage dialog's pictures: the dialog's (its first cell, the materials' beside the result,
// each a badge of kSalvageDialogColour with that colour in its middle; the message boxes' icons
// too), and the choices' (their fourth cell, the materials entry's, drawn in its left half, its
// right half clear so that the selected entry's mark shows there).
inline constexpr uint32_t kSalvageDialogFileId = 144535, kSalvageChoicesFileId = 175137;
inline constexpr uint32_t kSalvageDialogColour = 0xFFD08C28u, kSalvageMaterialsColour = 0xFF38B060u;
void SendInventory(gctest::Peer& p, uint32_t agent);
void AddInventoryArt(std::vector<ContentFile>& out);
// The interface's own pictures that no family's content brings: the windows' frames, title
// bands and close boxes, the chat's tabs, the progress bars, the weapon sets' slots and character
// creation's cards and panels (ServiceArt.cpp).
void AddInterfaceArt(std::vector<ContentFile>& out);
// The loading screen's pictures among them: the art of each region kind (by kind, 0-26), the
// header picture and the lower band. The first kind's art (that of every map of the service)
// is a sky of kLoadingArtColour over darker ground, the sky the upper two thirds of the screen.
inline constexpr uint32_t kLoadingArtFileIds[27] = {
    134761, 134767, 134771, 134773, 134769, 134763, 134775, 134765, 164522, 164516, 164520, 164518, 205497, 205495,
    205491, 205493, 205499, 283969, 283975, 283971, 283973, 293929, 337363, 337357, 337361, 337359, 369352};
inline constexpr uint32_t kLoadingHeaderFileId = 205453, kLoadingBandFileId = 205455;
inline constexpr uint32_t kLoadingArtColour = 0xFF3A6E8Cu;
// The small controls' pictures (ServiceArtHud.cpp): the windows' close box (its cross of
// kCloseCrossColour), the drop lists' boxes (kDropListFileIds: closed, open, disabled; their
// button a face of kDropListButtonColour with an arrow of kDropListArrowColour), the start
// menu's panel and its entries' icons (each a badge in a rim of kStartMenuIconRim), and the
// attribute rows' lower and raise buttons (a wedge of kAttribButtonMarkColour on each face).
void AddHudArt(std::vector<ContentFile>& out);
inline constexpr uint32_t kCloseBoxFileId = 134733, kCloseCrossColour = 0xFFF0DCC8u;
inline constexpr uint32_t kDropListFileIds[3] = {134713, 134715, 300838};
inline constexpr uint32_t kDropListButtonColour = 0xFF4A5878u, kDropListArrowColour = 0xFFF0E0B0u;
inline constexpr uint32_t kStartMenuIconsFileId = 143781, kStartMenuIconRim = 0xFFD8C078u;
inline constexpr uint32_t kAttribButtonsFileId = 109042, kAttribButtonMarkColour = 0xFFF8E8A0u;
// Their colours that a test finds on the screen: the fills of the player's energy (art 3),
// experience (4) and health (5) bars, and the fill of a window's frame inside its rim.
inline constexpr uint32_t kEnergyFillColour = 0xFF3060D0u, kExperienceFillColour = 0xFFD0A030u,
                          kHealthFillColour = 0xFFC83030u, kWindowFillColour = 0xFF1C2234u;
// The check boxes' marks: a sheet of six 21-texel cells along its top (enabled: clear, held,
// checked, checked and held; disabled: checked, clear), each a box whose inside is
// kCheckMarkColours[cell], or, for the checked ones, a tick of that colour on the inside of the
// same box unchecked; the separators' line (the first texel row of its picture,
// kSeparatorColour, drawn stretched; the rows under it another colour).
inline constexpr uint32_t kCheckMarksFileId = 134699, kSeparatorFileId = 143760;
inline constexpr uint32_t kCheckMarkColours[6] = {0xFF182028u, 0xFF283440u, 0xFF38C050u,
                                                  0xFF30A048u, 0xFF607060u, 0xFF404448u};
inline constexpr uint32_t kSeparatorColour = 0xFFB49A64u;
// The start menu's panel (a nine-slice of thirds, 128 x 128): a fill of kStartMenuPanelColour
// inside a rim of kPageRimColour, under kStartMenuPanelClear clear rows along its top
// (ServiceArtHud.cpp).
inline constexpr uint32_t kStartMenuPanelFileId = 143778, kStartMenuPanelColour = 0xFF202838u;
inline constexpr uint32_t kStartMenuPanelClear = 15;
// The sliders' track (a nine-slice of thirds, 32 x 16) and thumb (32 x 32), each a framed fill
// of kSliderColours (track, thumb); the disabled slider's track and thumb darker.
inline constexpr uint32_t kSliderFileIds[2] = {134729, 134730}, kSliderDisabledFileIds[2] = {205451, 205452};
inline constexpr uint32_t kSliderColours[2] = {0xFF24506Cu, 0xFFD0C8A0u};
// With --looks served (ServiceLooks.cpp): the inventory of --inventory served with a blue dye
// (usable, colour code kLooksDyeColour) and undyed leggings in bag 0; account unlock 101 spent
// and 102 with one use left; the game server asks for the stylist (character event 0x83 of
// kind 3): on arrival, or, where the townsperson talks, when the player chooses its dialogue's
// option of kLooksDialogueValue, as a stylist's customer asks for it (opened unasked on arrival it
// would stand over the windows that open with it). The appearance change (0x5B) and dye (0x70)
// requests are journalled.
inline constexpr uint32_t kLooksDye = 4110, kLooksArmour = 4111, kLooksDyeColour = 5, kLooksDialogueValue = 9;
inline constexpr uint32_t kLooksDyePosition = 3, kLooksArmourPosition = 4;
// Each family that adds items to bag 0 has positions of its own there (the inventory's items
// take 0-2; 5 stays free for the inventory's move), so that the families combine.
// The characters' appearance word with --looks served: profession 1, sex 0, face 2, hair colour
// 3, hair style 4, skin colour 1, the middle height.
inline constexpr uint32_t kLooksAppearance = 1u << 20 | 2u << 15 | 3u << 10 | 4u << 24 | 1u << 5;
// With --dye-colours unknown as well, the dye carries codes 14 and 15 beside its colour, codes
// the colour tables do not hold (kLooksDyeUnknownColours).
inline constexpr uint32_t kLooksDyeUnknownColours = 0xF << 8 | kLooksDyeColour << 4 | 0xE;
// The looks; the stylist asked for with them when `stylist` is set, the dye's colour word
// kLooksDyeUnknownColours when `unknownColours` is.
void SendLooks(gctest::Peer& p, uint32_t agent, bool stylist, bool unknownColours = false);
void SendStylist(gctest::Peer& p, uint32_t agent);
// The journal line of an appearance change or dye request; empty for any other message.
std::string AnswerLooksRequest(const gctest::Message& m);
// The journal line of an item request (the empty text for another message); a move and a
// destruction are answered on the connection.
std::string AnswerItemRequest(gctest::Peer& p, uint32_t agent, const gctest::Message& m);
// With --books served (ServiceBooks.cpp, with the inventory of --inventory served): a turning
// book (table row kBooksRow, three pages, page 1 bound) at position kBooksBookPosition of bag 0
// and the page item of page 2 after it; the player's use of the book opens it, the bind of
// page 2 sets its bit, then the townsperson offers feats board kBooksBoard, whose first
// category holds kBooksFeatEntries entries. BookTables gives the row as the client's test
// tables read it.
inline constexpr uint32_t kBooksBook = 4200, kBooksPage = 4201, kBooksRow = 1, kBooksBookPosition = 6;
inline constexpr uint32_t kBooksPageKinds[3] = {5001, 5002, 5003};
inline constexpr uint32_t kBooksBoard = 1, kBooksFeatEntries = 4;
// A cipher book (table row kBooksCipherRow, three pages, none bound) at position
// kBooksCipherPosition of bag 0, opened when the player uses it.
inline constexpr uint32_t kBooksCipher = 4202, kBooksCipherRow = 2, kBooksCipherPosition = 9;
// The books' art, each picture one plain colour: the turning book's left and right page
// backgrounds, the picture of its row (on the empty contents page) and of page 1, the cipher
// book's page background, and the picture of the cipher book's model (file 329762, a flat box
// in front of the model view's camera).
inline constexpr uint32_t kBooksLeftPageColour = 0xFFE0C890u, kBooksRightPageColour = 0xFFB8D8A0u,
                          kBooksPictureColour = 0xFF3050C0u, kBooksCipherPageColour = 0xFFD0A0D0u,
                          kBooksModelColour = 0xFF20D040u;
void AddBookArt(std::vector<ContentFile>& out);
// The files of AddBookArt, which the town's manifest brings with --books served.
std::vector<uint32_t> BookFileIds();
std::string BookTables();
void SendBooks(gctest::Peer& p, uint32_t agent);
// The journal line of a book or feats request (empty for another message), answered.
// With --book-bind removes as well, the bind of page 2 is answered by the removal of the
// player's inventory (0x145) and then the destruction of the turning book (0x161), which then
// lies in no bag.
std::string AnswerBookRequest(gctest::Peer& p, uint32_t agent, const gctest::Message& m, bool bindRemoves = false);
constexpr uint32_t kCompassRimColour = 0xFFC8A064u, kCompassStarColour = 0xFFFFC828u;
// With --vendor served (ServiceVendor.cpp) the character carries a stack worth selling
// (kVendorSellable) at position kVendorSellablePosition of bag 0 (first with an inventory of
// its own, bag 0 and gold, when no other family serves the inventory); the townsperson is one
// the player talks to, and the player's interaction with it (0x3F) opens its merchant's buy page
// (stock: kVendorWare, a stackable item of base value kVendorWareValue, priced at twice that)
// and its sell page (SendVendorOffer); the client's merchant requests (0x50, 0x53) are
// journalled and answered: done, and the gold carried less the price paid or plus the value
// sold; items sold whole (0x50) are taken out of the bags. Its keys: T targets the nearest one
// to talk to, Y interacts with the target. A townsperson that also talks (--townsperson talks)
// answers the interaction with its dialogue first, whose option of kDialogueValue opens the
// pages.
inline constexpr uint32_t kVendorWare = 4300, kVendorWareValue = 12;
inline constexpr uint32_t kVendorSellable = 4301, kVendorSellableValue = 7, kVendorSellableCount = 3,
                          kVendorSellablePosition = 8;
// The vendor's bag selector draws pictures of AddInventoryArt: its icon sheet (32-unit cells
// eight to a row, four states to a group: bags 0 and 4, 1, 2, 3, the equipped items), whose
// cell c is VendorBagIconColour(c), and the overlay under the pointer.
inline constexpr uint32_t kVendorBagIconsFileId = 134700, kVendorBagHoverFileId = 116978;
uint32_t VendorBagIconColour(uint32_t cell);
void SendVendor(gctest::Peer& p, uint32_t agent, bool withInventory);
// With everyPage (--merchant every-page) the townsperson's collector, crafter and trader sell
// pages follow in the same window.
void SendVendorOffer(gctest::Peer& p, bool everyPage);
KeyPairs VendorKeys();
// The merchant's buy and sell pages' forms, their rows', the player's items' and the quantity
// field's (part of the content's form file).
std::u16string VendorForms();
// A merchant is interacted with, not talked to, by Y (its record's dialogue flag turns the
// command's talk into an interaction): when another family talks to the townsperson as well
// (--townsperson talks, --unlocks served), kVendorTalkKey talks to the target whatever it offers.
inline constexpr uint32_t kVendorTalkKey = 'V';
KeyPairs VendorTalkKeys();
// How the merchant answers a request: done (the gold changes), refused with
// kVendorRefusalCode, or not at all (the --merchant faults).
enum class MerchantAnswer { Done, Refused, Unanswered };
inline constexpr uint32_t kVendorRefusalCode = 2;
std::string AnswerVendorRequest(gctest::Peer& p, uint32_t agent, const gctest::Message& m,
                                MerchantAnswer answer = MerchantAnswer::Done);
// With --unlocks served (ServiceUnlocks.cpp) the account has kUnlocksRewardPoints reward points,
// and the townsperson, talked to (Y talks to the target), offers its skill unlock page (kind 16)
// and its guild registration page (kind 8, at kUnlocksGuildPrice gold) in one window. A
// profession's list asked for (0x41) holds kUnlocksKnownSkill unlocked and kUnlocksSkills to
// unlock; an unlock (0x41) is done and the skill becomes the account's; a founding request
// (0x3C) founds guild kUnlocksGuildId with the name and tag typed, the player its leader. The
// character carries the inventory of --inventory served.
inline constexpr uint32_t kUnlocksRewardPoints = 1000, kUnlocksGuildPrice = 100, kUnlocksGuildId = 4;
inline constexpr uint32_t kUnlocksKnownSkill = 4, kUnlocksSkills[2] = {5, 6};
void SendUnlocks(gctest::Peer& p);
void OpenUnlocks(gctest::Peer& p);
// The journal line of an unlock request (empty for another message or value), answered.
std::string AnswerUnlockRequest(gctest::Peer& p, const gctest::Message& m);
// The journal line of a founding request (empty for another message), answered.
std::string AnswerGuildRegistration(gctest::Peer& p, uint32_t agent, const gctest::Message& m);
// With --matches served: the tournament (kind 1, two rounds; round 1 holds two parties that
// oppose each other) with the player registered in it, which the townsperson offers (the
// client opens its tournament window), the two teams' score samples (teams 1 and 2, 40
// samples each) and one observable game.
inline constexpr uint32_t kMatchTournamentId = 1;
// The strip a pair of opponents' first row carries at its left on the tournament's party view,
// plain in this colour (ARGB); the program fetches it at its start.
void AddMatchArt(std::vector<ContentFile>& out);
inline constexpr uint32_t kMatchPairStripFileId = 294240, kMatchPairStripColour = 0xFF9C4E22u;
inline constexpr uint32_t kMatchGameId = 77;
inline constexpr uint32_t kMatchSamples = 40;
// Sends the tournament table with the player's registration and the score samples on a game
// connection in game, and has the townsperson offer the tournaments when `offer` is set.
void SendMatches(gctest::Peer& p, bool offer);
// With --matches served the town is a map of type 4 in the table rows (ServiceTables), where
// the mission status shows the registered tournament's line with its tournament button.
inline constexpr uint32_t kMatchTownMapType = 4;
// With --items served: the player's inventory, gold, weapon sets and skill bar, and a second
// player proposing a trade that offers a stack (kItemsStackQuantity of kItemsStack); the
// client's trade and weapon-set requests answered and noted (the journal line, empty for any
// other message); the preferences binding J to the second weapon set (command 130) and K to
// the skill template save window (command 213). With another family's inventory served
// (withInventory) the player keeps that one: no bags or gold of its own.
inline constexpr uint32_t kItemsEquipBag = 4013, kItemsCarriedBag = 4014, kItemsGold = 1000;
inline constexpr uint32_t kItemsSword = 4010, kItemsAxe = 4011, kItemsStack = 4012, kItemsStackQuantity = 25;
inline constexpr uint32_t kItemsPartnerPlayer = 2, kItemsPartnerAgent = 1500;
inline constexpr char16_t kItemsPartnerName[] = u"Wren";
void SendItems(gctest::Peer& p, uint32_t agent, bool withInventory);
// The trading partner's faults (--trade-partner, each off by default): it leaves the trade as
// soon as the player's offer is submitted (the submission is done, then the session is closed);
// it refuses every item the player adds, after the item has moved to position
// kItemsRefusedPosition of the first bag of --inventory served, as when the player moves it
// while the addition waits (the move only with the player's agent given); it changes its offer
// while the player's first acceptance of a connection waits (the change comes before the
// acceptance is done) and then offers its stack again.
struct TradePartnerFaults {
    bool leaves = false, refuses = false, changes = false;
};
inline constexpr uint32_t kItemsRefusedPosition = 19;
std::string AnswerItemRequest(gctest::Peer& p, const gctest::Message& m, const TradePartnerFaults& partner = {},
                              uint32_t agent = 0);
KeyPairs ItemsKeys();
// Answers the client's round (0x9D) and observable-games (0x96) requests and notes those and
// its observe requests (0x94); the journal line, empty for any other message.
std::string AnswerMatchRequest(gctest::Peer& p, const gctest::Message& m);
// The keys of --matches served: C bound to the score chart (command 189) and O to the observer's game selection (194).
inline constexpr uint32_t kMatchChartKey = 'C', kMatchObserveKey = 'O';
KeyPairs MatchKeys();
// With --party served (ServiceParty.cpp): the player (number 1, the leader) and a second
// player form party kPartyId in the town, and the party search lists one entry of another
// party (kPartySearchEntry) and the own party's entry (kPartyOwnEntry); the client's party
// kick, invitations and search requests are journalled. The second player's agent is none of
// the characters' agents (1001 on); its level is kPartyMateLevel.
inline constexpr uint32_t kPartyId = 5, kPartyMatePlayer = 2, kPartyMateAgent = 1600, kPartySearchEntry = 3,
                          kPartyOwnEntry = 2, kPartyMateLevel = 3;
inline constexpr char16_t kPartyMateName[] = u"Mira Vale";
inline constexpr char16_t kPartySearchLeader[] = u"Odo Finch";
void SendParty(gctest::Peer& p, const std::u16string& ownName);
// With --heroes stray as well (ServiceParty.cpp): the character's heroes are hero
// kPartyHero (named kPartyHeroName, primary profession 1, not in the party) and a record of
// hero id kPartyStrayHero, which no request takes; the own party lists a hero of the player's
// (agent kPartyStrayAgent) that the character client never holds. Taking a hero along (0x23)
// and sending one away (0x24) are journalled.
inline constexpr uint32_t kPartyHero = 2, kPartyStrayHero = 40, kPartyStrayAgent = 1601;
// The henchmen of the town with --party served (ServiceHenchmen.cpp): agents kHenchmanAgent and
// the next, of records kHenchmanNpc and the next, with these names and primary professions.
inline constexpr uint32_t kHenchmanAgent = 1650, kHenchmanNpc = 6;
// Their records hold 8 characters, coding and the end too.
inline constexpr const char16_t* kHenchmanNames[2] = {u"Bran", u"Ilsa"};
inline constexpr uint32_t kHenchmanProfessions[2] = {1, 3};
void SendHenchmen(gctest::Peer& p, float x, float y);
inline constexpr char16_t kPartyHeroName[] = u"Ash Kell";
inline constexpr char16_t kPartyStrayHeroName[] = u"Stray";
void SendStrayHeroes(gctest::Peer& p);
// The keys of --party served: key code 80 (P) bound to game command 191 (the party window, in
// a town the party search).
KeyPairs PartyKeys();
// With --party-heroes unowned as well (ServiceParty.cpp): heroes of the own party whose owner
// is not one of its players, in the orders of messages a server may send, one order for each
// of the player's target requests (0x4A). Step 0, with the party: the second player's hero
// (agent kPartyMateHeroAgent) joins, and the second player leaves before the hero's removal.
// Step 1, at the first target request: the removal comes, then a hero (agent
// kPartyLateHeroAgent) of player kPartyLatePlayer before that player's join. Step 2, at the
// second: the player joins. Each step returns its journal line. The account's keys bind
// kPartyNextKey to the next party member (command 202) and kPartyPreviousKey to the previous
// one (203); the target requests are journalled.
inline constexpr uint32_t kPartyMateHeroAgent = 1610, kPartyLatePlayer = 3, kPartyLateHeroAgent = 1611;
inline constexpr uint32_t kPartyNextKey = 'B', kPartyPreviousKey = 'Z';
inline constexpr uint32_t kPartyUnownedSteps = 3;
std::string SendUnownedHeroes(gctest::Peer& p, uint32_t step);
KeyPairs PartyCycleKeys();
// The journal line of a party request, empty for any other message.
std::string AnswerPartyRequest(const gctest::Message& m);
// The game view's place for the party window ("GmView-Party"): at the top left, clear of the
// chat, the skill bar and the start menu's button (and its list) along the bottom.
std::u16string PartyForms();
// The party window's pictures: the icon buttons' faces (the
// invitation's plus, the ready state's tick), the ready menu's entries, the difficulty
// buttons, the commander and assist buttons, the mark of a member who is ready and the glow
// under the pointer (the commander button's glow is the vendor's bag icons' file). A ready tick
// is drawn in kPartyReadyColour, the invitation's plus in kPartyPlusColour. The town's manifest
// brings them when the player has a party (PartyArtFileIds).
inline constexpr uint32_t kPartyIconFaces = 301079, kPartyReadyFaces = 293022, kPartyModeFaces = 293027;
inline constexpr uint32_t kPartyCommanderFaces = 229442, kPartyAssistFaces = 93156, kPartyMarks = 301080;
inline constexpr uint32_t kPartyIconGlow = 152636;
inline constexpr uint32_t kPartyReadyColour = 0xFF48D048u, kPartyPlusColour = 0xFFE8C060u;
void AddPartyArt(std::vector<ContentFile>& out);
std::vector<uint32_t> PartyArtFileIds();
std::string MakeTable(const std::vector<ContentFile>& content);
// With --hud served (ServiceHud.cpp): hero kHudHero (agent kHudHeroAgent, NPC record
// kHudHeroNpc of its own, never one to talk to) of the player in the player's party kHudPartyId
// (with --party served, the hero joins party kPartyId instead), H bound to its commander
// (command 220); then the townsperson says kHudSpeech (route 1), a hint kHudHint of 3 s
// follows and a line kHudBlurb for the blurb box. The hero's behaviour orders (0x17) are
// journalled. Its activation names inventory kHudHeroInventory, another number than its
// agent's, which comes with it: an equipment bag with weapon kHudHeroWeapon in slot 0.
inline constexpr uint32_t kHudHero = 1, kHudHeroAgent = 1700, kHudHeroNpc = 2, kHudPartyId = 6, kHudHintFlags = 0x40;
inline constexpr uint32_t kHudHeroInventory = 1750, kHudHeroEquipBag = 4400, kHudHeroWeapon = 4401;
inline constexpr uint32_t kHudCommanderKey = 'H';
inline constexpr char16_t kHudHeroName[] = u"Tam Reed";
inline constexpr char16_t kHudSpeech[] = u"Fair winds";
inline constexpr char16_t kHudHint[] = u"Look";
inline constexpr char16_t kHudBlurb[] = u"Gate open";
void SendHud(gctest::Peer& p, bool inParty);
KeyPairs HudKeys();
std::string AnswerHudRequest(const gctest::Message& m);
// With --pvp served as well: the player is a PvP character (flag 0x800 of its record), and a
// second hero kLateHero (agent kLateHeroAgent of NPC record kLateHeroNpc, both named
// kLateHeroName) joins the party; its
// activation names inventory kLateHeroInventory, which comes late: only after the client has
// first asked to equip an item on the first hero (0x37) (an equipment bag with weapon
// kLateHeroWeapon in slot 0). The heroes' primary profession is kHeroProfession.
inline constexpr uint32_t kLateHero = 3, kLateHeroAgent = 1702, kLateHeroInventory = 1752, kLateHeroEquipBag = 4402,
                          kLateHeroWeapon = 4403, kLateHeroNpc = 3, kHeroProfession = 1;
inline constexpr char16_t kLateHeroName[] = u"Wren";  // its NPC record holds 8 characters, coding too
void SendLateHero(gctest::Peer& p, uint32_t party);
void SendLateHeroInventory(gctest::Peer& p);
// With --attributes late as well: the first hero's professions (kHeroProfession alone) come
// with it, its attribute record only later, as a server's message of its own: with the answer
// to the player's first pick of the hero's secondary profession (0x47), the professions again
// with that secondary, kHudHeroAttributePoints free points and attribute kSkillsAttribute at
// rank kHudHeroAttributeRank. The client's attribute sets (0x10) and whole bars (0x63), which
// a skill template loaded sends, are journalled (AnswerTemplateRequest).
inline constexpr uint32_t kHudHeroAttributePoints = 20, kHudHeroAttributeRank = 3;
void SendHeroProfessions(gctest::Peer& p);
void SendHeroAttributes(gctest::Peer& p, uint32_t secondary);
std::string AnswerTemplateRequest(const gctest::Message& m);
// A hero's inventory: its equipment bag with the weapon in slot 0.
void SendHeroInventory(gctest::Peer& p, uint32_t inventory, uint32_t bag, uint32_t weapon);
// The journal line of an equipment-template (0x8B), PvP item (0x8C) or hero equip (0x37)
// request, empty for any other message. A template request for an inventory in `held` is answered with its template:
// one entry, slot 0 without a PvP item.
std::string AnswerHeroItemRequest(gctest::Peer& p, const gctest::Message& m, const std::vector<uint32_t>& held);
// With --hud-faults sent (and --hud served): the first behaviour order (0x17) is answered by
// what a careless server may send the display while the hero's commander is open: the hero
// and the townsperson of professions the client does not know (12, 13), the player's energy
// cap 2^21 (0x9E), the hero listed twice in the party, the hero deactivated and activated
// again, the party described again without the hero, and then a new level of the hero.
inline constexpr uint32_t kHudFaultProfession = 12, kHudFaultHeroLevel = 21;
void SendHudFaults(gctest::Peer& p, uint32_t playerAgent, bool inParty);
// With --notices served (ServiceNotices.cpp): another player (kNoticesLeaderPlayer, agent
// kNoticesLeaderAgent, named kNoticesLeaderName, professions 1 and 2 at level 20, his health at
// the share kNoticesLeaderHealth of its maximum) who leads a group of his own stands in the town
// before the player, and the account has kNoticesFeatureCount of feature kNoticesFeature (a kind
// the chat names) left. The account's key map binds F to the next ally (command 149), which
// goes round the characters of the player's side, the other player among them.
inline constexpr uint32_t kNoticesLeaderPlayer = 3, kNoticesLeaderAgent = 1700;
inline constexpr char16_t kNoticesLeaderName[] = u"Sela Brook";
inline constexpr float kNoticesLeaderHealth = 0.6f;
inline constexpr uint32_t kNoticesFeature = 36, kNoticesFeatureCount = 2;
inline constexpr uint32_t kNoticesNextAllyKey = 'F';
void SendNotices(gctest::Peer& p, uint32_t appearance, float x, float y);
KeyPairs NoticesKeys();
// With --guild served (ServiceGuild.cpp): the player's 30 free attribute points (of the 45 it
// has earned: the 15 more are what a rank of 5 in one attribute costs) and standing,
// two titles and guild 3 ("Duskmere Wardens", the player its leader, an officer online and a
// member seen two days ago, a message of the day and two events); the account's key map binds
// N to the attributes window (command 138) and G to the guild window (186). U is left to the
// program's own binding, the local map.
inline constexpr uint32_t kGuildId = 3, kGuildAttributePoints = 30, kPlayerAttributePoints = 45, kGuildJoinDate = 45000;
// The guild's cape: colours as the cape designer makes them (palette hue << 4 | shade): a blue
// cloth (hue 8), a gold emblem (hue 14) and a green pattern (hue 3), then shape 4 (whose
// pictures the town's manifest brings), emblem 5, pattern 6 and border style 7.
inline constexpr uint32_t kGuildCape[7] = {0x88, 0xE8, 0x38, 4, 5, 6, 7};
// The guilds of the player's alliance: two allies (Silver Oaks with its cape, Ember Watch below
// the cape's level) and an invited guild (Grey Fens).
inline constexpr uint32_t kGuildAllyIds[3] = {5, 6, 7};
inline constexpr uint32_t kAttributesCommand = 138, kGuildCommand = 186, kAttributesKey = 'N';
inline constexpr char16_t kGuildName[] = u"Duskmere Wardens";
inline constexpr char16_t kGuildMessage[] = u"Gather at the gate";
// The words of the guild history's two events, the older first.
inline constexpr const char16_t* kGuildEvents[2] = {u"Officer joined the guild", u"Wanderer joined the guild"};
KeyPairs GuildKeys();
void SendGuild(gctest::Peer& p, uint32_t agent, const std::u16string& playerName);
// The note of the member seen two days ago (its own plain text, shown in its tip).
inline constexpr char16_t kGuildMemberNote[] = u"Back at dawn [late]";
// The titles' bar label (a text id the program's own texts leave free): the title's points
// towards its next rank, as the client words them, followed by a word.
inline constexpr uint32_t kTitleLabelTextId = 101220;
// With --titles malformed as well: three more title records whose texts are no coded strings
// (a rank name, a bar label and a next-rank text in plain words), which the client drops.
void SendMalformedTitles(gctest::Peer& p);
// The journal line of the client's attribute, title and message-of-the-day requests; empty
// for any other message.
std::string AnswerGuildRequest(gctest::Peer& p, const gctest::Message& m);
// With --skills served (ServiceSkills.cpp): professions kSkillsPrimary and kSkillsSecondary
// (kSkillsThird open as well), free attribute points and attribute kSkillsAttribute, a skill pool
// with kSkillsPoolSkill three times and kSkillsBarSkill once, that one in slot 0 of the bar; the
// account's skill unlocks kSkillsHeroSkills, which a hero's deck builder lists.
inline constexpr uint32_t kSkillsHeroSkills[2] = {5, 6};
inline constexpr uint32_t kSkillsPrimary = 1, kSkillsSecondary = 2, kSkillsThird = 5, kSkillsAttribute = 1,
                          kSkillsPoolSkill = 1, kSkillsBarSkill = 2;
// The attribute's name and description, and those of attribute 0, which the skills of this
// build's skill table name (their records carry no other): text ids the program's own texts
// leave free.
inline constexpr uint32_t kSkillsAttributeNameId = 101210, kSkillsAttributeDescId = 101211,
                          kSkillsOwnAttributeNameId = 101212, kSkillsOwnAttributeDescId = 101213;
// The skills of the pool and the bar as the service's table rows give them: skills of the
// primary profession under its attribute kSkillsAttribute, each with a name, a description and
// a picture of one colour (ARGB) of its own.
inline constexpr uint32_t kSkillsPoolSkillNameId = 101214, kSkillsPoolSkillDescId = 101215,
                          kSkillsBarSkillNameId = 101216, kSkillsBarSkillDescId = 101217;
inline constexpr uint32_t kSkillsPoolSkillIconFileId = 0x30200, kSkillsBarSkillIconFileId = 0x30201;
inline constexpr uint32_t kSkillsPoolSkillIconColour = 0xFFC04A30u, kSkillsBarSkillIconColour = 0xFFE0B838u;
void SendSkills(gctest::Peer& p, uint32_t agent);
// The journal line of the client's bar (0x62), profession (0x47) and skill place (0x42)
// requests; empty for any other message. A bar change is answered with an offer to place
// kSkillsPoolSkill (0x82), a slot chosen for it with a second offer. Its attribute requests
// (0x0F, 0x0E) are journalled by AnswerGuildRequest, with --guild or --skills served.
std::string AnswerSkillsRequest(gctest::Peer& p, const gctest::Message& m);
// The pre-game screen's stage models and their pictures: the floor with the stage spot, the
// columns around it, the pedestal and the sky, the floor and the sky in these colours (ARGB).
void AddPregameStage(std::vector<ContentFile>& out);
constexpr uint32_t kStageFloorColour = 0xFF4F9A5Au, kStageSkyColour = 0xFF3A2E6Eu;
// The in-game store's layout of its pages over the whole screen ("Store-Base").
std::u16string StoreForms();
// The in-game store's own pictures, each plain in its colour (ARGB): the top bar, the category
// headings' and the start page's text panel's cell, the product tiles' frame (and under the
// pointer), the panels' frame (and the cart's), the details' tiles, the logo and the promotion's
// decoration. The program fetches them at its start.
void AddStoreArt(std::vector<ContentFile>& out);
inline constexpr uint32_t kStoreTopBarFileId = 200563, kStoreTopBarColour = 0xFF3C6E8Cu;
inline constexpr uint32_t kStoreHeadingFileId = 296979, kStoreHeadingColour = 0xFF7A6A2Au;
inline constexpr uint32_t kStoreTileFrameFileIds[2] = {341298, 341296};
inline constexpr uint32_t kStoreTileFrameColours[2] = {0xFF4A8A5Au, 0xFF5A9A6Au};
inline constexpr uint32_t kStorePanelFileIds[2] = {200552, 200554};
inline constexpr uint32_t kStorePanelColours[2] = {0xFF2A3A6Au, 0xFF3A4A7Au};
inline constexpr uint32_t kStoreDetailTileFileId = 366331, kStoreDetailTileColour = 0xFF6A3A6Au;
inline constexpr uint32_t kStoreLogoFileId = 134737, kStoreLogoColour = 0xFF8A7A5Au;
inline constexpr uint32_t kStorePromoFileId = 200548, kStorePromoColour = 0xFF5A5A8Au;
// The inventory's bag strip ("Inventory-Bags"): the five bag slots in a row, the trash set
// apart from them.
std::u16string InventoryForms();
// A map file's bytes made unreadable as a map (the --corrupt-map fault).
std::string CorruptMap(const std::string& map);

// The portal stand-in's user id and game token for an account name and password (see
// ServiceToken.h): the authentication server finds the account by the id and checks the
// token.
void UserIdOf(const std::u16string& account, uint8_t out[16]);
void TokenOf(const std::u16string& account, const std::u16string& password, uint8_t out[16]);

struct Options {
    std::string authIp = "127.0.0.1";
    uint16_t authPort = kSessionPort;  // 0: any free port
    std::string gameIp = "127.0.0.2";
    std::vector<std::string> fileIps = {"127.0.0.3"};
    uint16_t filePort = kSessionPort;  // also the game server's port; 0: any free one
    std::string portalLibrary;         // the portal stand-in served as its archive file
    std::vector<Account> accounts = DefaultAccounts();
    bool announceAgents = true;  // in game, the agent protocol announces the player and a townsperson and ticks
    // At the instance entry the game server sends the town's manifest (the map file), and the
    // map load waits until the client has said that the manifest's files are in.
    bool sendManifest = true;

    // Faults a test can ask for, each off by default.
    // The game server closes the connection once the client is in game (after the agents are
    // announced), right after it has sent the map load, or at the player's first move request
    // (once: the connection of the next entry is served as usual).
    enum class Drop { Never, AfterMapLoad, InGame, AtWalk };
    Drop dropGame = Drop::Never;
    // The town's map is served with content that fails the map's own checks (the file
    // server's checksum still matches it, so the client receives it whole).
    bool corruptMap = false;
    // A server that accepts connections and reads what the client sends but never answers,
    // not even its key packet.
    bool muteAuth = false;
    bool muteGame = false;
    // The authentication server stops answering from the first play request on: it still
    // reads the client's messages (and notes them) but sends nothing more.
    bool muteAuthFromPlay = false;
    // The authentication server closes the connection at the first play request, unanswered
    // (the client's next connection is served as usual).
    bool dropAuthAtPlay = false;
    // The instance the player enters: the town (an outpost), or an explorable area with
    // skills on the bar (--play explorable).
    bool explorable = false;
    // In game the townsperson hits the player once a second and says something with each
    // hit (the player's maximum health is announced first).
    bool townspersonAttacks = false;
    // --townsperson talks (see kDialogueValue).
    bool townspersonTalks = false;
    // The accounts have one character slot more than their characters fill, and the play
    // request of kind 11 opens character creation on the game server.
    bool freeSlot = false;
    // The town also serves a tournament, score samples and an observable game (--matches
    // served).
    bool matches = false;
    // The player is in a party with a second player, and the party search lists an entry
    // (--party served).
    bool party = false;
    // The town serves the item windows' road (--items served, ServiceItems.cpp).
    bool items = false;
    // The character carries an inventory (--inventory served).
    bool inventory = false;
    // A book and its page, and a feats board (--books served, with the inventory).
    bool books = false;
    // The player's attributes, titles and guild (--guild served).
    bool guild = false;
    // A hero, speech, a hint and a blurb line (--hud served).
    bool hud = false;
    // A PvP character, and with --hud a second hero whose inventory comes late (--pvp served).
    bool pvp = false;
    // The hud's faults after the first behaviour order (--hud-faults sent, SendHudFaults).
    bool hudFaults = false;
    // A dye, armour to dye, account unlocks and the stylist asked for (--looks served).
    bool looks = false;
    // The looks' dye with codes past the colour tables (--dye-colours unknown).
    bool dyeUnknownColours = false;
    // The deck builder's skills, professions and attributes (--skills served).
    bool skills = false;
    // The townsperson is a merchant (--vendor served).
    bool vendor = false;
    // The merchant's faults (--merchant refuses, --merchant silent, given together for both):
    // it refuses every purchase (the result kVendorRefusalCode instead of the sale), or it
    // answers its first request and reads the later ones without an answer.
    bool merchantRefuses = false;
    bool merchantFallsSilent = false;
    // The merchant also opens its collector, crafter and trader sell pages (--merchant
    // every-page).
    bool merchantEveryPage = false;
    // The trading partner's faults of --items served (--trade-partner leaves, refuses, changes,
    // given once for each; TradePartnerFaults tells what each does).
    TradePartnerFaults tradePartner;
    // Reward points, and the townsperson's unlock and guild registration pages (--unlocks
    // served).
    bool unlocks = false;
    // A lone leader in the town and an account feature count (--notices served).
    bool notices = false;
    // The store sells its catalogue: quotes and card purchases are answered (--store served,
    // ServiceStore.cpp).
    bool store = false;

    // The faults of the world's social windows (ServiceSocialFaults.cpp), each off by default.
    // --party-invite gone: an invitation by name is refused with kPartyGoneCode, as for a
    // player who has gone offline.
    bool partyInviteGone = false;
    // --quest removed: the town's quest comes without a target and not active, and the
    // client's request to make it the active one (the player chose it in the quest log) is
    // answered by the quest's removal.
    bool questRemoved = false;
    // --dialogue-link unknown: the townsperson's dialogue (--townsperson talks) also offers an
    // option of the web-link kind whose link id no web link has (kDialogueLinkValue).
    bool dialogueLinkUnknown = false;
    // --map-faults sent: the player's first stroke on the compass (0x31) is answered with the
    // faults of SendMapFaults, and a second later the player's own agent is observed again.
    bool mapFaults = false;
    // --heroes stray: hero records and a party hero the party windows must not offer
    // (SendStrayHeroes). --titles malformed: title records with plain texts
    // (SendMalformedTitles).
    bool heroesStray = false;
    bool titlesMalformed = false;
    // --party-heroes unowned: the own party's heroes whose owners are not its players, in
    // steps the player's target requests bring (SendUnownedHeroes; with --party served).
    bool partyHeroesUnowned = false;
    // --developer on: the game server puts the client in developer mode (message 0x173 with
    // flag 4, right after the map load) and journals the developer walk (0x4E).
    bool developer = false;
    // --attributes late: the hud's hero has its attribute record only later (SendHeroAttributes).
    // --attributes reset: with --skills served, the player's first attribute raise (0x0F) is
    // answered by the reset of the player's agent (0xF9), which drops its attribute record.
    bool attributesLate = false;
    bool attributesReset = false;
    // --book-bind removes: with --books served, the bind of page 2 removes the player's
    // inventory and destroys the book (AnswerBookRequest).
    bool bookBindRemoves = false;
};

// The party's refusal of an invitation for a player who is not online (--party-invite gone).
inline constexpr uint32_t kPartyGoneCode = 3;

// The play request's kind that asks for character creation, and the target the play reply
// gives for it: the game server then opens creation on the connection.
inline constexpr uint32_t kCreationPlayKind = 11;
inline constexpr uint32_t kCreationTarget = 11;
// The creation preview's player number and agent, and its equipment bag.
inline constexpr uint32_t kPreviewPlayer = 1, kPreviewAgent = 3000, kPreviewEquipBag = 3001;
// The models of the starting clothes the preview wears (chest, legs, hands, feet), each an item
// model whose interface picture shows the piece in the dye's hue on a dark field.
inline constexpr uint32_t kCreationClothesFileIds[4] = {13356, 13357, 13358, 13359};
inline constexpr uint32_t kCreationClothesField = 0xFF1E242Cu;
void AddCreationClothes(std::vector<ContentFile>& out);
// The refusal a taken name gets (its text quotes the name).
inline constexpr uint32_t kNameTakenCode = 29;

// The agent protocol's create message for a standing character at (x, y) facing +y.
gctest::Values AgentCreate(uint32_t agent, uint32_t type, float x, float y);
// A name as the journal writes it: ASCII, '?' for any other character.
std::string Narrow(const std::u16string& s);
// A list field's bytes: the words little-endian, one after another.
std::string Le32s(std::initializer_list<uint32_t> words);
// Field i of a message as a number (0 when the message has fewer fields).
uint32_t FieldWord(const gctest::Message& m, size_t i);

// A character created at the service: its id's bytes from `first`, the appearance word in its
// summary, its agent in the world.
Character NewCharacter(const std::u16string& name, uint8_t first, uint32_t appearance, uint32_t agent);

class Service {
public:
    explicit Service(Options options);
    ~Service();
    // Starts listening; false with why when an address cannot be listened on.
    bool Start(std::string* why);

    uint16_t AuthPort() const { return authPort_; }
    // The file servers' and the game server's port: the session port of the client.
    uint16_t SessionPort() const { return options_.filePort; }
    const Options& GetOptions() const { return options_; }
    // The 136-byte parameter block of the service's key (what DUSKMERE_SERVER_KEY names).
    const std::string& ParameterBlock() const { return key_.params; }
    // The lines of a hosts file that lead the twelve file-server names to the file servers.
    std::string HostsFile() const;
    // What the client's command line and environment need, one "name value" per line: auth,
    // game, files, account.
    std::string ReadyText() const;
    const std::vector<ContentFile>& Content() const { return content_; }

    // The journal: one line per event ("auth: hello", "files: request 13230", ...).
    std::vector<std::string> Journal();
    // Called with each new line (on a server's thread; it must not call back in).
    void SetJournalSink(std::function<void(const std::string&)> sink);
    // Waits up to ms for a journal line that starts with the text; true when one came.
    bool WaitForJournal(const std::string& start, int ms);

    gctest::Server* Auth() { return auth_.get(); }
    gctest::Server* Game() { return game_.get(); }
    fctest::FileServer* Files(size_t i) { return i < files_.size() ? files_[i].get() : nullptr; }

private:
    void Note(const std::string& line);
    // Whether the character carries the inventory of --inventory served: the looks and the
    // books put their items into its bag 0 (the vendor brings a bag of its own without it).
    bool ServesInventory() const { return options_.inventory || options_.looks || options_.books || options_.unlocks; }
    void OnAuth(gctest::Peer& p, const gctest::Message& m);
    void OnGame(gctest::Peer& p, const gctest::Message& m);
    void OnGameEstablished(gctest::Peer& p);
    // The in-game store's requests (ServiceStore.cpp); false for any other message.
    bool OnStore(gctest::Peer& p, const gctest::Message& m, bool loggedIn);
    const Account* FindById(const uint8_t userId[16]) const;
    uint32_t PlayerAgentOf(const gctest::Peer& p);
    const Character* CharacterOfAgent(uint32_t agent) const;
    void SendMapLoad(gctest::Peer& p);
    void OnGameClosed(gctest::Peer& p);
    // The social faults of the world (ServiceSocialFaults.cpp): true when the message was
    // answered by one.
    bool OnSocialFault(gctest::Peer& p, const gctest::Message& m);
    // Character creation on a game connection (ServiceCreation.cpp): whether the connection is
    // one, its opening, and its messages (true when the message was creation's).
    bool IsCreation(const gctest::Peer& p);
    void OpenCreation(gctest::Peer& p);
    bool OnCreationMessage(gctest::Peer& p, const gctest::Message& m);
    void Redress(gctest::Peer& p, uint32_t equipSlot);
    std::string GameAddressBlock() const;
    void RunTicks();
    // One hit and one line of the townsperson's on a connection in game (agents lock held).
    void Attack(gctest::Peer& p);
    // The townsperson's words over its head.
    void Speak(gctest::Peer& p);

    Options options_;
    gctest::DhKey key_;
    std::vector<ContentFile> content_;
    std::unique_ptr<gctest::Server> auth_, game_;
    std::vector<std::unique_ptr<fctest::FileServer>> files_;
    uint16_t authPort_ = 0;

    std::mutex journalMutex_;
    std::condition_variable journalCv_;
    std::vector<std::string> journal_;
    std::function<void(const std::string&)> sink_;

    // Per connection of the authentication server: the account logged in (guarded by the
    // authentication server's lock, which its script runs under).
    std::vector<std::pair<const gctest::Peer*, const Account*>> logins_;
    bool authMuted_ = false;    // muteAuthFromPlay: a play request came
    bool authDropped_ = false;  // dropAuthAtPlay: the connection was dropped once
    // merchantFallsSilent: the merchant has answered a request (guarded by the game server's
    // lock, which its script runs under).
    bool merchantAnswered_ = false;
    bool walkDropped_ = false;  // Drop::AtWalk: a game connection was dropped once
    bool mapFaultsSent_ = false;  // mapFaults: the faults went out once
    bool hudFaultsSent_ = false;  // --hud-faults sent: they go once
    uint32_t storeOrders_ = 0;    // --store served: the purchases made (the authentication lock)
    bool lateHeroSent_ = false;   // --pvp served: the late hero's inventory goes once
    uint32_t unownedStep_ = 0;    // --party-heroes unowned: the next step to send
    bool heroAttributesSent_ = false;  // --attributes late: the hero's record goes once
    bool playerResetSent_ = false;     // --attributes reset: the player's agent is reset once
    // Per connection of the game server: the player's agent.
    std::mutex agentsMutex_;
    std::map<const gctest::Peer*, uint32_t> playerAgents_;
    std::set<gctest::Peer*> inGame_;              // connections whose map is loaded
    std::set<gctest::Peer*> attacked_;            // connections told the player's health
    bool manifestDone_ = false;                   // the client has had the manifest's files once
    // mapFaults: the connections whose player's own agent is to be observed again, and when.
    std::map<gctest::Peer*, std::chrono::steady_clock::time_point> ownAgentDue_;
    std::vector<gctest::Peer*> mapLoadsWaiting_;  // ready, waiting for the manifest's files
    // The server ticks: every connection in game hears the time that passed on the server,
    // which drives its agents (the client's world stops when the ticks stop).
    std::mutex tickMutex_;
    std::condition_variable tickCv_;
    bool stopTicks_ = false;
    std::thread ticker_;

    // Character creation: per connection, the preview's profession, chapter and the item in
    // each equipment slot with its dye colour (guarded by agentsMutex_). The accounts gain the
    // characters created (accountsMutex_ guards them while both servers run).
    struct Creation {
        uint8_t account[16] = {};
        uint32_t profession = 1, chapter = 0;
        uint32_t items[9] = {}, colours[9] = {};
    };
    std::map<const gctest::Peer*, Creation> creations_;
    uint32_t nextItem_ = 5000;
    std::recursive_mutex accountsMutex_;
};

// The account's preferences the login gives (empty when no option asks for any): version 8,
// with --play explorable a flags record (flag key 8, the double tap, present and on), and one
// key map record with the keys of every family served. The families come in this order, a
// later one's key replacing an earlier one's binding of it: explorable, matches, items, guild,
// party, hud, talks, unlocks and vendor, then the vendor's talk key beside a talking family (the
// hud's commander takes H from the explorable's help guide), then the party's cycle keys
// (--party-heroes unowned).
std::string AccountPreferences(const Options& options);

// The table rows of the service's world as DUSKMERE_TEST_TABLES reads them (what --tables
// writes): the maps' rows (the town of type kMatchTownMapType with --matches served), the
// book's row with --books served, and with --skills served the rows of attribute
// kSkillsAttribute, which belongs to the primary profession kSkillsPrimary, of attribute 0 and
// of the pool's and the bar's skills.
std::string ServiceTables(const Options& options);

// Reads the service's command line; false with why on an argument it cannot take.
//   --auth IP[:PORT] --game IP --files IP (repeatable) --port PORT --portal LIBRARY
//   --key FILE --hosts FILE --ready FILE
//   --drop-game in-game|map-load|walk  --drop-auth play  --corrupt-map yes|no  --mute auth|game|play (repeatable)
//   --free-slot yes|no
//   --play town|explorable
//   --townsperson stands|attacks|talks (attacks and talks together: given twice)
//   --matches, --party, --items, --inventory, --vendor, --books, --guild, --hud, --looks,
//   --skills, --unlocks, --notices, --store: none|served
//   --merchant refuses|silent|every-page (repeatable)  --trade-partner leaves|refuses|changes (repeatable)
//   --party-invite gone  --quest removed  --map-faults sent  --heroes stray  --titles malformed
//   --hud-faults sent  --party-heroes unowned  --attributes late|reset (repeatable)
//   --book-bind removes
//   --developer on
// A port of 0 is any free one (for --port: the same for the game and file servers).
struct CommandLine {
    Options options;
    std::string keyFile, hostsFile, readyFile;
    // Where to write the table rows of the service's world (the client reads them through
    // DUSKMERE_TEST_TABLES); empty: not written.
    std::string tablesFile;
};
bool ParseCommandLine(const std::vector<std::string>& args, CommandLine* out, std::string* why);

}  // namespace dmservice
