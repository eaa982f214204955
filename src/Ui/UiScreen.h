// Screenshots: the screenshot key prepares the scene for the best picture, the root frame
// waits for the next drawn frame, and the back buffer is written as a numbered JPEG (or BMP)
// file into the "Screens" folder of the user data folder, the result reported in the chat.
#pragma once
#include "Base/Rtl/Types.h"

// Prepares the scene (hiding the interface unless it is kept); nothing when prepared.
void UiScreenBegin(u32 keepInterface);
// Takes the picture and restores what UiScreenBegin changed.
void UiScreenSaveScreenshot();
// 1 and the next free "Screens\dmNNN.jpg" path; 0 when no folder or number is free.
u32 UiScreenMakeScreenshotPath(u32 chars, wchar* path);
// Writes the device's picture to the path (the extension becomes ".bmp" with the `bmp`
// option or when the JPEG cannot be written) -> 1 when written.
u32 UiScreenWriteImage(u32 chars, wchar* path);
u32 UiScreenIsPrepared();
