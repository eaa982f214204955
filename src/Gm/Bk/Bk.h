// The book reader: the "Book" host the game view makes as its child 10 when the server opens
// a book, and the book's four presentations (a turning book, a cipher book, an album of page
// slots and a single sheet) with the pages the player binds into it.
#pragma once
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"

// Registers the host with the game view (`on` false removes it).
void BkInstall(bool on);

// An image list of cells from an archive file by id, loaded as the book's and the feats board's
// controls load theirs.
HFrameImageList BkImageListLoad(u32 file, u32 cellW, u32 cellH, u32 texW, u32 texH, u32 cells);

// The host of the "Book" frame: request 70 {book item, sound file id} opens a book.
u32 BkMainProc(const FrMsgRecord* record, void* in, void* out);
