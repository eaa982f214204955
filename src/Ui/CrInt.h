// What character creation's pages share besides the context: the material of a picture.
#pragma once
#include "Base/Rtl/Types.h"
#include "Gr/Gr.h"

// A one-stage material showing the texture (a new handle; the texture keeps its own).
HGrMaterial CrTextureMaterial(HGrTexture texture);
// The same over an archive picture loaded with the texture flags; null when it does not load.
HGrMaterial CrPictureMaterial(u32 fileId, u32 textureFlags);
