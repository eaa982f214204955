// What the chat, social and start-menu windows share among their own files: the shell's
// controls they are built from, and small helpers.
#pragma once
#include <string>
#include <vector>

#include "Gm/GmShell.h"
#include "Gm/Hud/GmChat.h"

// A control procedure of the shell, or the generic one while the shell has given none.
FrProc GmSocialBtnProc();
FrProc GmSocialEditProc();
FrProc GmSocialViewProc();

// A literal text as a coded string (text 8 with the text as its string argument).
std::u16string GmSocialLiteral(const wchar* text);
// A colour's RGBA bytes as the word the controls take.
u32 GmSocialColourWord(const u8 rgba[4]);

// The chat window's own procedures (the window's children).
u32 GmChatBtnProc(const FrMsgRecord* record, void* in, void* out);
u32 GmChatPageProc(const FrMsgRecord* record, void* in, void* out);
u32 GmChatFiltersProc(const FrMsgRecord* record, void* in, void* out);
u32 GmChatEditProc(const FrMsgRecord* record, void* in, void* out);
u32 GmChatLineProc(const FrMsgRecord* record, void* in, void* out);
// The NPC window's option button (creation parameter: a GmNpcOptionDesc).
u32 GmNpcOptionProc(const FrMsgRecord* record, void* in, void* out);

// The log's view and its line list (the frame list inside the view).
HFrame GmChatLogGetList(HFrame log);
// The channel shown by the filter check box of a child id 0-5, and its flag preference.
u32 GmChatFilterChannel(u32 box);
u32 GmChatFilterPref(u32 box);

// ---- the chat log's lines ----
struct GmChatLink {
    u32 id;  // 2 upward
    std::u16string code;
    std::u16string name;
    u32 type;  // 0 skill, 1 equipment
};
// The decoded text of a line as it is shown: on channel 11 paragraph marks after "<quote>"
// become quoted runs; on channels other than 3 and 12 "[name;code]" after "<quote>" becomes a
// build-template link when the code decodes (the first that does not ends the scan). labels
// are the link labels of template types 0 and 1; the links found are stored in links.
std::u16string GmChatLineRewrite(u32 channel, const std::u16string& text, const std::u16string labels[2],
                                 std::vector<GmChatLink>* links);
// The time-format flags of a locale time format ("hh" 4, then 'H' 1 or else 't' 2), and the
// format the log uses.
u32 GmChatTimeFlags(const wchar* format);
const wchar* GmChatTimeFormat();
