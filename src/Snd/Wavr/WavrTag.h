// Metadata tags collected per codec, per file and per sound.
#pragma once
#include "Snd/Wavr/WavrTypes.h"

namespace WAVR {

enum TagType : int { TAGTYPE_ID3V1 = 1, TAGTYPE_ID3V2 = 2, TAGTYPE_SHOUTCAST = 4, TAGTYPE_ICECAST = 5 };
enum TagDataType : int {
    TAGDATATYPE_BINARY = 0,
    TAGDATATYPE_STRING = 3,
    TAGDATATYPE_STRING_UTF16 = 4,
    TAGDATATYPE_STRING_UTF16BE = 5,
    TAGDATATYPE_STRING_UTF8 = 6,
};

// A copy handed to the caller; name and data point into the tag list.
struct Tag {
    int type;
    int dataType;
    const char* name;
    const void* data;
    unsigned dataLength;
    bool updated;
};

struct TagNode {
    LinkedListNode node;
    int type = 0;
    int dataType = 0;
    char* name = nullptr;
    void* data = nullptr;
    unsigned dataLength = 0;
    bool updated = false;
    bool unique = false;

    int init(int type, const char* name, const void* data, unsigned length, int dataType);
    int replaceData(const void* data, unsigned length);
    void release();
};

class WavrTagList {
public:
    WavrTagList();
    ~WavrTagList();
    int add(int type, const char* name, const void* data, unsigned length, int dataType, bool unique);
    // Moves every tag of `other` into this list.
    int merge(WavrTagList* other);
    int count(int* all, int* updated) const;
    int get(const char* name, int index, Tag* out);
    TagNode* find(const char* name, int type);
    void clear();

private:
    LinkedListNode mHead;
};

}  // namespace WAVR
