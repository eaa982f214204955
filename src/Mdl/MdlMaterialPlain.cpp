// The plain material set of a geometry record: one untextured white material per material
// record and per binary material, until the model materials (stages, effects and the shared
// material cache) take their place.
#include "Gr/GrBuild.h"
#include "Mdl/MdlInt.h"

void ModelGeometryGetMaterials(ModelGeometry* g, u32, const HGrTexture*, std::vector<HGrMaterial>* out) {
    const u8 white[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    size_t n = g->materials.size() / 7 + g->binaryMaterials.size() / 9;
    out->clear();
    for (size_t i = 0; i < n; ++i) out->push_back(GrBuildColorMaterialDefault(white));
}

void ModelGeometryReleaseMaterials(ModelGeometry*, std::vector<HGrMaterial>* materials) {
    for (HGrMaterial h : *materials) HandleCloseSafe(h);
    materials->clear();
}
