// Files read through the application's own open, close, read and seek functions.
#include "Snd/Wavr/WavrFile.h"

namespace WAVR {

namespace {

FileOpenCallback s_open = nullptr;
FileCloseCallback s_close = nullptr;
FileReadCallback s_read = nullptr;
FileSeekCallback s_seek = nullptr;

}  // namespace

void UserCallbackFile::setDefaults(FileOpenCallback open, FileCloseCallback close, FileReadCallback read,
                                   FileSeekCallback seek) {
    s_open = open;
    s_close = close;
    s_read = read;
    s_seek = seek;
}

bool UserCallbackFile::haveDefaults() { return s_open || s_close || s_read || s_seek; }

UserCallbackFile::UserCallbackFile(SystemI* system, FileOpenCallback openCb, FileCloseCallback closeCb,
                                   FileReadCallback readCb, FileSeekCallback seekCb)
    : WavrFile(system), mOpen(openCb), mClose(closeCb), mRead(readCb), mSeek(seekCb) {}

int UserCallbackFile::reallyOpen(const void* name, unsigned* fileSize) {
    FileOpenCallback cb = mOpen ? mOpen : s_open;
    // Without an open function nobody reports a size: the file is as long as the read
    // function lets it be (unknown length).
    *fileSize = 0xFFFFFFFFu;
    if (!cb) return OK;
    *fileSize = 0;
    mFlags |= FILE_FLAG_SEEKABLE;
    return cb(name, (mFlags & FILE_FLAG_UNICODE) ? 1 : 0, fileSize, &mUserHandle, &mUserData);
}

int UserCallbackFile::reallyClose() {
    FileCloseCallback cb = mClose ? mClose : s_close;
    if (cb) cb(mUserHandle, mUserData);
    return OK;
}

int UserCallbackFile::reallyRead(void* buffer, unsigned size, unsigned* read) {
    *read = 0;
    FileReadCallback cb = mRead ? mRead : s_read;
    if (!cb) return OK;
    int r = cb(mUserHandle, buffer, size, read, mUserData);
    if (*read > size) *read = size;  // a callback may not claim more than it was given room for
    return r;
}

int UserCallbackFile::reallySeek(unsigned position) {
    FileSeekCallback cb = mSeek ? mSeek : s_seek;
    if (!cb) return OK;
    int r = cb(mUserHandle, position, mUserData);
    return r != OK ? r : OK;
}

}  // namespace WAVR
