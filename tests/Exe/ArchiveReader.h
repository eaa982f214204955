// An independent reader of the data archive format, for checking what the program writes.
// It shares no code with the program: its own CRC, its own parsing, its own checks.
#pragma once
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

namespace archive_reader {

struct Stream {
    std::string stored;  // the stored bytes (trailer included)
    uint16_t trailer = 0;
    bool operator==(const Stream& o) const { return stored == o.stored && trailer == o.trailer; }
};

// A file: its streams by number.
typedef std::map<uint32_t, Stream> File;

struct Archive {
    uint32_t blockSize = 0;
    uint32_t headerBytes = 0;
    uint32_t flags = 0;
    uint64_t mftOffset = 0;
    uint32_t mftBytes = 0;
    uint32_t generation = 0;
    uint32_t records = 0;
    std::map<uint32_t, File> files;             // by file id (linked ids repeat the file)
    std::map<uint32_t, uint32_t> headOf;        // file id -> index of its chain head
    std::vector<uint32_t> chainStreams(uint32_t id) const;
};

uint32_t Crc32(const void* data, size_t bytes, uint32_t crc = 0);

// Reads the archive through its header. False with the reason when any rule fails.
bool Read(const std::string& bytes, Archive* out, std::string* why);
// Reads the table at the given place (header ignored except for the block size).
bool ReadTable(const std::string& bytes, uint32_t blockSize, uint64_t offset, uint64_t size, Archive* out,
               std::string* why);
// The newest table found at block boundaries, without the header.
bool ReadNewest(const std::string& bytes, uint32_t blockSize, Archive* out, std::string* why);

// Writes an archive of the given block size from the format alone: the header, the streams
// in order, the directory, then the MFT. Files: {ids naming it, streams}; streams of a file
// are chained in the order given.
struct FileSpec {
    std::vector<uint32_t> ids;
    std::vector<std::pair<uint32_t, Stream>> streams;
};
std::string Build(uint32_t blockSize, const std::vector<FileSpec>& files, uint32_t generation);

// The files only (what a reader sees), for comparing two archives' contents.
std::map<uint32_t, File> Content(const Archive& a);

}  // namespace archive_reader
