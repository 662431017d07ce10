#ifndef TAMROVEX_FILE_FILE_HPP
#define TAMROVEX_FILE_FILE_HPP

// The chunked, checksummed state file and the byte buffer through which its
// chunks are built and parsed. The byte layout (signature, chunks, checksum,
// value encodings, snapshot import, compressed form) is described in
// doc/state-file.md.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace Tamrovex {

  class File {
   public:
    // Growable owned byte array with one read/write position. Multi-byte
    // values are big-endian. Invariant: position <= dataSize <= allocatedSize.
    class Buffer {
     public:
      Buffer();
      // Writes the n bytes; the position is left at the end (n), so a reader
      // calls setPosition(0) first.
      Buffer(const unsigned char *data, size_t n);
      Buffer(const Buffer&) = delete;
      Buffer& operator=(const Buffer&) = delete;
      ~Buffer();
      // Releases the storage; all sizes and the position become 0.
      void clear();
      // Moving past dataSize grows the data, filling the gap with zero bytes.
      // dataSize never shrinks (except through clear()).
      void setPosition(size_t pos);
      // Null for a buffer that was never written.
      const unsigned char *getData() const
      {
        return storage;
      }
      unsigned char *getData()
      {
        return storage;
      }
      size_t getDataSize() const
      {
        return dataSize;
      }
      size_t getPosition() const
      {
        return position;
      }
      // Writes at the position (overwriting or appending) and advances it.
      void writeByte(uint8_t n);
      void writeBoolean(bool n);
      void writeInt16(int16_t n);
      void writeUInt16(uint16_t n);
      void writeInt32(int32_t n);
      void writeUInt32(uint32_t n);
      void writeInt64(int64_t n);
      void writeUInt64(uint64_t n);
      // 1 to 8 bytes, 7 bits each, high groups first with bit 7 set; only
      // the low 56 bits of n are stored.
      void writeUIntVLen(uint64_t n);
      // 32.32 fixed point: signed integer part (floor), unsigned fraction in
      // units of 2^-32, rounded to nearest; saturates outside the 32-bit
      // range, NaN is stored as -2^31.
      void writeFloat(double n);
      // The characters and one terminating 0x00 byte.
      void writeString(const std::string& s);
      void writeData(const unsigned char *data, size_t n);
      // Reads at the position and advances it. Past the end of the data they
      // throw "unexpected end of data chunk"; bytes of a multi-byte value
      // read before the end stay consumed.
      uint8_t readByte();
      bool readBoolean();
      int16_t readInt16();
      uint16_t readUInt16();
      int32_t readInt32();
      uint32_t readUInt32();
      int64_t readInt64();
      uint64_t readUInt64();
      uint64_t readUIntVLen();
      double readFloat();
      // Up to the first 0x00 byte, which is consumed. Without one before the
      // end throws "unexpected end of data chunk while reading string" and
      // leaves the position unchanged.
      std::string readString();

     private:
      // Makes allocatedSize >= newSize, keeping the first dataSize bytes.
      void grow_(size_t newSize);
      unsigned char *storage;
      size_t position;
      size_t dataSize;
      size_t allocatedSize;
    };

    // 32-bit chunk type codes. Codes not listed here may occur in files of
    // other producers; they are carried and skipped.
    enum ChunkType : uint32_t {
      ChunkType_EndOfFile = 0x00000000U,
      ChunkType_ConfigurationDB = 0x45508007U,
      ChunkType_ZXSpectrumSNA = 0x45508027U,
      ChunkType_ZXSpectrumZ80 = 0x45508028U,
      ChunkType_CPCSnapshot = 0x45508037U
    };

    class ChunkTypeHandler {
     public:
      virtual ~ChunkTypeHandler();
      virtual ChunkType getChunkType() const = 0;
      // payload holds the chunk's payload only, with the position at 0.
      virtual void processChunk(Buffer& payload) = 0;
    };

    File();
    // Reads a state file, a compressed state file, or a raw ZX Spectrum
    // (.sna, .z80) or Amstrad CPC snapshot (imported as one chunk). With
    // useHomeDirectory the name is taken relative to
    // getTamrovexHomeDirectory(). Chunks are verified only by
    // processAllChunks(). Throws Exception on every failure.
    File(const char *fileName, bool useHomeDirectory = false);
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    // Deletes every registered handler.
    ~File();
    // Appends one chunk with the payload's whole data (independent of its
    // position). type 0 throws "internal error: invalid chunk type".
    void addChunk(ChunkType type, const Buffer& payload);
    // Takes ownership; replaces (and deletes) an earlier handler of the same
    // type. Null throws "internal error: NULL chunk type handler".
    void registerChunkType(ChunkTypeHandler *handler);
    // Verifies every chunk and hands it to its handler, in file order;
    // chunks before a damaged one have already been processed when the
    // error is thrown.
    void processAllChunks();
    // One chunk as stored in the file, for inspection.
    struct ChunkInfo {
      uint32_t type;
      bool isChecksumCorrect;
      std::vector<unsigned char> payload;
    };
    // Appends every chunk before the end chunk to 'chunks', in file order,
    // whether its checksum holds or not; no handler is called. A fault in
    // the chunk frame (too short, a chunk running past the end, a missing or
    // bad end chunk) is thrown with the messages of processAllChunks(),
    // after the chunks before it have been appended.
    void listChunks(std::vector<ChunkInfo>& chunks);
    // Closes the chunk stream and writes the file. An existing file is
    // replaced only once the new one is complete; on failure it is left as
    // it was. The buffer is empty afterwards in every outcome.
    void writeFile(const char *fileName, bool useHomeDirectory = false,
                   bool enableCompression = false);
    // The chunk checksum: little-endian 32-bit words, multiply-fold.
    static uint32_t hash_32(const unsigned char *data, size_t length);

   private:
    // Fallbacks of the reading constructor for files without the signature.
    void loadZXSnapshotFile(std::FILE *f, const char *fileName);
    void loadCompressedFile(std::FILE *f);
    // Replaces the first nBytes of the buffer by their compressed form.
    void compressBuffer_(size_t nBytes);
    Buffer buf;
    std::map<ChunkType, ChunkTypeHandler *> chunkTypeDB;
  };

}  // namespace Tamrovex

#endif  // TAMROVEX_FILE_FILE_HPP
