// The PCX and DCX readers on arbitrary bytes.
#include "FuzzImg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzPicture(data, size, ImgPcxProbe, ImgPcxDecode);
    FuzzPicture(data, size, ImgDcxProbe, ImgDcxDecode);
    return 0;
}
