// The game screen state: the "Game" frame under which every screen lives, by child id.
#pragma once
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"

enum : u32 {
    UI_GAME_LOADING = 0,
    UI_GAME_ACCOUNT_CREATE = 1,
    UI_GAME_ACCOUNT_EDIT = 2,
    UI_GAME_CREATION = 3,
    UI_GAME_STORE = 4,
    UI_GAME_PREGAME = 5,
    UI_GAME_VIEW = 6,
    UI_GAME_CONCISE = 7,
    UI_GAME_CREATION_WAIT = 8,
    UI_GAME_RECONNECT = 9,
    UI_GAME_RECONNECT_LOGIN = 10,
    UI_GAME_TEXT_BOX = 11,
    UI_GAME_QUESTION = 12,
    UI_GAME_TRAVEL_WAIT = 13,
    UI_GAME_MESSAGE = 14,
    UI_GAME_ERROR_TRAVEL = 16,
    UI_GAME_ERROR_CLOSED = 17,
};

// Notification 12 of the pre-game screen: a character was chosen (its summary as the
// character list holds it).
struct UiGameChosenCharacter {
    u8 id[16];
    wchar name[20];
    u32 mode;
    u32 summaryBytes;
    const void* summary;
};

// Notification 8 of character creation: the new character.
struct UiGameCreatedCharacter {
    u8 id[16];
    wchar name[20];
    u32 mapId;
    u32 summaryBytes;
    const void* summary;
};

// The state word: 1 a character-creation connection, 2 its card was not 0, 4 log out when the
// game connection closes, 8 leaving the game.
u32 UiGameGetFlags();

// The procedure of the store frame (child 4), which stands above the interface: the start-up
// hands it over. Until then (and with null) the store is a plain frame.
void UiGameSetStoreProc(FrProc proc);
