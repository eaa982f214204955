// Buffered files: a read-ahead buffer over interchangeable back ends (disk, memory, a
// data-less file for user-fed sounds, the caller's callbacks), with lazy seeking, byte-order
// swapping, a descrambling key, and optional double buffering filled by a file thread.
#pragma once
#include <atomic>
#include <cstdint>

#include "Snd/Wavr/WavrOs.h"
#include "Snd/Wavr/WavrThread.h"
#include "Snd/Wavr/WavrTypes.h"

namespace WAVR {

class SystemI;
class WavrTagList;
class FileThread;

// The application's file functions.
typedef int (*FileOpenCallback)(const void* name, int unicode, unsigned* fileSize, void** handle, void** userData);
typedef int (*FileCloseCallback)(void* handle, void* userData);
typedef int (*FileReadCallback)(void* handle, void* buffer, unsigned size, unsigned* read, void* userData);
typedef int (*FileSeekCallback)(void* handle, unsigned position, void* userData);

// Observers that the system may install.
struct FileObservers {
    void (*open)(const void* name, bool unicode, unsigned size, void* handle, void* userData) = nullptr;
    void (*close)(void* handle, void* userData) = nullptr;
    void (*read)(void* handle, void* buffer, unsigned size, unsigned position, void* userData) = nullptr;
    void (*seek)(void* handle, unsigned position, void* userData) = nullptr;
};

enum : uint32_t {
    FILE_FLAG_SEEKABLE = 0x01,
    FILE_FLAG_REMEMBER_NAME = 0x02,
    FILE_FLAG_UNICODE = 0x04,
    FILE_FLAG_SWAP_ENDIAN = 0x08,
    FILE_FLAG_FILLING = 0x10,
    FILE_FLAG_WAITING = 0x20,
    FILE_FLAG_CANCEL = 0x40,
    FILE_FLAG_ASYNC_FILL = 0x80,
    FILE_FLAG_BLOCK0_FILLED = 0x100,
    FILE_FLAG_BLOCK1_FILLED = 0x200,
};

class WavrFile {
public:
    explicit WavrFile(SystemI* system = nullptr);
    virtual ~WavrFile();

    // Back-end operations.
    virtual int getTags(WavrTagList** out) { return ERR_TAG_NOT_FOUND; }
    virtual int reallyOpen(const void* name, unsigned* fileSize) = 0;
    virtual int reallyClose() = 0;
    virtual int reallyRead(void* buffer, unsigned size, unsigned* read) = 0;
    virtual int reallySeek(unsigned position) = 0;
    virtual int reallyCancel() { return OK; }

    int init(SystemI* system, unsigned blockSize);
    int open(const void* name, unsigned length, bool unicode, const char* key);
    int close();
    int read(void* buffer, unsigned elementSize, unsigned count, unsigned* elementsRead);
    int seek(int offset, int origin);
    int tell(unsigned* position);
    int getSize(unsigned* size) const {
        *size = mFileSize;
        return OK;
    }
    unsigned length() const { return mLength; }
    int setStartOffset(unsigned offset);
    unsigned startOffset() const { return mStartOffset; }
    int enableDoubleBuffer(unsigned size, const void* initialData);
    int cancel();
    void setName(const char* name);
    const char* name() const { return mName; }
    void setBigEndian(bool swap) {
        if (swap) mFlags |= FILE_FLAG_SWAP_ENDIAN;
        else mFlags &= ~FILE_FLAG_SWAP_ENDIAN;
    }
    bool isSeekable() const { return mFlags & FILE_FLAG_SEEKABLE; }
    int percentBuffered() const { return mPercent; }
    bool starving() const { return false; }
    unsigned blockSize() const { return mBlockSize; }
    void setBlockSize(unsigned size) { mBlockSize = size; }
    // Fills one block; run by the file thread for asynchronous fills.
    int fill(bool synchronous);

    LinkedListNode threadNode;
    void* handle = nullptr;    // observer handle
    void* userData = nullptr;  // observer user data

protected:
    friend class FileThread;
    int checkBuffer();
    int realign();
    void waitForFill();

    SystemI* mSystem = nullptr;
    // Words the file thread's fills and the reader share.
    std::atomic<unsigned> mLength{0};
    std::atomic<unsigned> mEnd{0};
    unsigned mFileSize = 0;
    char mName[256] = {};
    uint8_t mKey[32] = {};
    int mKeyLength = 0;
    int mKeyPosition = 0;
    unsigned mReadOffset = 0;   // within the buffer
    unsigned mBufferSize = 0;
    unsigned mBlockSize = 0;
    unsigned mFillOffset = 0;   // start of the block being filled, within the buffer
    unsigned mBlockFill = 0;    // bytes already in the block being filled
    std::atomic<unsigned> mPosition{0};  // reader's file offset (relative to the start offset)
    unsigned mNextFill = 0;     // file offset of the next block to fill
    unsigned mFilledEnd = 0xFFFFFFFFu;  // mNextFill when the buffer was last filled in order
    std::atomic<unsigned> mBytesRead{0};  // bytes read from the back end
    unsigned mStartOffset = 0;
    std::atomic<int> mPercent{0};
    std::atomic<int> mLastFillResult{OK};
    FileThread* mThread = nullptr;
    Semaphore mFillSemaphore = nullptr;
    std::atomic<uint32_t> mFlags{0};
    uint8_t* mBuffer = nullptr;
    void* mBufferMemory = nullptr;
};

// A file on disk, opened for shared reading.
class DiskFile : public WavrFile {
public:
    using WavrFile::WavrFile;
    int reallyOpen(const void* name, unsigned* fileSize) override;
    int reallyClose() override;
    int reallyRead(void* buffer, unsigned size, unsigned* read) override;
    int reallySeek(unsigned position) override;

private:
    void* mHandle = nullptr;
};

// A block of memory; the name is its address.
class MemoryFile : public WavrFile {
public:
    using WavrFile::WavrFile;
    int reallyOpen(const void* name, unsigned* fileSize) override;
    int reallyClose() override { return OK; }
    int reallyRead(void* buffer, unsigned size, unsigned* read) override;
    int reallySeek(unsigned position) override;

private:
    const uint8_t* mMemory = nullptr;
    unsigned mMemPosition = 0;
};

// No data: reads only move the position (the data comes from the caller's callbacks).
class NullFile : public WavrFile {
public:
    using WavrFile::WavrFile;
    int reallyOpen(const void* name, unsigned* fileSize) override;
    int reallyClose() override { return OK; }
    int reallyRead(void* buffer, unsigned size, unsigned* read) override;
    int reallySeek(unsigned position) override;

private:
    unsigned mNullPosition = 0;
};

// Reads through the application's own file functions.
class UserCallbackFile : public WavrFile {
public:
    UserCallbackFile(SystemI* system, FileOpenCallback open, FileCloseCallback close, FileReadCallback read,
                     FileSeekCallback seek);
    int reallyOpen(const void* name, unsigned* fileSize) override;
    int reallyClose() override;
    int reallyRead(void* buffer, unsigned size, unsigned* read) override;
    int reallySeek(unsigned position) override;

    // The defaults of the whole library (null until installed).
    static void setDefaults(FileOpenCallback open, FileCloseCallback close, FileReadCallback read,
                            FileSeekCallback seek);
    static bool haveDefaults();

private:
    FileOpenCallback mOpen;
    FileCloseCallback mClose;
    FileReadCallback mRead;
    FileSeekCallback mSeek;
    void* mUserHandle = nullptr;
    void* mUserData = nullptr;
};

// A thread that fills the blocks of files with double buffering.
class FileThread {
public:
    static int join(WavrFile* file, bool ownThread);
    static void leave(WavrFile* file);
    static void shutDown();
    void wake() { mThread.wakeupThread(); }

private:
    static void Routine(void* self);
    void pass();

    LinkedListNode mNode;  // all file threads
    WavrThread mThread;
    LinkedListNode mFiles;
    LinkedListNode* mNextFile = nullptr;
    CriticalSection* mLock = nullptr;
    int mKind = 5;
    bool mOwned = false;
};

// Library shut-down of the file layer.
void WavrFileShutDown();

}  // namespace WAVR
