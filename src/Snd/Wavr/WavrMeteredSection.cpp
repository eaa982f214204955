/*
 * Hands out a limited number of units to threads, keeping the count in a small heap block and
 * parking threads that find none. enter and leave change the counts under the block's lock word;
 * enter registers as a waiter before it releases that word, so a leave that follows sees it and
 * posts a wake-up. A wake-up carries no unit: the woken thread loops and competes for one again.
 * close frees the block, so no thread may still be using the section by then.
 */
#include "Snd/Wavr/WavrMeteredSection.h"

#include <chrono>
#include <cstring>

#include "Snd/Wavr/WavrMem.h"
#include "Snd/Wavr/WavrOs.h"

namespace WAVR {

namespace {

thread_local int t_lastError = 0;

}  // namespace

int MeteredSection::lastError() { return t_lastError; }

MeteredSection* MeteredSection::create(int initialCount, int maximumCount, const char* name) {
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount ||
        (name && WavrStrLen(name) > 128)) {
        t_lastError = kErrorInvalidParameter;
        return nullptr;
    }
    MeteredSection* s = WAVR_NEW(MeteredSection);
    if (!s) return nullptr;
    s->mBlock = static_cast<SharedBlock*>(WAVR_CALLOC(sizeof(SharedBlock)));
    if (!s->mBlock) {
        close(s);
        return nullptr;
    }
    s->mBlock->lock = 0;
    s->mBlock->waiters = 0;
    s->mBlock->available = initialCount;
    s->mBlock->maximum = maximumCount;
    s->mBlock->initialised.exchange(1);
    return s;
}

void MeteredSection::close(MeteredSection* section) {
    if (!section) return;
    WAVR_FREE(section->mBlock);
    WavrDelete(section);
}

// exchange returns the old value, so 0 means this caller took the lock. It is not recursive:
// calling available or waiters while holding it would hang.
void MeteredSection::acquireLock() const {
    while (mBlock->lock.exchange(1) == 1) WavrOsSleep(1);
}

void MeteredSection::releaseLock() const { mBlock->lock.exchange(0); }

int MeteredSection::available() const {
    acquireLock();
    int n = mBlock->available;
    releaseLock();
    return n;
}

int MeteredSection::waiters() const {
    acquireLock();
    int n = mBlock->waiters;
    releaseLock();
    return n;
}

void MeteredSection::setEvent() {
    std::lock_guard<std::mutex> g(mEvent.mutex);
    mEvent.pending++;
    mEvent.cv.notify_one();
}

bool MeteredSection::waitEvent(int timeoutMs) {
    std::unique_lock<std::mutex> g(mEvent.mutex);
    if (timeoutMs < 0) {
        mEvent.cv.wait(g, [this] { return mEvent.pending > 0; });
    } else if (!mEvent.cv.wait_for(g, std::chrono::milliseconds(timeoutMs), [this] { return mEvent.pending > 0; })) {
        return false;
    }
    mEvent.pending--;
    return true;
}

int MeteredSection::enter(int timeoutMs) {
    for (;;) {
        acquireLock();
        if (mBlock->available > 0) {
            mBlock->available--;
            releaseLock();
            return 0;
        }
        mBlock->waiters++;
        releaseLock();
        if (!waitEvent(timeoutMs)) {
            // A waiter that gives up no longer counts as waiting.
            acquireLock();
            // A leave may have counted this waiter off between the time-out and the lock, so the
            // count can already be 0.
            if (mBlock->waiters > 0) mBlock->waiters--;
            releaseLock();
            return kWaitTimeout;
        }
    }
}

bool MeteredSection::leave(int count, int* previousCount) {
    acquireLock();
    if (previousCount) *previousCount = mBlock->available;
    // The sum is made in 64 bits so a huge count cannot wrap past the test. With 2 available and a
    // maximum of 3, a count of 2 is refused and nothing changes.
    if (count < 0 || (int64_t)mBlock->available + count > mBlock->maximum) {
        releaseLock();
        t_lastError = kErrorInvalidParameter;
        return false;
    }
    mBlock->available += count;
    for (int i = 0; i < count && mBlock->waiters > 0; i++) {
        mBlock->waiters--;
        setEvent();
    }
    releaseLock();
    return true;
}

}  // namespace WAVR
