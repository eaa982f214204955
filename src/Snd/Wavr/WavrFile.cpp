/*
 * Reads sound files from disk or memory through one buffered front, with optional filling in the
 * background. open() allocates a one-block buffer and calls the back end; read() copies out of the
 * buffer, while checkBuffer() decides whether to fill it, realign it after a seek or hand the next
 * block to a file thread. enableDoubleBuffer() comes after open() and joins the file to such a
 * thread. Reader and thread share the fill state, guarded by flags and a semaphore. close() must
 * come before destruction, as it waits for a running fill and takes the file off its thread.
 */
#include "Snd/Wavr/WavrFile.h"
#include "Snd/Wavr/WavrNet.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "Snd/Wavr/WavrMem.h"
#include "Snd/Wavr/WavrSystem.h"

namespace WAVR {

namespace {

// Marks a length not known yet, and in mFilledEnd a buffer whose contents no longer count.
constexpr unsigned kUnknownLength = 0xFFFFFFFFu;

// Swaps the nibbles, then the bit pairs, then single bits: 0x01 becomes 0x10, 0x40 and at last
// 0x80.
uint8_t ReverseBits(uint8_t b) {
    b = (uint8_t)((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = (uint8_t)((b & 0xCC) >> 2 | (b & 0x33) << 2);
    b = (uint8_t)((b & 0xAA) >> 1 | (b & 0x55) << 1);
    return b;
}

}  // namespace

WavrFile::WavrFile(SystemI* system) : mSystem(system) {
    // The file thread finds the file again through its list node.
    threadNode.data = this;
    if (system) mBlockSize = system->streamBufferBytesDefault();
}

// Frees the buffer alone. The semaphore and the place on the file thread are given back in
// close(), so that has to come first.
WavrFile::~WavrFile() {
    if (mBufferMemory) WAVR_FREE(mBufferMemory);
}

// Replaces the constructor's choices and so belongs before open(). A block size of 0 makes the
// file unbuffered.
int WavrFile::init(SystemI* system, unsigned blockSize) {
    mSystem = system;
    mBlockSize = blockSize;
    return OK;
}

namespace {

const FileObservers* Observers(SystemI* s) { return s ? &s->fileObservers() : nullptr; }

}  // namespace

int WavrFile::open(const void* name, unsigned length, bool unicode, const char* key) {
    mFlags &= ~(FILE_FLAG_SWAP_ENDIAN | FILE_FLAG_WAITING | FILE_FLAG_CANCEL);
    mReadOffset = mFillOffset = mBlockFill = mPosition = mNextFill = mBytesRead = 0;
    mFilledEnd = kUnknownLength;
    mPercent = 0;
    mLastFillResult = OK;
    mLength = length;
    if (unicode) mFlags |= FILE_FLAG_UNICODE;
    else mFlags &= ~FILE_FLAG_UNICODE;
    mKeyLength = 0;
    mKeyPosition = 0;
    if (key) {
        // Takes at most 32 bytes of the key, without its terminator; a longer key is cut. A length
        // of 0 means the data is not keyed.
        while (mKeyLength < 32 && key[mKeyLength]) {
            mKey[mKeyLength] = (uint8_t)key[mKeyLength];
            mKeyLength++;
        }
    }
    if (mBlockSize > 0) {
        mBufferMemory = WAVR_ALLOC(mBlockSize);
        if (!mBufferMemory) return ERR_MEMORY;
        mBuffer = static_cast<uint8_t*>(mBufferMemory);
        mBufferSize = mBlockSize;
    }
    unsigned size = 0;
    int r = reallyOpen(name, &size);
    if (r != OK) {
        WAVR_FREE(mBufferMemory);
        mBufferMemory = nullptr;
        mBuffer = nullptr;
        mBufferSize = 0;
        return r;
    }
    mFileSize = size;
    mFlags |= FILE_FLAG_REMEMBER_NAME;
    if (const FileObservers* o = Observers(mSystem); o && o->open) o->open(name, unicode, size, handle, userData);
    // A given length of 0 stands for the whole file.
    if (mLength == 0) mLength = mFileSize;
    mEnd = mLength.load();
    return OK;
}

// Uses the semaphore as a gate: taking it waits for the fill to end, and giving it back at once
// leaves it free for the next taker.
void WavrFile::waitForFill() {
    if ((mFlags & FILE_FLAG_FILLING) && mFillSemaphore) {
        WavrOsSemaphoreWait(mFillSemaphore);
        WavrOsSemaphoreSignal(mFillSemaphore);
    }
}

// The flag ends the loop in fill() after the read under way; reallyCancel() lets the back end
// break off that read itself.
int WavrFile::cancel() {
    mFlags |= FILE_FLAG_CANCEL;
    return reallyCancel();
}

// The order matters: the fill is stopped and waited for and the file leaves its thread before the
// handle, semaphore and buffer go, since fill() uses all three.
int WavrFile::close() {
    cancel();
    waitForFill();
    if (mThread) FileThread::leave(this);
    int r = reallyClose();
    if (mFillSemaphore) {
        WavrOsSemaphoreFree(mFillSemaphore);
        mFillSemaphore = nullptr;
    }
    if (const FileObservers* o = Observers(mSystem); o && o->close) o->close(handle, userData);
    if (mBufferMemory) WAVR_FREE(mBufferMemory);
    mBufferMemory = nullptr;
    mBuffer = nullptr;
    mBufferSize = 0;
    return r;
}

// Starts the buffer again at the whole buffer length that holds mPosition. With a 4096-byte buffer
// and position 10000, filling begins at 8192 and the reader stands at offset 1808. The window
// counts as invalid until a fill has succeeded.
int WavrFile::realign() {
    waitForFill();
    mReadOffset = mBufferSize ? mPosition % mBufferSize : 0;
    unsigned position = mPosition;
    mNextFill = mBufferSize ? position - position % mBufferSize : position;
    mFillOffset = 0;
    mBlockFill = 0;
    mFilledEnd = kUnknownLength;
    int r = reallySeek(mStartOffset + mNextFill);
    if (const FileObservers* o = Observers(mSystem); o && o->seek) o->seek(handle, mStartOffset + mNextFill, userData);
    return r;
}

// Fills one block at mFillOffset. A synchronous call takes the semaphore itself; for the file
// thread checkBuffer() has already taken it. Both are released at the end here.
int WavrFile::fill(bool synchronous) {
    if (synchronous && mFillSemaphore) WavrOsSemaphoreWait(mFillSemaphore);
    int r = OK;
    unsigned want = mBlockSize;
    unsigned got = 0;
    // A back end may deliver less than asked, so reading goes on until the block is full, an error
    // or zero bytes come back, or the file is cancelled.
    while (got < want) {
        unsigned n = 0;
        r = reallyRead(mBuffer + mFillOffset + got, want - got, &n);
        if (const FileObservers* o = Observers(mSystem); o && o->read)
            o->read(handle, mBuffer + mFillOffset + got, n, mStartOffset + mBytesRead, userData);
        got += n;
        mBytesRead += n;
        if (mBufferSize) {
            // How far the data read runs ahead of the reader, as a share of the buffer. It is
            // signed and clamped because the reader may have been moved past it.
            int64_t p = ((int64_t)mBytesRead - mPosition) * 100 / mBufferSize;
            mPercent = p < 0 ? 0 : p > 100 ? 100 : (int)p;
        }
        if (r != OK || n == 0 || (mFlags & FILE_FLAG_CANCEL)) break;
    }
    // A short block without an error means the end of the data, except when a cancel cut it short.
    if (r == OK && got < want && !(mFlags & FILE_FLAG_CANCEL)) r = ERR_FILE_EOF;
    if (r == ERR_FILE_EOF && mLength == kUnknownLength) mLength = mEnd = mBytesRead.load();
    // The rest of a short block is never read (requests are cut at the length); keep it quiet.
    if (got < want) memset(mBuffer + mFillOffset + got, 0, want - got);
    mFlags |= (mFillOffset == 0 ? FILE_FLAG_BLOCK0_FILLED : FILE_FLAG_BLOCK1_FILLED);
    // Goes on to the other half, or back to 0 when the buffer is a single block.
    mFillOffset = mBufferSize ? (mFillOffset + mBlockSize) % mBufferSize : 0;
    // Flags and result are settled before the semaphore is released, so whoever waits on it sees a
    // finished fill.
    mFlags &= ~(FILE_FLAG_FILLING | FILE_FLAG_ASYNC_FILL);
    mLastFillResult = r;
    if (mFillSemaphore) WavrOsSemaphoreSignal(mFillSemaphore);
    return r;
}

// Makes sure the reader's block is in the buffer. d counts the blocks from the reader's block to
// the end of the filled window: 0 means the window is used up, -1 that it cannot be used.
int WavrFile::checkBuffer() {
    // A hard error is kept and answered again without another try until the file is reopened.
    if (mLastFillResult != OK && mLastFillResult != ERR_FILE_DISK_EJECTED && mLastFillResult != ERR_FILE_EOF)
        return mLastFillResult;
    bool doubleBuffered = mBufferSize > mBlockSize;
    int d = -1;
    bool windowValid = mFilledEnd == mNextFill;
    if (windowValid && mPosition <= mNextFill &&
        (!doubleBuffered || (mFlags & FILE_FLAG_FILLING) ||
         (mPosition + mBlockSize >= mNextFill))) {
        // Rounds up. With blocks of 4096 and mNextFill at 8192, position 5000 gives (3192 + 4095)
        // / 4096 = 1 and position 8192 gives 0.
        d = (int)((mNextFill - mPosition + mBlockSize - 1) / mBlockSize);
        int64_t p = mBufferSize ? ((int64_t)mBytesRead - mPosition) * 100 / mBufferSize : 0;
        mPercent = p < 0 ? 0 : p > 100 ? 100 : (int)p;
    }
    // At 2 the block being filled is the one after the reader's, so there is no need to wait. In
    // the other cases it may be the very block the reader wants.
    if (d != 2) waitForFill();
    if (doubleBuffered && d == 1 && mThread) {
        // Taken here on the thread's behalf, before it is woken, so that no reader slips in
        // between the wake and the start of the fill.
        if (mFillSemaphore) WavrOsSemaphoreWait(mFillSemaphore);
        mFlags |= FILE_FLAG_FILLING | FILE_FLAG_ASYNC_FILL;
        // Counted as filled in advance; FILE_FLAG_FILLING tells readers that the block is still on
        // its way.
        mNextFill += mBlockSize;
        mFilledEnd = mNextFill;
        // The semaphore stays taken until the file thread's fill releases it.
        mThread->wake();
        return OK;
    }
    if ((d == 2 && doubleBuffered) || (d == 1 && !doubleBuffered)) return OK;
    // At 0 the back end already stands at the next block and simply reads on. Other cases need a
    // seek, which a stream that cannot seek does without.
    if (d != 0 && isSeekable()) {
        int r = realign();
        if (r != OK) return r;
    }
    int r = fill(true);
    if (!(r == ERR_FILE_EOF && !doubleBuffered && mLength == kUnknownLength)) mNextFill += mBlockSize;
    mFilledEnd = mNextFill;
    if (r != OK && r != ERR_FILE_EOF) return r;
    // After a realign the reader may stand in the second half. With blocks of 4096 and position
    // 13000, the first fill brings 8192 to 12287 and this one the reader's block.
    if (mReadOffset >= mBlockSize && doubleBuffered) {
        r = fill(true);
        mNextFill += mBlockSize;
        mFilledEnd = mNextFill;
    }
    return r;
}

// Answers ERR_FILE_EOF when fewer bytes were left than asked for, yet the bytes that were there
// are still delivered and counted, so callers must look at elementsRead as well.
int WavrFile::read(void* buffer, unsigned elementSize, unsigned count, unsigned* elementsRead) {
    if (elementsRead) *elementsRead = 0;
    if (!buffer || !elementSize) return ERR_INVALID_PARAM;
    uint64_t want64 = (uint64_t)elementSize * count;
    if (want64 > 0x7FFFFFFFu) return ERR_INVALID_PARAM;
    unsigned bytes = (unsigned)want64;
    int result = OK;
    // With a length of 1000 and position 900, a request for 200 bytes is cut to 100. Standing
    // exactly at the end gives no bytes and ERR_FILE_EOF; standing beyond it is ERR_FILE_BAD.
    if (mLength != kUnknownLength && (uint64_t)mPosition + bytes > mLength) {
        if (mPosition > mLength) return ERR_FILE_BAD;
        bytes = mLength - mPosition;
        result = ERR_FILE_EOF;
    }
    uint8_t* out = static_cast<uint8_t*>(buffer);
    unsigned done = 0;
    while (done < bytes) {
        unsigned remaining = bytes - done;
        // Without a buffer the back end writes straight into the caller's memory.
        if (mBufferSize == 0) {
            unsigned n = 0;
            int r = reallyRead(out + done, remaining, &n);
            if (const FileObservers* o = Observers(mSystem); o && o->read) o->read(handle, out + done, n, mPosition, userData);
            done += n;
            mPosition += n;
            if (r != OK || n == 0) {
                result = r == OK ? ERR_FILE_EOF : r;
                break;
            }
            continue;
        }
        // Large aligned reads skip the buffer and save a copy. This is kept to single-block
        // buffers, where no file thread reads ahead.
        if (mBlockSize == mBufferSize && remaining > mBlockSize && mReadOffset == 0 && isSeekable()) {
            // The back end is moved only if it does not already stand at the reader's place.
            if (mNextFill != mPosition) {
                mNextFill = mPosition;
                int r = reallySeek(mStartOffset + mPosition);
                if (r != OK) return r;
            }
            // Whole blocks only: of 10000 bytes with blocks of 4096, 8192 go direct and the
            // remaining 1808 come through the buffer.
            unsigned whole = remaining - remaining % mBlockSize;
            unsigned n = 0;
            int r = reallyRead(out + done, whole, &n);
            if (const FileObservers* o = Observers(mSystem); o && o->read) o->read(handle, out + done, n, mPosition, userData);
            mBytesRead = mNextFill + n;
            mNextFill += n;
            mFilledEnd = kUnknownLength;  // the buffer no longer holds the block before the reader
            done += n;
            mPosition += n;
            if (r != OK && r != ERR_FILE_EOF) return r;
            if (n == 0 || r == ERR_FILE_EOF) {
                result = ERR_FILE_EOF;
                break;
            }
            continue;
        }
        int r = checkBuffer();
        if (r == ERR_FILE_EOF) {
            // Ignored while data remains, or while the length is still unknown.
        } else if (r != OK) {
            result = r;
            break;
        }
        // Stops at the block's end, so checkBuffer() is asked again for each block.
        unsigned inBlock = mBlockSize - (mReadOffset % mBlockSize);
        unsigned n = remaining < inBlock ? remaining : inBlock;
        // Never past what the file really holds.
        if (mLength != kUnknownLength && mPosition + n > mLength) n = mLength - mPosition;
        // Happens when a fill has just found the real end of the file; without the break the loop
        // would not end.
        if (n == 0) {
            result = ERR_FILE_EOF;
            break;
        }
        memcpy(out + done, mBuffer + mReadOffset, n);
        mReadOffset += n;
        if (mReadOffset >= mBufferSize) mReadOffset = 0;
        done += n;
        mPosition += n;
    }
    // Swapping applies to elements of 2 or 4 bytes; an incomplete element at the end stays as it
    // is.
    if (elementSize == 2 && (mFlags & FILE_FLAG_SWAP_ENDIAN)) {
        for (unsigned i = 0; i + 1 < done; i += 2) {
            uint8_t t = out[i];
            out[i] = out[i + 1];
            out[i + 1] = t;
        }
    } else if (elementSize == 4 && (mFlags & FILE_FLAG_SWAP_ENDIAN)) {
        for (unsigned i = 0; i + 3 < done; i += 4) {
            uint8_t a = out[i], b = out[i + 1];
            out[i] = out[i + 3];
            out[i + 1] = out[i + 2];
            out[i + 2] = b;
            out[i + 3] = a;
        }
    }
    // Undoes the keying byte by byte: combine with the key by XOR, then reverse the bits. The key
    // position carries over from one read to the next, and seek() sets it again.
    if (mKeyLength) {
        for (unsigned i = 0; i < done; i++) {
            out[i] = ReverseBits((uint8_t)(out[i] ^ mKey[mKeyPosition]));
            if (++mKeyPosition >= mKeyLength) mKeyPosition = 0;
        }
    }
    if (elementsRead) *elementsRead = done / elementSize;
    return result;
}

// The target is held between 0 and a known length, so a seek past either end lands on that end and
// is no error.
int WavrFile::seek(int offset, int origin) {
    int64_t target;
    if (origin == 0) target = offset;
    else if (origin == 1) target = (int64_t)mPosition + offset;
    else if (origin == 2) target = (int64_t)mLength + offset;
    else return ERR_INVALID_PARAM;
    if (target < 0) target = 0;
    if (mLength != kUnknownLength && target > mLength) target = mLength;
    unsigned t = (unsigned)target;
    // A stream that cannot seek can move only within what it holds: the first block before
    // anything was read, afterwards the current one. With blocks of 4096 and mNextFill at 8192,
    // targets from 4096 to 8192 are accepted.
    if (!isSeekable() && mBufferSize) {
        bool nothingFilled = mBytesRead == 0;
        if (nothingFilled && t >= mBlockSize) return ERR_FILE_CANT_SEEK;
        if (!nothingFilled && mBufferSize == mBlockSize &&
            (t + mBlockSize < mNextFill || t > mNextFill))
            return ERR_FILE_CANT_SEEK;
    }
    // The key repeats from the start of the data: position 70 with a key of 32 bytes is key byte
    // 6.
    if (mKeyLength) mKeyPosition = (int)(t % (unsigned)mKeyLength);
    mPosition = t;
    // With a buffer just the reader's place changes; the next checkBuffer() moves the back end if
    // the window does not fit.
    if (mBufferSize) {
        mReadOffset = t % mBufferSize;
        return OK;
    }
    int r = reallySeek(mStartOffset + t);
    if (const FileObservers* o = Observers(mSystem); o && o->seek) o->seek(handle, mStartOffset + t, userData);
    return r;
}

int WavrFile::tell(unsigned* position) {
    if (!position) return ERR_INVALID_PARAM;
    *position = mPosition;
    return OK;
}

int WavrFile::setStartOffset(unsigned offset) {
    mStartOffset = offset;
    // Buffered data was placed by the old start: the next read fills again.
    mFilledEnd = kUnknownLength;
    if (mLength != kUnknownLength) {
        // In a file of 1000 bytes a start at 200 cuts a length of 1000 to 800; a start beyond the
        // file leaves 0.
        unsigned remain = mFileSize > offset ? mFileSize - offset : 0;
        if (mLength > remain) mLength = remain;
        mEnd = mLength.load();
    }
    if (mBufferSize) return OK;
    // Without a buffer the back end reads straight at the reader's place, which the new
    // start has moved.
    int r = reallySeek(mStartOffset + mPosition);
    if (const FileObservers* o = Observers(mSystem); o && o->seek) o->seek(handle, mStartOffset + mPosition, userData);
    return r;
}

// Enlarges the buffer to two blocks, joins a file thread and fills ahead. initialData, if given,
// must hold a whole block of the new size.
int WavrFile::enableDoubleBuffer(unsigned size, const void* initialData) {
    if (!mBlockSize) return OK;
    if (!mFillSemaphore) {
        int r = WavrOsSemaphoreCreate(&mFillSemaphore);
        if (r != OK) return r;
        // Signalled once so that the first taker gets through.
        WavrOsSemaphoreSignal(mFillSemaphore);
    }
    if (size < 2048) size = 2048;
    unsigned old = mBlockSize;
    unsigned bigger = size > old ? size : old;
    // The new block is a whole multiple of the old one: old 2048 and size 5000 give 2 * 2048 =
    // 4096. It does not shrink.
    mBlockSize = old * (bigger / old);
    void* mem = WAVR_REALLOC(initialData ? nullptr : mBufferMemory, mBlockSize * 2);
    if (!mem) return ERR_MEMORY;
    if (initialData) {
        // The old buffer is freed only after the copy, so initialData may lie inside it.
        memcpy(mem, initialData, mBlockSize);
        if (mBufferMemory) WAVR_FREE(mBufferMemory);
    }
    mBufferMemory = mem;
    mBuffer = static_cast<uint8_t*>(mem);
    mBufferSize = mBlockSize * 2;
    int r = FileThread::join(this, !WavrStrNICmp(mName, "http://", 7));
    if (r != OK) return r;
    r = checkBuffer();
    // A file shorter than the first block ends during this fill, which is no failure.
    return r == ERR_FILE_EOF ? OK : r;
}

void WavrFile::setName(const char* name) {
    // Keeps the first 255 characters; DiskFile opens by the full path, not by this copy.
    WavrStrNCpy(mName, name ? name : "", 255);
    mName[255] = 0;
}

// ---- disk files ----

namespace {

std::string Utf8FromWide(const uint16_t* w) {
    std::string s;
    for (; *w; w++) {
        uint32_t c = *w;
        // Joins a surrogate pair into one code point: D83D DE00 becomes 0x1F600. Looking at w[1]
        // stays inside the string, since *w is not the terminator.
        if (c >= 0xD800 && c < 0xDC00 && w[1] >= 0xDC00 && w[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (w[1] - 0xDC00);
            w++;
        }
        if (c < 0x80) s += (char)c;
        else if (c < 0x800) s += (char)(0xC0 | c >> 6), s += (char)(0x80 | (c & 0x3F));
        else if (c < 0x10000)
            s += (char)(0xE0 | c >> 12), s += (char)(0x80 | ((c >> 6) & 0x3F)), s += (char)(0x80 | (c & 0x3F));
        else
            s += (char)(0xF0 | c >> 18), s += (char)(0x80 | ((c >> 12) & 0x3F)), s += (char)(0x80 | ((c >> 6) & 0x3F)),
                s += (char)(0x80 | (c & 0x3F));
    }
    return s;
}

}  // namespace

int DiskFile::reallyOpen(const void* name, unsigned* fileSize) {
    if (!name) return ERR_FILE_NOT_FOUND;
    std::string path = (mFlags & FILE_FLAG_UNICODE) ? Utf8FromWide(static_cast<const uint16_t*>(name))
                                                     : std::string(static_cast<const char*>(name));
    if (path.empty()) return ERR_FILE_NOT_FOUND;
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(path, ec);
    if (ec || abs.native().size() > 2047) return ERR_INVALID_PARAM;
    setName(abs.c_str());
    FILE* f = fopen(abs.c_str(), "rb");
    // Errors that mean there is no such file are told apart from those where it exists but cannot
    // be opened.
    if (!f) return (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG || errno == EINVAL) ? ERR_FILE_NOT_FOUND
                                                                                                      : ERR_FILE_BAD;
    if (fseeko(f, 0, SEEK_END) != 0) {
        fclose(f);
        return ERR_FILE_BAD;
    }
    off_t size = ftello(f);
    fseeko(f, 0, SEEK_SET);
    // The limit is one below kUnknownLength, so a real size cannot be mistaken for an unknown one.
    if (size < 0 || size > 0xFFFFFFFELL) {
        fclose(f);
        return ERR_FILE_BAD;
    }
    mHandle = f;
    *fileSize = (unsigned)size;
    mFlags |= FILE_FLAG_SEEKABLE;
    return OK;
}

int DiskFile::reallyClose() {
    if (!mHandle) return ERR_FILE_BAD;
    fclose(static_cast<FILE*>(mHandle));
    mHandle = nullptr;
    return OK;
}

int DiskFile::reallyRead(void* buffer, unsigned size, unsigned* read) {
    *read = 0;
    if (!mHandle) return ERR_FILE_BAD;
    // Reads from threads other than the system's main thread take the common file lock; the main
    // thread does not wait for it.
    bool foreign = mSystem && WavrOsThreadId() != mSystem->mainThreadId();
    if (foreign) WavrOsFileLock(true);
    size_t n = fread(buffer, 1, size, static_cast<FILE*>(mHandle));
    bool failed = ferror(static_cast<FILE*>(mHandle));
    if (foreign) WavrOsFileLock(false);
    *read = (unsigned)n;
    if (failed) return ERR_FILE_BAD;
    return n < size ? ERR_FILE_EOF : OK;
}

int DiskFile::reallySeek(unsigned position) {
    if (!mHandle) return ERR_FILE_BAD;
    // The stream's error mark stays set once raised, and reallyRead() tests it; left alone, one
    // failed read would make the reads after it fail too.
    clearerr(static_cast<FILE*>(mHandle));
    return fseeko(static_cast<FILE*>(mHandle), (off_t)position, SEEK_SET) == 0 ? OK : ERR_FILE_BAD;
}

// ---- memory files ----

int MemoryFile::reallyOpen(const void* name, unsigned* fileSize) {
    // The name is the address of the data itself. It is not copied, so the caller must keep it
    // alive while the file is open, and the length given to open() is the only measure of its
    // size.
    mMemory = static_cast<const uint8_t*>(name);
    mMemPosition = 0;
    *fileSize = mLength;
    mFlags &= ~FILE_FLAG_REMEMBER_NAME;
    mFlags |= FILE_FLAG_SEEKABLE;
    return OK;
}

int MemoryFile::reallyRead(void* buffer, unsigned size, unsigned* read) {
    unsigned left = mFileSize > mMemPosition ? mFileSize - mMemPosition : 0;
    unsigned n = size < left ? size : left;
    if (n) memcpy(buffer, mMemory + mMemPosition, n);
    mMemPosition += n;
    *read = n;
    return n < size ? ERR_FILE_EOF : OK;
}

int MemoryFile::reallySeek(unsigned position) {
    // Clamped so that the next read answers the end of the file.
    mMemPosition = position > mFileSize ? mFileSize : position;
    return OK;
}

// ---- user-data files ----

int NullFile::reallyOpen(const void*, unsigned* fileSize) {
    *fileSize = 0;
    mNullPosition = 0;
    mFlags |= FILE_FLAG_SEEKABLE;
    return OK;
}

// Counts bytes off mLength but leaves the buffer untouched. Running out answers ERR_INVALID_PARAM,
// not the end-of-file code of the other back ends.
int NullFile::reallyRead(void*, unsigned size, unsigned* read) {
    unsigned left = mLength > mNullPosition ? mLength - mNullPosition : 0;
    unsigned n = size < left ? size : left;
    mNullPosition += n;
    *read = n;
    return n < size ? ERR_INVALID_PARAM : OK;
}

int NullFile::reallySeek(unsigned position) {
    unsigned length = mLength;
    mNullPosition = position > length ? length : position;
    return OK;
}

// ---- file threads ----

namespace {

// The list of running file threads, its lock and the thread shared by files that do not ask for
// their own.
LinkedListNode s_fileThreads;
std::recursive_mutex s_fileThreadsLock;
FileThread* s_sharedThread = nullptr;

}  // namespace

void FileThread::Routine(void* self) { static_cast<FileThread*>(self)->pass(); }

// One sweep over the thread's files, filling those that checkBuffer() has marked.
void FileThread::pass() {
    CriticalScope lock(mLock);
    for (LinkedListNode* n = mFiles.next; n != &mFiles; n = mNextFile) {
        mNextFile = n->next;
        WavrFile* f = static_cast<WavrFile*>(n->data);
        if (f->mFlags & FILE_FLAG_ASYNC_FILL) {
            // The lock is let go during the slow read so that other files can join or leave
            // meanwhile. mNextFile keeps the sweep's place for that time.
            WavrOsCriticalSectionLeave(mLock);
            f->fill(false);
            WavrOsCriticalSectionEnter(mLock);
        }
    }
    mNextFile = nullptr;
}

// Adds the file to a thread and starts that thread if needed: a new one for ownThread, otherwise
// the shared one, created on first use.
int FileThread::join(WavrFile* file, bool ownThread) {
    std::lock_guard<std::recursive_mutex> g(s_fileThreadsLock);
    if (s_fileThreads.next == nullptr || s_fileThreads.prev == nullptr) s_fileThreads.initNode();
    FileThread* t = ownThread ? nullptr : s_sharedThread;
    if (!t) {
        t = WAVR_NEW(FileThread);
        if (!t) return ERR_MEMORY;
        t->mNode.data = t;
        t->mFiles.initNode();
        t->mKind = ownThread ? 3 : 5;
        t->mOwned = ownThread;
        int r = WavrOsCriticalSectionCreate(&t->mLock);
        if (r == OK) r = t->mThread.initThread("WAVR file thread", Routine, t, 1, 0, true, 0);
        if (r != OK) {
            if (t->mLock) WavrOsCriticalSectionFree(t->mLock);
            WavrDelete(t);
            return r;
        }
        // Listed and shared only once both its lock and its thread exist, so a half-made thread is
        // not found by others.
        t->mNode.addBefore(&s_fileThreads);
        if (!ownThread) s_sharedThread = t;
    }
    {
        CriticalScope lock(t->mLock);
        file->threadNode.addBefore(&t->mFiles);
    }
    file->mThread = t;
    return OK;
}

void FileThread::leave(WavrFile* file) {
    FileThread* t = file->mThread;
    if (!t) return;
    {
        CriticalScope lock(t->mLock);
        // If the sweep was going to visit this file next, it is sent on to the one after;
        // otherwise it would follow a node no longer in the list.
        if (t->mNextFile == &file->threadNode) t->mNextFile = file->threadNode.next;
        file->threadNode.removeNode();
    }
    file->mThread = nullptr;
    // A thread of its own ends with its file, while the shared thread runs on until shutDown().
    if (t->mOwned) {
        std::lock_guard<std::recursive_mutex> g(s_fileThreadsLock);
        t->mThread.closeThread();
        t->mNode.removeNode();
        WavrOsCriticalSectionFree(t->mLock);
        WavrDelete(t);
    }
}

void FileThread::shutDown() {
    std::lock_guard<std::recursive_mutex> g(s_fileThreadsLock);
    // The list is set up by the first join(), so a null here means no file thread was ever
    // started.
    if (!s_fileThreads.next) return;
    while (!s_fileThreads.isEmpty()) {
        FileThread* t = static_cast<FileThread*>(s_fileThreads.next->data);
        // The thread is closed before its lock is freed, because pass() uses that lock.
        t->mThread.closeThread();
        t->mNode.removeNode();
        WavrOsCriticalSectionFree(t->mLock);
        WavrDelete(t);
    }
    s_sharedThread = nullptr;
}

void WavrFileShutDown() {
    FileThread::shutDown();
    NetShutdown();
}

}  // namespace WAVR
