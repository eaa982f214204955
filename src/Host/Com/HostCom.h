// In-process component classes as the sound library creates its ASIO drivers: a class id
// names a factory that a stand-in (or a test) registers, and the text form of class ids is
// parsed as the system's parser does. Initialisation is counted per process.
#pragma once
#include <cstdint>

typedef void* (*HostComFactory)();

// 0 (a first initialisation), 1 (already initialised).
int HostComInitialize();
void HostComUninitialize();
// The initialisations not yet undone.
int HostComInitCount();
// 0 and the new object, or 0x80040154 (class not registered).
int HostComCreateInstance(const uint8_t clsid[16], void** out);
// Registers (or, with a null factory, forgets) a class.
void HostComRegisterClass(const uint8_t clsid[16], HostComFactory factory);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" into the stored byte order; false when malformed.
bool HostComClsidFromString(const char16_t* text, uint8_t clsid[16]);
