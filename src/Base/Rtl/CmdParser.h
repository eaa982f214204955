// The command-line parser: built from a table of named options, it parses a UTF-16 command
// line (by default the process's own, without the program name), including response files
// named by an argument that starts with '@', and answers each option's value by its id.
//
// Accepted forms: -name, /name, -name=value, -name:value, -namevalue, -name value, runs of
// flags in one argument (-nosoundwindowed, -nosound-windowed), flag suffixes + (on) and
// - (off), and @file (a UTF-16 file of further arguments). Names are compared without
// regard to the case of A-Z. The parse stops at the first argument it cannot take.
#pragma once
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Types.h"

// Value types, bits 8-10 of an option's flags word.
enum : u32 {
    CMD_TYPE_MASK = 0x700,
    CMD_TYPE_FLAG = 0,
    CMD_TYPE_TEXT = 0x300,
    CMD_TYPE_NUMBER = 0x400,
};

// One option row of the caller's table.
struct CmdOption {
    u32 flags;          // value type in bits 8-10; the low byte is 0
    const wchar* name;  // the option's name without its leading '-' or '/'
    u32 id;             // the id the values are asked by
};

// One parsed option, in row order.
struct CmdEntry {
    u32 flags;
    const wchar* name;
    u32 id;
    uintptr_t value;  // flag 0/1, number, or the address of the text (never null)
    wchar* copy;      // the parser's own copy of a text value, or null
    u32 nameLength;   // characters
    u32 given;        // 1 once a value was set
};

typedef Handle HCmdParser;

// Access key of parser handles ('cmd').
enum : u32 { CMD_PARSER_KEY = ((u32)'c' << 16) | ((u32)'m' << 8) | (u32)'d' };

// Deepest nesting of response files; a deeper one fails the parse.
enum : u32 { CMD_RESPONSE_MAX_DEPTH = 16 };
// Response files of this many bytes or more fail the parse.
enum : u32 { CMD_RESPONSE_MAX_BYTES = 4u << 20 };

// A parser over count rows (the rows and their names must outlive it). Close it with
// HandleClose.
HCmdParser CmdParserCreate(const CmdOption* rows, u32 count);
// Parses text, or the process command line without the program name when text is null.
// 1 when every argument was taken, else 0 (values set before the failing argument stay).
u32 CmdParserParse(HCmdParser parser, const wchar* text);
// The argument the last parse stopped at (cut to CMD_FAILURE_CHARS - 1 characters): an
// option that matches none, a bare argument, or "@name" of a response file that cannot be
// read; empty when the parse took every argument.
enum : u32 { CMD_FAILURE_CHARS = 260 };
const wchar* CmdParserGetFailure(HCmdParser parser);
// The id of the option that the last parse's final argument named without a value (a text or
// number option with nothing after it: left not given), or CMD_NO_OPTION.
enum : u32 { CMD_NO_OPTION = 0xFFFFFFFF };
u32 CmdParserGetUnfinished(HCmdParser parser);

// Values by option id: flag 0/1, the text (empty when not given), the number.
u32 CmdParserGetFlag(HCmdParser parser, u32 id);
const wchar* CmdParserGetString(HCmdParser parser, u32 id);
u32 CmdParserGetNumber(HCmdParser parser, u32 id);
// The entry of an option id; a handle that is no parser or an unknown id fails an assertion.
CmdEntry* CmdParserFindOption(HCmdParser parser, u32 id);
