// State file container and its byte buffer. The byte layout written and read
// here is described in doc/state-file.md.

#include "file/File.hpp"
#include "common/AtomicFile.hpp"
#include "common/Exception.hpp"
#include "common/Helpers.hpp"
#include "compress/Compressor.hpp"
#include "compress/Decompressor.hpp"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace Tamrovex {

  // --------------------------------------------------------------------------

  File::Buffer::Buffer()
    : storage(nullptr),
      position(0),
      dataSize(0),
      allocatedSize(0)
  {
  }

  // Leaves the position at the end of the copied data, so call setPosition(0) before reading it
  // back. With n == 0 the pointer is not used.
  File::Buffer::Buffer(const unsigned char *data, size_t n)
    : storage(nullptr),
      position(0),
      dataSize(0),
      allocatedSize(0)
  {
    writeData(data, n);
  }

  File::Buffer::~Buffer()
  {
    delete[] storage;
  }

  void File::Buffer::clear()
  {
    delete[] storage;
    storage = nullptr;
    position = 0;
    dataSize = 0;
    allocatedSize = 0;
  }

  // Provides capacity only; position and dataSize are left to the caller. From empty, a request
  // for 600 bytes steps through 256 and 512 and allocates 768.
  void File::Buffer::grow_(size_t newSize)
  {
    if (newSize <= allocatedSize)
      return;
    // Each step adds at least an eighth and keeps a multiple of 256; all
    // steps are taken first so that a large request allocates only once.
    size_t capacity = allocatedSize;
    while (capacity < newSize) {
      size_t step = capacity + capacity / 8;
      // Rules out two overflows: the added eighth wrapping around, and the final + 1 turning
      // SIZE_MAX into 0.
      if (step < capacity || (step | 255) == SIZE_MAX)
        throw std::bad_alloc();
      capacity = (step | 255) + 1;
    }
    // Allocated before the old block is freed, so a failed allocation leaves the buffer as it was.
    unsigned char *p = new unsigned char[capacity];
    if (dataSize > 0)
      std::memcpy(p, storage, dataSize);
    delete[] storage;
    storage = p;
    allocatedSize = capacity;
  }

  // Keeps position <= dataSize, which the read and write methods rely on. Moving past the end
  // extends the data with zeros: writers use this to reserve room, but code that walks loaded data
  // has to check the target first.
  void File::Buffer::setPosition(size_t pos)
  {
    if (pos > dataSize) {
      grow_(pos);
      std::memset(storage + dataSize, 0, pos - dataSize);
      dataSize = pos;
    }
    position = pos;
  }

  void File::Buffer::writeByte(uint8_t n)
  {
    if (position >= allocatedSize)
      grow_(position + 1);
    storage[position++] = n;
    if (position > dataSize)
      dataSize = position;
  }

  void File::Buffer::writeBoolean(bool n)
  {
    writeByte(n ? 0x01 : 0x00);
  }

  void File::Buffer::writeInt16(int16_t n)
  {
    writeUInt16(uint16_t(n));
  }

  // Integers are stored high byte first whatever the host's byte order: 0x1234 is written as 12
  // 34. The signed versions go through the unsigned ones and keep the same bits.
  void File::Buffer::writeUInt16(uint16_t n)
  {
    writeByte(uint8_t(n >> 8));
    writeByte(uint8_t(n));
  }

  void File::Buffer::writeInt32(int32_t n)
  {
    writeUInt32(uint32_t(n));
  }

  void File::Buffer::writeUInt32(uint32_t n)
  {
    writeByte(uint8_t(n >> 24));
    writeByte(uint8_t(n >> 16));
    writeByte(uint8_t(n >> 8));
    writeByte(uint8_t(n));
  }

  void File::Buffer::writeInt64(int64_t n)
  {
    writeUInt64(uint64_t(n));
  }

  void File::Buffer::writeUInt64(uint64_t n)
  {
    for (int shift = 56; shift >= 0; shift -= 8)
      writeByte(uint8_t(n >> shift));
  }

  // High groups come first, and bit 7 says that another byte follows. For 300, h becomes 1 and the
  // bytes are 82 2C, that is 2 * 128 + 44. Zero still takes one byte.
  void File::Buffer::writeUIntVLen(uint64_t n)
  {
    // Eight 7-bit groups hold 56 bits; the top byte of n is dropped.
    n &= ((uint64_t(1) << 56) - 1U);
    int h = 0;
    while (h < 7 && (n >> (7 * (h + 1))) != 0)
      h++;
    for (int k = h; k > 0; k--)
      writeByte(uint8_t(0x80U | ((n >> (7 * k)) & 0x7FU)));
    writeByte(uint8_t(n & 0x7FU));
  }

  // Stores a signed 32-bit integer part, then an unsigned fraction in units of 2^-32. The fraction
  // always counts upwards, so -1.25 becomes -2 and 0xC0000000 (0.75). Values outside the range
  // saturate.
  void File::Buffer::writeFloat(double n)
  {
    int32_t i;
    uint32_t f;
    if (n >= 2147483648.0) {
      i = 0x7FFFFFFF;
      f = 0xFFFFFFFFU;
    }
    else if (!(n > -2147483648.0)) {
      // also NaN
      i = INT32_MIN;
      f = 0U;
    }
    else {
      // t fits in 32 bits here; the +1 / -1 below cannot leave the range
      // because near +/-2^31 a double has no fraction bits fine enough to
      // round into the next integer.
      double t = std::trunc(n);
      double r = n - t;
      int64_t ti = int64_t(t);
      if (n >= 0.0) {
        // The 0.5 rounds to the nearest unit. A fraction just under 1 can round up to a full 2^32,
        // which does not fit in f and is carried into the integer part.
        double s = r * 4294967296.0 + 0.5;
        if (s >= 4294967296.0) {
          i = int32_t(ti + 1);
          f = 0U;
        }
        else {
          i = int32_t(ti);
          f = uint32_t(s);
        }
      }
      else {
        // r is zero or negative here, so 2^32 is added to make it an upward fraction and the
        // integer part drops by one. For a whole number such as -3.0, s exceeds 2^32 and the first
        // branch keeps -3 with fraction 0.
        double s = r * 4294967296.0 + 4294967296.5;
        if (s >= 4294967296.0) {
          i = int32_t(ti);
          f = 0U;
        }
        else {
          i = int32_t(ti - 1);
          f = uint32_t(s);
        }
      }
    }
    writeInt32(i);
    writeUInt32(f);
  }

  // The terminating zero is stored too. readString() finds the end by it, so s must not contain a
  // zero byte itself.
  void File::Buffer::writeString(const std::string& s)
  {
    writeData(reinterpret_cast<const unsigned char *>(s.c_str()),
              s.length() + 1);
  }

  void File::Buffer::writeData(const unsigned char *data, size_t n)
  {
    if (n == 0)
      return;
    if (n > SIZE_MAX - position)
      throw std::bad_alloc();
    grow_(position + n);
    std::memmove(storage + position, data, n);
    position += n;
    if (position > dataSize)
      dataSize = position;
  }

  // The number readers all go through this check, so a short chunk throws instead of reading past
  // the data. A multi-byte read that fails has already consumed the bytes before the end.
  uint8_t File::Buffer::readByte()
  {
    if (position >= dataSize)
      throw Exception("unexpected end of data chunk");
    return storage[position++];
  }

  bool File::Buffer::readBoolean()
  {
    return (readByte() != 0);
  }

  int16_t File::Buffer::readInt16()
  {
    return int16_t(readUInt16());
  }

  uint16_t File::Buffer::readUInt16()
  {
    // Separate statements fix the order. In one expression the two readByte() calls could run in
    // either order and swap the bytes.
    unsigned int highByte = readByte();
    unsigned int lowByte = readByte();
    return uint16_t((highByte << 8) | lowByte);
  }

  int32_t File::Buffer::readInt32()
  {
    return int32_t(readUInt32());
  }

  uint32_t File::Buffer::readUInt32()
  {
    uint32_t n = 0U;
    for (int k = 0; k < 4; k++)
      n = (n << 8) | readByte();
    return n;
  }

  int64_t File::Buffer::readInt64()
  {
    return int64_t(readUInt64());
  }

  uint64_t File::Buffer::readUInt64()
  {
    uint64_t n = 0U;
    for (int k = 0; k < 8; k++)
      n = (n << 8) | readByte();
    return n;
  }

  // Reverses writeUIntVLen(): 82 2C gives 2, then 2 * 128 + 44 = 300.
  uint64_t File::Buffer::readUIntVLen()
  {
    uint8_t c = readByte();
    uint64_t n = c & 0x7FU;
    // The eighth byte is always the last one; its bit 7 is ignored.
    for (int k = 1; k < 8 && (c & 0x80U) != 0; k++) {
      c = readByte();
      n = (n << 7) | (c & 0x7FU);
    }
    return n;
  }

  double File::Buffer::readFloat()
  {
    int32_t i = readInt32();
    uint32_t f = readUInt32();
    return (double(f) * (1.0 / 4294967296.0) + double(i));
  }

  // The search stops at the end of the data, so an unterminated string throws, with the position
  // unchanged. An empty string takes one byte.
  std::string File::Buffer::readString()
  {
    const unsigned char *p = nullptr;
    if (position < dataSize) {
      p = static_cast<const unsigned char *>(
          std::memchr(storage + position, 0, dataSize - position));
    }
    if (!p)
      throw Exception("unexpected end of data chunk while reading string");
    size_t len = size_t(p - (storage + position));
    std::string s(reinterpret_cast<const char *>(storage + position), len);
    position += len + 1;
    return s;
  }

  // --------------------------------------------------------------------------

  static const unsigned char stateFileSignature[16] = {
    0x5D, 0x12, 0xE4, 0xF4, 0xC9, 0xDA, 0xB6, 0x42,
    0x01, 0x33, 0xDE, 0x07, 0xD2, 0x34, 0xF2, 0x22
  };

  static std::string buildPath(const char *fileName, bool useHomeDirectory)
  {
    if (!useHomeDirectory)
      return std::string(fileName);
    return getTamrovexHomeDirectory() + "/" + fileName;
  }

  File::ChunkTypeHandler::~ChunkTypeHandler()
  {
  }

  File::File()
  {
  }

  // Tries three forms in turn: plain state file, snapshot, compressed state file. Each ends up in
  // buf as a run of chunks without the signature, ready for processAllChunks() or listChunks(). No
  // handler runs here.
  File::File(const char *fileName, bool useHomeDirectory)
  {
    if (!fileName || fileName[0] == '\0')
      throw Exception("error opening or reading file");
    std::FILE *f =
        std::fopen(buildPath(fileName, useHomeDirectory).c_str(), "rb");
    if (!f)
      throw Exception("error opening or reading file");
    try {
      size_t n = 0;
      while (n < 16) {
        int c = std::fgetc(f);
        if (c == EOF || (unsigned char) c != stateFileSignature[n])
          break;
        n++;
      }
      if (n == 16) {
        unsigned char tmp[4096];
        size_t nRead;
        while ((nRead = std::fread(tmp, 1, sizeof(tmp), f)) > 0)
          buf.writeData(tmp, nRead);
        buf.setPosition(0);
        // fread() returns 0 both at the end of the file and on an error, so the stream is asked
        // which it was.
        bool err = (std::ferror(f) != 0);
        std::FILE *tmpF = f;
        // Cleared before fclose(), so the handler below does not close the stream a second time if
        // this throws.
        f = nullptr;
        if (std::fclose(tmpF) != 0 || err)
          throw Exception("error opening or reading file");
        return;
      }
      try {
        loadZXSnapshotFile(f, fileName);
      }
      catch (Exception& e) {
        // The text is the signal: "invalid file header" means that no snapshot was recognised and
        // the compressed form is tried next. If loadZXSnapshotFile() worded it differently,
        // compressed files would no longer load. Other errors are passed on.
        if (std::strcmp(e.what(), "invalid file header") != 0)
          throw;
        loadCompressedFile(f);
      }
    }
    catch (...) {
      buf.clear();
      if (f)
        std::fclose(f);
      throw;
    }
    std::fclose(f);
  }

  // The registered handlers are owned by this object.
  File::~File()
  {
    for (auto& e : chunkTypeDB)
      delete e.second;
    chunkTypeDB.clear();
  }

  // Size of a seekable stream; the stream is left at its start.
  static bool getStreamSize(std::FILE *f, size_t& s)
  {
    if (std::fseek(f, 0L, SEEK_END) != 0)
      return false;
    long n = std::ftell(f);
    if (n < 0L)
      return false;
    if (std::fseek(f, 0L, SEEK_SET) != 0)
      return false;
    s = size_t(n);
    return true;
  }

  // Wraps a raw snapshot as one chunk plus an end chunk, so later code can treat it like a state
  // file. The kind is judged by the leading bytes, or else by file name extension and size. buf
  // has to be empty on entry, as the chunk is built from offset 0.
  void File::loadZXSnapshotFile(std::FILE *f, const char *fileName)
  {
    size_t s = 0;
    if (!getStreamSize(f, s))
      throw Exception("empty file or error seeking file");
    ChunkType chunkType = ChunkType_EndOfFile;
    if (s >= 0x10100) {
      static const char cpcSignature[8] = { 'M', 'V', ' ', '-',
                                            ' ', 'S', 'N', 'A' };
      int i = 0;
      for (; i < 8; i++) {
        int c = std::fgetc(f);
        if (c == EOF) {
          s = 0;
          break;
        }
        if (c != cpcSignature[i])
          break;
      }
      if (i == 8) {
        chunkType = ChunkType_CPCSnapshot;
        // The first 16 bytes are left out of the chunk: reading starts after them and s is lowered
        // to match.
        if (std::fseek(f, 16L, SEEK_SET) != 0)
          s = 0;
        else
          s = s - 16;
      }
      else if (s != 0 && std::fseek(f, 0L, SEEK_SET) != 0) {
        s = 0;
      }
    }
    if (s == 0)
      throw Exception("empty file or error seeking file");
    if (chunkType != ChunkType_CPCSnapshot) {
      size_t len = std::strlen(fileName);
      // A name of just ".z80" is too short to count. Setting bit 5 folds upper case to lower, so
      // ".Z80" matches too. With an unexpected size the type stays unset even if the extension
      // fits.
      if (len > 4) {
        const char *ext = fileName + (len - 4);
        if (ext[0] == '.' && (ext[1] | 0x20) == 'z' && ext[2] == '8'
            && ext[3] == '0') {
          if (s >= 1054 && s <= 262255)
            chunkType = ChunkType_ZXSpectrumZ80;
        }
        else if (ext[0] == '.' && (ext[1] | 0x20) == 's'
                 && (ext[2] | 0x20) == 'n' && (ext[3] | 0x20) == 'a') {
          if (s == 49179 || s == 131103 || s == 147487)
            chunkType = ChunkType_ZXSpectrumSNA;
        }
      }
    }
    if (chunkType == ChunkType_EndOfFile)
      throw Exception("invalid file header");
    // 24 is two frames of 12 bytes (type, length, checksum), one for the snapshot and one for the
    // end chunk. Reserving the room first means a single allocation.
    buf.setPosition(s + 24);
    buf.setPosition(0);
    buf.writeUInt32(uint32_t(chunkType));
    buf.writeUInt32(uint32_t(s));
    unsigned char tmp[4096];
    for (size_t done = 0; done < s;) {
      size_t n = s - done;
      if (n > sizeof(tmp))
        n = sizeof(tmp);
      size_t nRead = std::fread(tmp, 1, n, f);
      buf.writeData(tmp, nRead);
      done += nRead;
      if (nRead < n)
        throw Exception("error reading ZX snapshot file");
    }
    // The checksum covers type, length and contents, hence s + 8. The end chunk then starts at s +
    // 12.
    buf.writeUInt32(hash_32(buf.getData(), s + 8));
    buf.writeUInt32(0U);
    buf.writeUInt32(0U);
    buf.writeUInt32(hash_32(buf.getData() + (s + 12), 8));
    buf.setPosition(0);
  }

  void File::loadCompressedFile(std::FILE *f)
  {
    size_t s = 0;
    // This also rewinds the stream, which the earlier format tests have read from.
    if (!getStreamSize(f, s))
      throw Exception("error seeking file");
    if (s < 20 || s > 0x4FFFFF)
      throw Exception("invalid file header");
    std::vector<unsigned char> inBuf(s);
    if (std::fread(inBuf.data(), 1, s, f) != s)
      throw Exception("error reading file");
    std::vector<unsigned char> outBuf;
    try {
      decompressData(outBuf, inBuf.data(), s);
    }
    catch (...) {
      throw Exception("invalid file header or error in compressed file");
    }
    // The signature lies inside the compressed stream, so it can be tested only after
    // decompression. It is then dropped, leaving buf as after loading a plain file.
    if (outBuf.size() < 16
        || std::memcmp(outBuf.data(), stateFileSignature, 16) != 0) {
      throw Exception("invalid file header");
    }
    buf.clear();
    buf.writeData(outBuf.data() + 16, outBuf.size() - 16);
    buf.setPosition(0);
  }

  // Writes type, length, payload and checksum at the current position; a 5-byte payload takes 17
  // bytes. The payload is copied from its start, wherever its own position stands. The end chunk
  // is refused because writeFile() adds it.
  void File::addChunk(ChunkType type, const Buffer& payload)
  {
    if (type == ChunkType_EndOfFile)
      throw Exception("internal error: invalid chunk type");
    size_t p = buf.getPosition();
    size_t n = payload.getDataSize();
    buf.setPosition(p + n + 12);
    buf.setPosition(p);
    buf.writeUInt32(uint32_t(type));
    buf.writeUInt32(uint32_t(n));
    buf.writeData(payload.getData(), n);
    buf.writeUInt32(hash_32(buf.getData() + p, n + 8));
  }

  // Takes ownership of the handler. A type has one handler, and registering another deletes the
  // earlier one.
  void File::registerChunkType(ChunkTypeHandler *handler)
  {
    if (!handler)
      throw Exception("internal error: NULL chunk type handler");
    ChunkType t = handler->getChunkType();
    auto i = chunkTypeDB.find(t);
    if (i != chunkTypeDB.end()) {
      if (i->second == handler)
        return;  // registered twice: keep it, do not delete
      delete i->second;
      chunkTypeDB.erase(i);
    }
    chunkTypeDB.insert(std::pair<ChunkType, ChunkTypeHandler *>(t, handler));
  }

  // Checks and dispatches in one pass, so if a later chunk is damaged, the handlers of the earlier
  // ones have already run. Chunks of a type with no handler are skipped, but their checksum still
  // has to match.
  void File::processAllChunks()
  {
    size_t d = buf.getDataSize();
    if (d < 12)
      throw Exception("file is too short (no data)");
    size_t p = 0;
    buf.setPosition(0);
    // The last 12 bytes are left for the end chunk, and p < d - 12 keeps the subtraction in the
    // length test from wrapping. With d = 29, a 5-byte payload moves p to 17 and ends the loop.
    while (p < d - 12) {
      uint32_t t = buf.readUInt32();
      uint32_t len = buf.readUInt32();
      // Has to come before setPosition(), which would extend the buffer with zeros instead of
      // failing.
      if (len > d - p - 12)
        throw Exception("unexpected end of file");
      buf.setPosition(p + 8 + len);
      uint32_t crc = buf.readUInt32();
      if (crc != hash_32(buf.getData() + p, size_t(len) + 8))
        throw Exception("CRC error in file data");
      if (t == 0U)
        throw Exception("unexpected 'end of file' chunk");
      auto i = chunkTypeDB.find(ChunkType(t));
      if (i != chunkTypeDB.end()) {
        // The handler gets its own copy, so reading too far throws at the end of the payload and
        // does not run into the next chunk.
        Buffer payload(buf.getData() + (p + 8), len);
        payload.setPosition(0);
        i->second->processChunk(payload);
      }
      p = p + 12 + len;
      buf.setPosition(p);
    }
    // p overshoots when the last length reaches into the final 12 bytes: with d = 29, a length of
    // 10 gives p = 22.
    if (p + 12 != d)
      throw Exception("file is truncated (missing 'end of file' chunk)");
    if (buf.readUInt32() != 0U)
      throw Exception("file is truncated (missing 'end of file' chunk)");
    if (buf.readUInt32() != 0U)
      throw Exception("invalid length for 'end of file' chunk (must be zero)");
    if (buf.readUInt32() != hash_32(buf.getData() + (d - 12), 8))
      throw Exception("CRC error in file data");
  }

  // Appends to chunks without clearing it. Damage to the framing or the end chunk still throws,
  // and the entries found so far then stay in the list.
  void File::listChunks(std::vector<ChunkInfo>& chunks)
  {
    // The frame walk of processAllChunks(), with a checksum failure recorded
    // instead of thrown.
    size_t d = buf.getDataSize();
    if (d < 12)
      throw Exception("file is too short (no data)");
    size_t p = 0;
    buf.setPosition(0);
    while (p < d - 12) {
      uint32_t t = buf.readUInt32();
      uint32_t len = buf.readUInt32();
      if (len > d - p - 12)
        throw Exception("unexpected end of file");
      buf.setPosition(p + 8 + len);
      uint32_t crc = buf.readUInt32();
      if (t == 0U)
        throw Exception("unexpected 'end of file' chunk");
      ChunkInfo c;
      c.type = t;
      c.isChecksumCorrect =
          (crc == hash_32(buf.getData() + p, size_t(len) + 8));
      c.payload.assign(buf.getData() + (p + 8), buf.getData() + (p + 8 + len));
      chunks.push_back(c);
      p = p + 12 + len;
      buf.setPosition(p);
    }
    if (p + 12 != d)
      throw Exception("file is truncated (missing 'end of file' chunk)");
    if (buf.readUInt32() != 0U)
      throw Exception("file is truncated (missing 'end of file' chunk)");
    if (buf.readUInt32() != 0U)
      throw Exception("invalid length for 'end of file' chunk (must be zero)");
    if (buf.readUInt32() != hash_32(buf.getData() + (d - 12), 8))
      throw Exception("CRC error in file data");
  }

  void File::compressBuffer_(size_t nBytes)
  {
    // The one place where compressed state files are produced: the first
    // nBytes (signature, chunks and end chunk) become one compressed stream,
    // which replaces the buffer's whole content.
    std::vector<unsigned char> out;
    compressData(out, buf.getData(), nBytes);
    buf.clear();
    buf.writeData(out.data(), out.size());
  }

  void File::writeFile(const char *fileName, bool useHomeDirectory,
                       bool enableCompression)
  {
    // One File writes one file: the buffer is emptied in every outcome.
    try {
      // The end chunk goes to the current position, so the position has to be where the last
      // addChunk() left it.
      size_t p = buf.getPosition();
      if (!enableCompression) {
        buf.setPosition(p + 12);
        buf.setPosition(p);
      }
      else {
        // 28 is 16 for the signature plus 12 for the end chunk. The signature has to be part of
        // the compressed stream, so the chunks move up by 16; the two ranges can overlap, hence
        // memmove().
        buf.setPosition(p + 28);
        std::memmove(buf.getData() + 16, buf.getData(), p);
        std::memcpy(buf.getData(), stateFileSignature, 16);
        p = p + 16;
        buf.setPosition(p);
      }
      buf.writeUInt32(0U);
      buf.writeUInt32(0U);
      buf.writeUInt32(hash_32(buf.getData() + p, 8));
      if (enableCompression) {
        try {
          compressBuffer_(p + 12);
        }
        catch (...) {
          throw Exception("error compressing file");
        }
      }
      if (!fileName || fileName[0] == '\0')
        throw Exception("error opening or writing file");
      // The old file is replaced only when the new one is complete: a
      // failing write (disk full, I/O error) leaves it as it was.
      AtomicFile f;
      if (!f.open(buildPath(fileName, useHomeDirectory)))
        throw Exception("error opening or writing file");
      bool ok = true;
      // Without compression the signature is not in buf and goes straight to the file. With
      // compression it is already inside the stream.
      if (!enableCompression) {
        ok = (std::fwrite(stateFileSignature, 1, 16, f.getStream()) == 16);
      }
      if (ok && buf.getDataSize() > 0) {
        ok = (std::fwrite(buf.getData(), 1, buf.getDataSize(), f.getStream())
              == buf.getDataSize());
      }
      if (!ok) {
        f.discard();
        throw Exception("error opening or writing file");
      }
      if (!f.commit())
        throw Exception("error opening or writing file");
    }
    catch (...) {
      buf.clear();
      throw;
    }
    buf.clear();
  }

  // Checksum of the chunk frames. Its results are stored in files, so a change here would make
  // existing files fail to load. An empty block gives the start value 1.
  uint32_t File::hash_32(const unsigned char *data, size_t length)
  {
    uint32_t h = 1U;
    size_t i = 0;
    for (; (i + 4) <= length; i += 4) {
      // Assembled low byte first by hand, so the result does not depend on the host's byte order.
      uint32_t w = uint32_t(data[i]) | (uint32_t(data[i + 1]) << 8)
                   | (uint32_t(data[i + 2]) << 16)
                   | (uint32_t(data[i + 3]) << 24);
      // The product needs 64 bits, as its upper half is folded into the lower one. If the first
      // four bytes are zero, the product is 0xC2B0C3CC with an empty upper half, and h takes that
      // value.
      uint64_t prod = uint64_t(h ^ w) * 0xC2B0C3CCULL;
      h = uint32_t(prod) ^ uint32_t(prod >> 32);
    }
    // One to three leftover bytes form a last word padded with zeros. A chunk with a 5-byte
    // payload is hashed over 13 bytes: three words and one such byte.
    if (i < length) {
      uint32_t w = 0U;
      for (size_t k = 0; i + k < length; k++)
        w = w | (uint32_t(data[i + k]) << (8 * k));
      uint64_t prod = uint64_t(h ^ w) * 0xC2B0C3CCULL;
      h = uint32_t(prod) ^ uint32_t(prod >> 32);
    }
    return h;
  }

}  // namespace Tamrovex
