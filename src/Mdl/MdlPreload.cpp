// The model preload cache: a model asked for ahead of need has its bloated stream opened so
// that the archive fetches it, then an instance made once the data is there, which keeps
// the model file in the file cache. At most 32 finished entries are kept, oldest dropped.
#include <list>
#include <unordered_map>

#include "Base/Rtl/File.h"
#include "Mdl/Mdl.h"
#include "Mdl/MdlBloat.h"
#include "Mdl/MdlInt.h"

namespace {

const u32 kKept = 32;

struct PreloadEntry {
    u32 id = 0;
    HFile stream = nullptr;
    HModel model = nullptr;
    bool pending = true;
    std::list<PreloadEntry*>::iterator order;
};

// Entries by id, the load order (oldest first) and the pending ones in the order asked.
struct Preloads {
    std::unordered_map<u32, PreloadEntry*> byId;
    std::list<PreloadEntry*> order;
    std::list<PreloadEntry*> pending;
};

Preloads& P() {
    static Preloads p;
    return p;
}

void Finish(PreloadEntry* e) {
    if (!e->pending || !FileIsDataReady(e->stream)) return;
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(e->id, name);
    const f32 origin[3] = {0, 0, 0};
    e->model = ModelCreateAt(name, origin);
    e->pending = false;
    P().pending.remove(e);
    HandleClose(e->stream);
    e->stream = nullptr;
}

void Drop(PreloadEntry* e) {
    Preloads& p = P();
    ModelCloseHandle(e->stream);
    ModelCloseHandle(e->model);
    p.order.erase(e->order);
    if (e->pending) p.pending.remove(e);
    p.byId.erase(e->id);
    delete e;
}

}  // namespace

u32 ModelPreload(const wchar* name) {
    u32 id = FileNameToId(name);
    if (!id) return 1;
    Preloads& p = P();
    auto found = p.byId.find(id);
    if (found != p.byId.end()) {
        PreloadEntry* e = found->second;
        Finish(e);
        p.order.splice(p.order.end(), p.order, e->order);
        return e->model ? 1 : 0;
    }
    if (ModelFileIsCached(MDL_KIND_GEOMETRY, name) || !FileArchiveHasIdStream(nullptr, id, MDL_STREAM_BLOATED))
        return 1;
    auto* e = new PreloadEntry;
    e->id = id;
    e->stream = FileArchiveOpenId(nullptr, id, MDL_STREAM_BLOATED, FILE_OPEN_READ, nullptr);
    if (!e->stream) {
        delete e;
        return 1;
    }
    p.byId[id] = e;
    e->order = p.order.insert(p.order.end(), e);
    p.pending.push_back(e);
    Finish(e);
    return e->model ? 1 : 0;
}

void ModelPreloadStep() {
    Preloads& p = P();
    for (auto it = p.pending.begin(); it != p.pending.end();) {
        PreloadEntry* e = *it++;
        Finish(e);
    }
    for (auto it = p.order.begin(); p.byId.size() > kKept && it != p.order.end();) {
        PreloadEntry* e = *it++;
        if (!e->pending) Drop(e);
    }
}

void ModelPreloadClear() {
    Preloads& p = P();
    while (!p.order.empty()) Drop(p.order.front());
}
