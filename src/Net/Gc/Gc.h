// The game session: the client's one conversation with the authentication server and, while
// the player is in the world, one game server. It keeps the account state that the login
// delivers, runs the user interface's requests one at a time and reports every outcome to the
// game's event context as a posted notice {code, data}. Everything here runs on the game
// thread, inside the game's event context, unless a comment says otherwise.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"
#include "Exe/ExeLookup.h"

struct MsgConn;

// ---- notices (posted on channel 0; the record's first word is the result for requests) ----
enum : u32 {
    GC_NOTICE_PORTAL_EVENT = 3,  // the session's own: a portal notification handed over
    GC_NOTICE_CONNECT_FAILED = 4,  // 4-9: the session's own connection events
    GC_NOTICE_CONNECTED = 5,
    GC_NOTICE_CLOSED = 6,
    GC_NOTICE_DESTROY = 7,
    GC_NOTICE_DATA = 8,
    GC_NOTICE_LOOKUP_DONE = 9,
    GC_NOTICE_HELLO = 10,
    GC_NOTICE_LOGIN = 14,
    GC_NOTICE_ACCOUNT_STATE = 15,
    GC_NOTICE_MASKS = 26,
    GC_NOTICE_GAME_CLOSED = 31,
    GC_NOTICE_FRIEND = 38,
    GC_NOTICE_PLAYER_40 = 40,
    GC_NOTICE_PLAYER_41 = 41,
    GC_NOTICE_LOGGED_IN = 43,
    GC_NOTICE_NAMES = 44,
    GC_NOTICE_TEXT = 45,
    GC_NOTICE_MESSAGE = 46,
    GC_NOTICE_STORED = 48,
    GC_NOTICE_STORED_COUNT = 50,
    GC_NOTICE_DATA_FILE = 51,
    GC_NOTICE_LATENCY = 162,
    GC_NOTICE_SECOND_STEP = 205,
};
typedef u32 GcPostedCode;

// Session status codes (they share the space of the servers' result codes).
enum : i32 {
    GC_STATUS_CONNECTING = -1,
    GC_RESULT_OK = 0,
    GC_RESULT_CANCELLED = 1,
    GC_RESULT_GAME_CONNECT_FAILED = 5,
    GC_RESULT_CONNECTION_LOST = 7,
    GC_RESULT_CATALOGUE_FULL = 10,
    GC_RESULT_NO_AUTH_ADDRESS = 26,
    GC_RESULT_AUTH_UNREACHABLE = 58,
    GC_RESULT_PORTAL_ERROR_42 = 242,
    GC_RESULT_PORTAL_UNKNOWN = 243,
    GC_RESULT_PORTAL_NO_ACCOUNT = 244,
    GC_RESULT_PORTAL_MANY_ACCOUNTS = 245,
    GC_RESULT_PORTAL_NOT_READY = 248,
    GC_RESULT_PORTAL_NO_ACCOUNT_ERROR = 249,
};

enum : u32 {
    GC_ACCOUNT_CHARS = 64,
    GC_PORTAL_ACCOUNTS_MAX = 32,
    GC_NAME_CHARS = 20,
    GC_APPEARANCE_BYTES = 64,
    GC_ACCOUNT_DATA_MAX = 2048,
    GC_LATENCY_SLOTS = 10,
    GC_STORE_CATALOGUE_MAX = 128,
    GC_DISTRICT_SLOTS = 11,
    GC_PORT_DEFAULT = 6112,
};

#pragma pack(push, 4)
// A character of the account.
struct GcCharacterSummary {
    u32 deletionCountdown;  // 0 from the login, 3600 after a successful delete
    u32 appearanceBytes;    // at most 64
    u8 id[16];
    wchar name[GC_NAME_CHARS];
    u8 appearance[GC_APPEARANCE_BYTES];
    u32 value;
};

struct GcStoredMessage {
    u8 key[16];
    u32 value;
    wchar name[GC_NAME_CHARS];
    wchar secondName[GC_NAME_CHARS];
    u64 fileTime;
    wchar text[256];
};

// Notice 14.
struct GcLoginResult {
    i32 result;
    wchar accountName[GC_ACCOUNT_CHARS];
    wchar characterName[GC_NAME_CHARS];
    wchar secondName[GC_NAME_CHARS];
    ExeAddress address;
    i32 accountTerritory;
    u16 portalStatus[4];
    u32 accountState;
    u32 loginValue;  // the second word of the login reply: the agreement version accepted
    u32 accountType;
    u8 accountId[16];
    u8 characterId[16];
    u64 mask1;
    u64 mask2;
    u32 flag;
    u32 renameCount;
    u32 extra[2];  // the two values of the end reply
    u32 hasCode;   // 1 when the 12-byte code arrived
    u8 code[12];
};

// Notice 29.
struct GcPlayResult {
    i32 result;
    u32 kind;
    u32 second;
    u32 third;
    i32 territory;
    u32 fifth;
    u8 characterId[16];
    u8 extraId[16];
    ExeAddress address;
    u32 value;
};

// Notice 56.
struct GcCatalogueResult {
    i32 result;
    u32 valueB;
    u32 valueA;
    u32 count;
    u32 values[GC_STORE_CATALOGUE_MAX];
    u32 blocks[3][4][GC_STORE_CATALOGUE_MAX];  // block b, word k of every entry
    wchar text[16];
};
#pragma pack(pop)

// The agreement version the account has accepted, as the login reported it.
inline u32 GcLoginEulaVersion(const GcLoginResult& r) { return r.loginValue; }

// ---- services of other subsystems, registered by the start-up ----
struct GcServices {
    void (*setConnection)(MsgConn* conn);        // the agent model's game connection
    u32 (*perfCounter)(u32 counter, u32 statistic);  // a render performance counter
};
void GcSetServices(const GcServices* services);

// ---- session (start, state, queries) ----
bool GcStart(u32 port);
void GcShutdown();
void GcFlush();
void GcResetSession();
bool GcIsLoggedIn();
i32 GcGetAuthStatus(i32* helloValue);
i32 GcGetAuthError();
i32 GcGetDataFileState();
void GcGetClientId(u8 out[16]);
void GcGetAccountName(wchar* out, u32 chars);
// The game account of the login library that the session logs in with (empty until known).
void GcGetGameAccountName(wchar* out, u32 chars);
i32 GcGetAccountTerritory();
i32 GcGetTerritory();
i32 GcGetAccountType();
void GcSetTerritory(i32 territory);
u64 GcGetCampaignMask(u32 adjusted);
u64 GcGetCampaignMask2(u32 adjusted);
u16 GcGetAccountFeature(u16 featureId);
u32 GcGetRenameCount();
void GcAddRename();
void GcGetCharacterSummary(const wchar* name, GcCharacterSummary* out);
bool GcGetCharacter(u32 index, GcCharacterSummary* out);
bool GcFindStoredMessage(const u8 key[16], GcStoredMessage* out);
void GcGetAccountData(Array<u8>* out);
void GcSetLanguage(u32 language);
u32 GcGetLanguage();
i32 GcSetOnlineStatus(u32 status);
i32 GcSendChoice(u32 value);
void GcSendStatusText(const wchar* text);
u32 GcGetLatency(u32* last, u32* average);
void GcSetServerLoad(u32 load);
void GcGetServerLoad(u32* load);
MsgConn* GcGetGameConn();
// Says goodbye to the game server and closes the game connection (a close without an answer
// after four seconds); the close then arrives as notice 31. 0 when there was no connection.
int GcDisconnectGame();

// ---- login through the portal library ----
void GcLoginWithPortal(const wchar* accountName, const wchar* password, const wchar* characterName,
                       const wchar* secondName);
void GcSelectGameAccount(const wchar* gameAccountName);
u32 GcPortalSecondaryAuth(void* a, void* b);
// The library's own list record, 8 bytes {32-bit address, count}, copied out as it stands.
// Its address cannot hold a pointer of a 64-bit process: read the names through
// GcGetPortalAccounts instead.
u32 GcPortalGetAccountList(void* out8);
// The game accounts the last portal login reported, in the library's order: at most
// GC_PORTAL_ACCOUNTS_MAX names of at most GC_ACCOUNT_CHARS - 1 characters. The texts stay
// valid until the next login; count 0 (names null) before any list.
struct GcPortalAccounts {
    const wchar* const* names;
    u32 count;
};
void GcGetPortalAccounts(GcPortalAccounts* out);

// ---- requests ----
void GcRunRequests();
void GcCancelRequests(u32 mask);
void GcCancelRequest(u32 code);
// Cancels the queued requests of that code as GcCancelRequest does, but posts no answer for
// them: the one that asked is gone, and an answer posted now would reach whoever asks next.
void GcCancelRequestUnanswered(u32 code);

void GcCreateAccount(const wchar* accountName, const wchar* password);
void GcChangeAccountName(const wchar* newName, const wchar* password);
void GcSendValidationRequest();
void GcSubmitAccountName(const wchar* name);
void GcChangePassword(const wchar* oldPassword, const wchar* newPassword);
bool GcStoreAccountData(u32 size, const void* bytes);
void GcSetContactDetails(const wchar* const texts[7]);
void GcGetContactDetails();
void GcGetAccountContent();
void GcDeleteCharacter(const wchar* name);
void GcGetDistrictCounts(u32 a, u32 b, u32 c);
void GcPlayDefault();
void GcPlay(u32 kind, u32 second, u32 third, i32 territory, const wchar* characterName, const u8 characterId[16],
            const u8 extraId[16], u32 fifth);
void GcConnectGame(u32 a, u32 b, const ExeAddress* address, u32 c, u32 d, u32 e);
void GcSelectCharacter(const wchar* name);
void GcCreateCharacter(const wchar* name, const u8 value[16], u32 size, const void* bytes);
void GcRenameCharacter(const wchar* oldName, const wchar* newName);
void GcPaidRenameCharacter(const wchar* oldName, const wchar* newName);
void GcAddFriend(const wchar* name, u32 value);
void GcAddFriendWithText(const wchar* friendText, const wchar* name, u32 value);
void GcCharacterSelectQuery();
void GcSendLoginCode(const wchar* text);

// ---- store requests ----
void GcStoreSelect(u32 value);
void GcStoreGetCatalogue();
void GcStoreGetCatalogue2();
// texts: sixteen texts of fewer than 64, 16, 256, 32, 28, 28, 32, 32, 28, 4, 32, 4, 28, 12, 20
// and 64 characters.
void GcStoreSubmitOrder(const u32 values[5], const wchar* const texts[16]);
void GcStoreSubmitCode(const wchar* text, const wchar* text2);
// texts: the eleven texts the payment message carries besides the card's: fewer than 64, 64,
// 28, 4, 4, 12, 32, 28, 64, 64 and 10 characters; the date text goes between the sixth and
// the seventh.
void GcStorePay(u32 listLength, const u32* list1, const u32* list2, const u32 values[5], const wchar* const texts[11],
                const wchar* paymentText, const wchar* dateText, const wchar* secondPaymentText);
void GcStorePhoneStart(u32 a, u32 b, u32 c, const wchar* text);
void GcStorePhoneQuery(u32 a, u32 b);
void GcStoreCheckout(u32 length, const u32* list1, const u32* list2);
void GcStoreNotify();

// ---- connection manager entry of the start-up (the authsrv option) ----
void GcConnSetAuthServer(const wchar* text);

// ---- the servers' key-agreement parameters ----
// Makes the 136-byte parameter block in the file at path (a client path) the one every new
// connection uses in place of the built-in block; null goes back to the built-in block. A
// file that cannot be read, is not exactly one block, or whose version, group or server
// value cannot serve a key agreement is refused: false, with why saying what is wrong, and
// the block in use stays as it was.
bool GcLoadServerParams(const wchar* path, char* why, u32 whyBytes);

// ---- test seams ----
// The Diffie-Hellman parameter block the session's connections use (null: the stored one).
void GcTestSetDhParams(const u8* params, u32 bytes);
// The folder the portal library is written to (null: the program's folder).
void GcPortalTestSetFolder(const wchar* folder);
