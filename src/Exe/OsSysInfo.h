// System information: the 92-byte record that describes this machine to the authentication
// service and the portal library, the processor identification, free disk space, the locale's
// language and territory codes, the user's and computer's names and fresh GUIDs.
#pragma once
#include "Base/Rtl/Types.h"

// The system-information record: little-endian, built byte by byte.
//   0 u8 version (3)          1 u8 0                   2 u16 size (92)
//   4 u8 processor count      5 u8 0                   6 u16 processor feature flags
//   8 u16 processor MHz      10 u16 signature (family, model, stepping bits)
//  12 12 bytes vendor text   24 u8 Windows major      25 u8 Windows minor
//  26 u16 physical memory MB 28 u32 machine flags     32 u32 display adapter device id
//  36 u32 display driver build                        40 u32 display adapter vendor id
//  44 u16 video memory MB    46 u16 Direct3D level code
//  48 24 bytes sound device name                      72 16 bytes sound device vendor
//  88 u32 sound capabilities word
enum : u32 {
    OS_SYSINFO_VERSION = 3,
    OS_SYSINFO_SIZE = 92,
    OS_SYSINFO_SOUND_NAME_BYTES = 24,
    OS_SYSINFO_SOUND_VENDOR_BYTES = 16,
};

// Processor feature flags (record offset 6).
enum : u32 {
    OS_CPU_3DNOW = 0x0001,  // "AuthenticAMD" and CPUID 0x80000001 EDX bit 31
    OS_CPU_CMOV = 0x0002,   // leaf 1 EDX bit 15
    OS_CPU_EST = 0x0004,    // leaf 1 ECX bit 7
    OS_CPU_HTT = 0x0008,    // leaf 1 EDX bit 28
    OS_CPU_MMX = 0x0010,    // leaf 1 EDX bit 23
    OS_CPU_PSN = 0x0020,    // leaf 1 EDX bit 18
    OS_CPU_SSE = 0x0040,    // leaf 1 EDX bit 25
    OS_CPU_SSE2 = 0x0080,   // leaf 1 EDX bit 26
    OS_CPU_SSE3 = 0x0100,   // leaf 1 ECX bit 0
    OS_CPU_TSC = 0x0200,    // leaf 1 EDX bit 4
};

// Machine flags (record offset 28).
enum : u32 {
    OS_MACHINE_MODEM = 0x1,               // the connection is a modem connection
    OS_MACHINE_CONNECTION_UNKNOWN = 0x2,  // the connection state could not be asked
    OS_MACHINE_DVD = 0x4,                 // a DVD drive was found
    OS_MACHINE_DRIVE_UNKNOWN = 0x8,       // no optical drive could be examined
};

// Builds the record into 92 bytes. Takes at least 100 ms when the processor has a time-stamp
// counter (its clock is measured).
void OsGetSystemInfo(u8 record[OS_SYSINFO_SIZE]);
// Keeps the chosen sound device for later records: the first 24 bytes of the name and 16 of
// the vendor (8-bit text; null counts as empty) and the capabilities word
// eaxLevel | ((channels2d | channels3d << 12) << 4).
void OsSetSoundInfo(const char* deviceName, const char* vendorName, u32 channels2d, u32 channels3d,
                    u32 eaxLevel);

// The processor vendor text (12 characters, not terminated) and signature (family, model
// and stepping bits: CPUID leaf 1 EAX AND 0xFFF); zeros without CPUID.
void OsGetCpuId(char vendor[12], u32* signature);
// The number of processors of the system (at least 1).
u32 OsGetProcessorCount();
// The system's major and minor version (the kernel release on this host).
void OsGetVersion(u32* major, u32* minor);
// The system as people name it, for reports: the kernel ("Linux 6.1.0-18-amd64 x86_64",
// from uname) and the distribution (the PRETTY_NAME of os-release, else its NAME and
// VERSION_ID; "unknown" when it names none). 8-bit texts, cut to their sizes.
void OsGetSystemName(char* kernel, u32 kernelBytes, char* distribution, u32 distributionBytes);
// Test hook: the os-release file read in place of the system's (null: the system's).
void OsSysInfoSetTestOsRelease(const char* path);

// Bytes free to the caller on the volume that holds the folder path (a '\' is added when
// the path does not end in one); 0 when the volume cannot be asked.
u64 OsGetDiskFreeSpace(const wchar* path);

// The group of the ANSI code page: 932 -> 5, 936 -> 4, 949 -> 2, 950 -> 3, 1250 -> 6,
// 1251 -> 7, 1252 -> 1, any other -> 0. This system's ANSI code page is Windows-1252.
u32 OsGetCodePageGroup();
// The language of the user's locale (LC_ALL, LC_MESSAGES, LANG): Spanish, Catalan, Basque,
// Galician 5; Chinese of China or Singapore 7, of Taiwan, Hong Kong or Macao 6; German 3;
// French 2; Italian 4; Japanese 8; Korean 1; Polish 9; Russian 10; anything else 0.
u32 OsGetDefaultLanguage();
// From the user locale's country: the United States, Canada and the other lands of calling
// code 1 -> 0, Korea -> 1, anything else (or no country) -> -1.
i32 OsGetTerritory();

// The user's name (at most 257 bytes of ANSI text, converted); empty on failure.
void OsGetUserName(u32 chars, wchar* out);
// The computer's name (at most 16 bytes of ANSI text, converted); empty on failure.
void OsGetComputerName(u32 chars, wchar* out);

// A fresh random GUID (version 4) -> 1; on failure the 16 bytes are zero and the result 0.
u32 OsCreateGuid(u8 guid[16]);

// Gives every user full access to the file (read and write; folders also enter).
void OsGrantFileAccess(const wchar* path);

// Test hook: the file that lists the optical drives and what they read, in the kernel's
// CD-ROM information format (null: the system's own).
void OsSysInfoSetTestDriveInfo(const char* path);
