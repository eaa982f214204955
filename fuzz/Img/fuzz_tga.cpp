// The TGA reader on arbitrary bytes.
#include "FuzzImg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzPicture(data, size, ImgTgaProbe, ImgTgaDecode);
    return 0;
}
