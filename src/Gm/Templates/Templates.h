// Build templates in the game: the skill and equipment records, whether a template fits a
// character and the text that says why not, a skill template taken from a character and put
// back on one, the order of the template browser, the chat link of a code, and the save, load
// and code windows (the game view's rows 46-52).
#pragma once
#include "AcctCli/AcctTemplate.h"
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"
#include "Text/Text.h"

typedef AcctSkillTemplate SkillTemplate;  // 35 words
typedef AcctEquipTemplate EquipTemplate;  // 50 words
static_assert(sizeof(SkillTemplate) == 140 && sizeof(EquipTemplate) == 200, "the records' sizes");

enum : u32 {
    TEMPLATE_KIND_SKILL = 0,
    TEMPLATE_KIND_EQUIP = 1,
    TEMPLATE_KIND_NONE = 2,

    // Fit flags.
    TEMPLATE_FIT_PLACE = 0x1,        // not in an outpost, or observing
    TEMPLATE_FIT_LOCKED = 0x2,       // the secondary profession is not unlocked
    TEMPLATE_FIT_ROLEPLAY = 0x4,     // its campaign is not open to roleplaying characters
    TEMPLATE_FIT_PVP = 0x8,          // nor to PvP characters
    TEMPLATE_FIT_PROFESSION = 0x10,  // the primary profession or a piece's does not match
    TEMPLATE_PROFESSION_NONE = 11,
    TEMPLATE_SKILL_NONE = 3422,
    TEMPLATE_PATH_CHARS = 260,  // folder and name together, terminator included

    // The chat window adds a wide text to its input line on this notice (in: the text).
    TEMPLATE_NOTICE_CHAT_INSERT = 0x10000188,

    // The template windows' notices, which the game view answers: close the window of a type
    // (in: the type), is it open (in: the type, out: u32), open the load window {kind, agent},
    // the manager {kind}, the save window {kind, agent or 0, template words} or the code window
    // {agent, kind, code text, name text}.
    TEMPLATES_NOTICE_CLOSE = 0x100001B3,
    TEMPLATES_NOTICE_QUERY = 0x100001B4,
    TEMPLATES_NOTICE_LOAD = 0x100001B5,
    TEMPLATES_NOTICE_MANAGE = 0x100001B6,
    TEMPLATES_NOTICE_SAVE = 0x100001B7,
    TEMPLATES_NOTICE_CODE = 0x100001B8,
};

u32 TemplateSkillFits(u32 agent, const SkillTemplate* t, u32* flags);
u32 TemplateEquipFits(u32 agent, const EquipTemplate* t, u32* flags, u32* profession);
// The reason a template does not fit (null: none, and no tooltip).
const CodedString* TemplateMismatchText(u32 agent, u32 flags, u32 a, u32 b);
const CodedString* TemplateKindText(u32 origin, u32 kind);
void TemplateSkillFromAgent(u32 agent, SkillTemplate* out);
u32 TemplateApplySkill(u32 agent, const SkillTemplate* t);
void TemplateApplyEquip(u32 agent, const EquipTemplate* t);
// A skill as a template stores it: the base of a counterpart skill, 411 for 3068.
u32 TemplateBaseSkill(u32 skill);
// The attribute line's order: the positions of the attributes, listed by ascending rank and
// equal ranks in the reverse of their stored order.
u32 TemplateAttributeOrder(const SkillTemplate* t, u32 out[12]);
// The browser's order of two entries (-1 a first, 1 b first): folders before templates, the
// entry that leads up first, fitting templates before the others, then names in natural order
// (digit runs compared as decimal numbers).
struct TemplateEntryKey {
    u32 folder;  // 1 a folder
    u32 up;      // 1 the entry that leads up
    u32 misfit;  // 1 a template that does not fit
    const wchar* name;
};
i32 TemplatesListCompare(const TemplateEntryKey* a, const TemplateEntryKey* b);
i32 TemplateNaturalCompare(const wchar* a, const wchar* b);
// The chat link of a code: "[name;code]", the name without '[', ';' and ']'; false (out
// empty) when the name or the code is empty.
bool TemplateChatLink(const wchar* name, const wchar* code, Array<wchar>* out);
// The stored name of a folder path and a typed name; false (nothing written) when together
// they pass the 260-character bound.
bool TemplateJoinName(const wchar* folder, const wchar* name, wchar out[TEMPLATE_PATH_CHARS]);

// The windows: the save windows (rows 51, 52), the load windows (48, 49) and the code windows
// (46, 47), each created with the record of its notice (0x100001B7, 0x100001B5, 0x100001B8).
u32 TempltSaveProc(const FrMsgRecord* record, void* in, void* out);
u32 TempltLoadProc(const FrMsgRecord* record, void* in, void* out);
u32 TempltCodeProc(const FrMsgRecord* record, void* in, void* out);
// The template browser (the manager's list of stored templates, one folder at a time): requests
// 70 out the current folder path (260 characters), 71 out the selection {id, is-template}
// ({0, 1} none), 72 opens the selected folder (1: the selection is a template), 73 reloads, 74
// in {id, is-template} selects, 75 in the agent whose fit is shown, 76 in the kind (2 none). It
// tells its parent 6 (a template id that lost the selection, or 0 when a folder was opened), 7
// (a template id double-pressed) and 8 (in {id, is-template}: an entry was selected).
u32 TemplatesListProc(const FrMsgRecord* record, void* in, void* out);
// The panel over the browser while the kind's folder is read (created with {kind, 0}).
u32 TemplatesWaitProc(const FrMsgRecord* record, void* in, void* out);
// The template's pictures: the skill summary and the equipment summary (requests 70 in the agent
// whose fit is shown, 71 in the template; style 0x1000 only a picture), the summary panel
// (requests 70 in an override text, 71 in a name text, 72 in the agent, 73 in an equipment
// template, 74 in a stored template id, 75 in a skill template; style 0x1000 adds the code
// button, 0x2000 only a picture), and the template tooltip (data {template id, agent}).
u32 TemplatesSkillSummaryProc(const FrMsgRecord* record, void* in, void* out);
u32 TemplatesEquipSummaryProc(const FrMsgRecord* record, void* in, void* out);
u32 TemplatesSummaryProc(const FrMsgRecord* record, void* in, void* out);
u32 TemplatesTipProc(const FrMsgRecord* record, void* in, void* out);
// The template manager (row 50), opened with {kind}: skill and equipment pages, each a browser
// with buttons to open folders, refresh, delete and rename.
u32 TempltManageProc(const FrMsgRecord* record, void* in, void* out);
// Registers the windows with the game view's window table.
void TemplatesInstall();
enum : u32 {
    // Tests read a window's state through this request (out: u32 words).
    TEMPLATES_QUERY_STATE = 0x7FFFFF30,
};
