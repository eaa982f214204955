// The error screen: turns the failed result of a session operation into a coded text (by the
// operation's kind and the reply's result code, decorated with the server address, the code
// number and diagnostic numbers) and shows it as a child frame of the calling screen: the
// common message box, an OK/cancel box for code 104, or the re-authentication prompt for
// code 14. The frames answer their parent with 6 (dismissed) and 7 (confirmed).
#pragma once
#include "Base/Rtl/Types.h"
#include "Exe/ExeLookup.h"
#include "Fr/Fr.h"
#include "Text/Text.h"

// The fields of an operation's reply that the texts read; the caller fills those its kind
// carries and leaves the others zero.
struct UiErrorReply {
    u32 result;
    u32 subCode;         // store kinds 55, 59, 60: the payment provider's code
    const wchar* text;   // kinds 14, 18, 37, 203: the text parameter
    const wchar* name;   // kinds 13, 16: the name
    ExeAddress address;  // kinds 13, 14, 29, 35; all bytes zero = none
    u32 flag;            // kind 29
    u32 territory;       // kind 14
    i16 diag0;           // kind 14: the diagnostic numbers (a line is added when diag0 is not 0)
    u16 diag1;
    u16 diag2;
    i16 diag3;
    u32 suspensionMinutes;  // kind 14, code 45; 0 = none given
    u32 suspensionReason;
};

HFrame UiErrorShow(HFrame parent, u32 childId, u32 kind, const UiErrorReply* reply);
HFrame UiErrorShowCode(HFrame parent, u32 childId, u32 code);
HFrame UiErrorShowNamed(HFrame parent, u32 childId, u32 code, const wchar* name);
HFrame UiAuthPromptCreate(HFrame parent, u32 childId);

// The text of a failed operation; *code (required) receives the code the frame is chosen by
// and that it shows: the result code, or a store code combined with its provider's sub-code
// (175 and 1022 make 1751022), which needs more than 32 bits for large sub-codes.
const CodedString* UiErrorText(u32 kind, const UiErrorReply* reply, u64* code);
// The default text of a result code; *flag (optional) is cleared.
const CodedString* UiErrorCodeText(u32 code, u32* flag);
const CodedString* UiErrorNamedText(u32 code, const wchar* name);
// Text 1240 with the text and the code printed with at least three digits.
const CodedString* UiErrorAppendCode(u64 code, const CodedString* text);
HFrame UiErrorCreateFrame(HFrame parent, u32 childId, const CodedString* text, u64 code);
FrProc UiErrorProcForCode(u64 code);
// The text of a store provider's sub-code; 0 when it has none.
u32 UiErrorProviderTextId(u32 subCode);
