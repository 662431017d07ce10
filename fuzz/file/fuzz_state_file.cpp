// State file reader: the input bytes become a file on disk, which is opened
// as a state file (or a snapshot, or a compressed state file), and every
// chunk is processed with a configuration database and a snapshot handler
// registered. The first input byte picks the file name extension, so that
// the snapshot import rules are reached; the rest is the file.
//
// Any Exception is an expected outcome; a crash, a hang, a leak or another
// exception type is a fault.

#include "common/Exception.hpp"
#include "config/ConfigurationDB.hpp"
#include "file/File.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

  // One temporary directory per process, removed at exit.
  const std::string& tempDir()
  {
    static std::string dir;
    if (dir.empty()) {
      const char *t = std::getenv("TMPDIR");
      std::string tmpl =
          std::string(t && t[0] ? t : "/tmp") + "/statefilefuzzXXXXXX";
      if (!mkdtemp(&tmpl[0]))
        std::abort();
      dir = tmpl;
      std::atexit([]() {
        static const char *const exts[] = { "dat", "sna", "z80",
                                            "SNA", "Z80", "cpc" };
        for (const char *e : exts)
          std::remove((dir + "/f." + e).c_str());
        rmdir(dir.c_str());
      });
    }
    return dir;
  }

  // Reads the chunk value by value, as a consumer of a snapshot would, so
  // that every reader of the buffer meets arbitrary bytes.
  class ValueReader : public Tamrovex::File::ChunkTypeHandler {
   public:
    explicit ValueReader(Tamrovex::File::ChunkType type_)
      : type(type_)
    {
    }
    Tamrovex::File::ChunkType getChunkType() const override
    {
      return type;
    }
    void processChunk(Tamrovex::File::Buffer& buf) override
    {
      while (buf.getPosition() < buf.getDataSize()) {
        switch (buf.readByte() & 7) {
        case 0:
          (void) buf.readBoolean();
          break;
        case 1:
          (void) buf.readInt16();
          break;
        case 2:
          (void) buf.readUInt32();
          break;
        case 3:
          (void) buf.readInt64();
          break;
        case 4:
          (void) buf.readUIntVLen();
          break;
        case 5:
          (void) buf.readFloat();
          break;
        case 6:
          (void) buf.readString();
          break;
        default:
          (void) buf.readUInt16();
          break;
        }
      }
    }

   private:
    Tamrovex::File::ChunkType type;
  };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static const char *const exts[] = {
    "dat", "sna", "z80", "SNA", "Z80", "cpc"
  };
  const char *ext = exts[0];
  if (size > 0) {
    ext = exts[data[0] % 6];
    data++;
    size--;
  }
  std::string name = tempDir() + "/f." + ext;
  std::FILE *f = std::fopen(name.c_str(), "wb");
  if (!f)
    std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size)
    std::abort();
  if (std::fclose(f) != 0)
    std::abort();

  bool b = false;
  int i = 0;
  unsigned int u = 0U;
  double d = 0.0;
  std::string s;
  try {
    Tamrovex::ConfigurationDB db;
    db.createKey("display.enabled", b);
    db.createKey("vm.cpuClockFrequency", i);
    db.createKey("memory.ram.size", u);
    db.createKey("sound.volume", d);
    db.createKey("gui.configDirectory", s);
    db["vm.cpuClockFrequency"].setRange(0.0, 1000000.0, 1.0);
    Tamrovex::File file(name.c_str(), false);
    db.registerChunkType(file);
    file.registerChunkType(
        new ValueReader(Tamrovex::File::ChunkType_ZXSpectrumSNA));
    file.registerChunkType(
        new ValueReader(Tamrovex::File::ChunkType_ZXSpectrumZ80));
    file.registerChunkType(
        new ValueReader(Tamrovex::File::ChunkType_CPCSnapshot));
    file.processAllChunks();
  }
  catch (Tamrovex::Exception&) {
  }
  return 0;
}
