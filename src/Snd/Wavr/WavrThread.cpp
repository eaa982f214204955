// The library's threads and the non-blocking loader.
#include "Snd/Wavr/WavrThread.h"

#include <cstring>

#include "Host/Thread/HostThread.h"
#include "Snd/Wavr/WavrMem.h"
#include "Snd/Wavr/WavrSound.h"
#include "Snd/Wavr/WavrSystem.h"

namespace WAVR {

int WavrThread::initThread(const char* name, Routine routine, void* parameter, int priority, int, bool useWake,
                           int period) {
    if (priority < -2 || priority > 3) return ERR_INVALID_PARAM;
    WavrStrNCpy(mName, name ? name : "?????", 255);
    mRoutine = routine;
    mParameter = parameter;
    mSleepPeriod = period;
    if (useWake) {
        int r = WavrOsSemaphoreCreate(&mWakeSemaphore);
        if (r != OK) return r;
    }
    mRunning = true;
    mStarted = false;
    int r = WavrOsThreadCreate(mName, Entry, this, priority, &mHandle);
    if (r != OK) {
        mRunning = false;
        if (mWakeSemaphore) WavrOsSemaphoreFree(mWakeSemaphore);
        mWakeSemaphore = nullptr;
        return r;
    }
    while (!mStarted) WavrOsSleep(1);
    return OK;
}

void WavrThread::Entry(void* self) { static_cast<WavrThread*>(self)->run(); }

void WavrThread::run() {
    uint64_t id = WavrOsThreadId();
    WavrGlobal().memory.threadSlot(id);
    mStarted = true;
    while (mRunning) {
        if (mWakeSemaphore) WavrOsSemaphoreWait(mWakeSemaphore);
        if (!mRunning) break;
        if (mRoutine) mRoutine(mParameter);
        else threadFunc();
        if (mSleepPeriod > 0) WavrOsSleep((uint32_t)mSleepPeriod);
    }
    WavrGlobal().memory.releaseThreadSlot(id);
    if (mEndSemaphore) WavrOsSemaphoreSignal(mEndSemaphore);
}

int WavrThread::closeThread() {
    if (!mHandle) return OK;
    WavrOsSemaphoreCreate(&mEndSemaphore);
    mRunning = false;
    if (mWakeSemaphore) WavrOsSemaphoreSignal(mWakeSemaphore);
    if (mEndSemaphore) WavrOsSemaphoreWait(mEndSemaphore);
    WavrOsThreadClose(mHandle);
    mHandle = nullptr;
    if (mWakeSemaphore) WavrOsSemaphoreFree(mWakeSemaphore);
    if (mEndSemaphore) WavrOsSemaphoreFree(mEndSemaphore);
    mWakeSemaphore = mEndSemaphore = nullptr;
    if (ownedBlock) WAVR_FREE(ownedBlock);
    ownedBlock = nullptr;
    return OK;
}

int WavrThread::wakeupThread() {
    if (mWakeSemaphore) WavrOsSemaphoreSignal(mWakeSemaphore);
    return OK;
}

// ---- the non-blocking loader ----

namespace {
// The sound whose completion callback runs on this thread, until the callback releases it.
thread_local const SoundI* t_completing = nullptr;

struct LoaderList {
    LinkedListNode head;
    std::recursive_mutex lock;
    LoaderList() { head.initNode(); }
};
LoaderList& Loaders() {
    static LoaderList* l = new LoaderList;
    return *l;
}
}  // namespace

bool AsyncThread::inCompletionOf(const SoundI* sound) { return sound && t_completing == sound; }

void AsyncThread::completionReleased(const SoundI* sound) {
    if (sound && t_completing == sound) t_completing = nullptr;
}

int AsyncThread::getAsyncThread(SoundI* sound, AsyncThread** out) {
    LoaderList& list = Loaders();
    std::lock_guard<std::recursive_mutex> g(list.lock);
    AsyncThread* t = nullptr;
    if (!list.head.isEmpty()) {
        t = static_cast<AsyncThread*>(list.head.next->data);
    } else {
        t = WAVR_NEW(AsyncThread);
        if (!t) return ERR_MEMORY;
        t->mListNode.initNode();
        t->mListNode.data = t;
        t->mWaiting.initNode();
        t->mCallbacks.initNode();
        int r = WavrOsCriticalSectionCreate(&t->mLock);
        if (r == OK) r = t->initThread("WAVR thread for WAVR_NONBLOCKING", nullptr, nullptr, 1, 0, true, 0);
        if (r != OK) {
            if (t->mLock) WavrOsCriticalSectionFree(t->mLock);
            WavrDelete(t);
            return r == ERR_MEMORY ? r : ERR_MEMORY;
        }
        t->mThreadRunning = true;
        t->mListNode.addBefore(&list.head);
    }
    if (sound && sound->async) sound->async->thread = t;
    *out = t;
    return OK;
}

int AsyncThread::queueSound(SoundI* sound) {
    if (!sound || !sound->async) return ERR_INVALID_PARAM;
    {
        CriticalScope lock(mLock);
        sound->async->node.data = sound;
        sound->async->node.addBefore(&mWaiting);
    }
    return wakeupThread();
}

int AsyncThread::addCallback(AsyncCallback* cb) {
    CriticalScope lock(mLock);
    cb->node.data = cb;
    cb->node.addBefore(&mCallbacks);
    return OK;
}

int AsyncThread::removeCallback(AsyncCallback* cb) {
    CriticalScope lock(mLock);
    cb->node.removeNode();
    return OK;
}

int AsyncThread::threadFunc() {
    if (!isRunning()) return OK;
    SoundI* sound = nullptr;
    {
        CriticalScope lock(mLock);
        if (!mWaiting.isEmpty()) {
            sound = static_cast<SoundI*>(mWaiting.next->data);
            sound->async->node.removeNode();
            mBusy = true;
        }
    }
    if (sound) {
        AsyncData* a = sound->async;
        a->busy = true;
        int r = OK;
        if (a->operation == 1) {
            CreateSoundExInfo* ex = a->hasExInfo ? reinterpret_cast<CreateSoundExInfo*>(a->exInfo) : nullptr;
            const void* name = a->data ? a->data : static_cast<const void*>(a->name);
            SoundI* target = sound;
            r = sound->system->createSoundInternal(name, a->mode & ~MODE_NONBLOCKING, ex, &target, true);
        } else if (a->operation == 5) {
            Stream* st = static_cast<Stream*>(sound);
            r = st->setPosition(0, TIMEUNIT_PCM);
            if (r == OK) r = st->fill();
        }
        a->thread = nullptr;
        a->fileResult = r;
        sound->openState = r == OK ? OPENSTATE_READY : OPENSTATE_ERROR;
        if (sound->parent) sound->parent->openState = sound->openState.load();
        mBusy = false;
        if (a->callback) {
            sound->userData = a->userData;
            // The callback may release the sound; then neither it nor its loader record is
            // touched again.
            t_completing = sound;
            a->callback(sound, r);
            bool released = t_completing != sound;
            t_completing = nullptr;
            if (!released) a->busy = false;
        } else {
            a->busy = false;
        }
        if (ownedBySound) releaseWhenIdle = true;
    }
    CriticalScope lock(mLock);
    for (LinkedListNode* n = mCallbacks.next; n != &mCallbacks;) {
        LinkedListNode* next = n->next;
        AsyncCallback* cb = static_cast<AsyncCallback*>(n->data);
        WavrOsCriticalSectionLeave(mLock);
        int r = cb->routine(cb->parameter);
        WavrOsCriticalSectionEnter(mLock);
        if (r != OK) return r;
        n = next;
    }
    return OK;
}

int AsyncThread::reallyRelease() {
    {
        CriticalScope lock(mLock);
        while (!mWaiting.isEmpty()) mWaiting.next->removeNode();
    }
    mListNode.removeNode();
    closeThread();
    WavrOsCriticalSectionFree(mLock);
    WavrDelete(this);
    return OK;
}

int AsyncThread::releaseIdle() {
    LoaderList& list = Loaders();
    std::lock_guard<std::recursive_mutex> g(list.lock);
    for (LinkedListNode* n = list.head.next; n != &list.head;) {
        LinkedListNode* next = n->next;
        AsyncThread* t = static_cast<AsyncThread*>(n->data);
        if (t->releaseWhenIdle && !t->isBusy()) t->reallyRelease();
        n = next;
    }
    return OK;
}

int AsyncThread::shutDown() {
    LoaderList& list = Loaders();
    std::lock_guard<std::recursive_mutex> g(list.lock);
    while (!list.head.isEmpty()) static_cast<AsyncThread*>(list.head.next->data)->reallyRelease();
    return OK;
}

}  // namespace WAVR
