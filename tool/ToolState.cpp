// state dump: the chunks of a state file, configuration chunks as text.

#include "tool/ToolState.hpp"

#include "common/Exception.hpp"
#include "config/ConfigurationDB.hpp"
#include "file/File.hpp"
#include "tool/ToolSubcommand.hpp"
#include "tool/ToolSupport.hpp"

#include <deque>
#include <exception>
#include <memory>
#include <set>
#include <sstream>

namespace Tamrovex {

  // Takes the type as a plain number, so a code from a file that matches no known chunk still gets
  // a listing line, through the default branch.
  static const char *chunkTypeName(uint32_t type)
  {
    switch (type) {
    case File::ChunkType_ConfigurationDB:
      return "configuration";
    case File::ChunkType_ZXSpectrumSNA:
      return "ZX Spectrum snapshot (SNA)";
    case File::ChunkType_ZXSpectrumZ80:
      return "ZX Spectrum snapshot (Z80)";
    case File::ChunkType_CPCSnapshot:
      return "Amstrad CPC snapshot";
    default:
      return "unknown";
    }
  }

  // Storage of one variable of a configuration chunk being printed.
  struct DumpedValue {
    // A record uses the one field that matches its type code; the others keep their defaults.
    bool b = false;
    int i = 0;
    unsigned int u = 0U;
    double d = 0.0;
    std::string s;
  };

  // The database's own reader and text writer do the work; this only finds
  // the keys and their types (the records are walked once to create them),
  // since the database keeps only keys it knows.
  void toolPrintConfigurationChunk(const std::vector<unsigned char>& data,
                                   std::FILE *out)
  {
    File::Buffer buf(data.data(), data.size());
    ConfigurationDB db;
    // Adding to the end of a deque leaves references to its earlier elements valid, which a vector
    // does not promise when it grows. The fields given to createKey() therefore stay where they
    // are while more keys are added.
    std::deque<DumpedValue> values;
    std::set<std::string> keys;
    buf.setPosition(0);
    // A record is a type code, a key and a value whose length depends on the type. The value has
    // to be read even though it is thrown away here, since that moves the position to the next
    // record.
    while (buf.getPosition() < buf.getDataSize()) {
      uint32_t type = buf.readUInt32();
      std::string key = buf.readString();
      // Without this check an unknown code would reach the default branch below and be read as a
      // string.
      if (type < ConfigurationDB::TypeCode_Boolean
          || type > ConfigurationDB::TypeCode_String) {
        throw Exception("unknown configuration variable type");
      }
      // A repeated key is created once, with the type of its first record; later records are just
      // read past. For those, v is the value of the last new key and is not used. back() is valid
      // even so, because the first record is necessarily new.
      bool isNew = keys.insert(key).second;
      if (isNew)
        values.emplace_back();
      DumpedValue& v = values.back();
      switch (type) {
      case ConfigurationDB::TypeCode_Boolean:
        (void) buf.readByte();
        if (isNew)
          db.createKey(key, v.b);
        break;
      case ConfigurationDB::TypeCode_Integer:
        (void) buf.readInt32();
        if (isNew)
          db.createKey(key, v.i);
        break;
      case ConfigurationDB::TypeCode_UnsignedInteger:
        (void) buf.readUInt32();
        if (isNew)
          db.createKey(key, v.u);
        break;
      case ConfigurationDB::TypeCode_Float:
        (void) buf.readFloat();
        if (isNew)
          db.createKey(key, v.d);
        break;
      default:
        (void) buf.readString();
        if (isNew)
          db.createKey(key, v.s);
        break;
      }
    }
    // Second pass over the same payload: the keys exist now, so the database can take their
    // values.
    db.loadState(buf);
    std::ostringstream text;
    db.writeText(text);
    // str() returns a temporary, which this const reference keeps alive until the function ends.
    const std::string& s = text.str();
    std::fwrite(s.data(), 1, s.size(), out);
  }

  // The body of toolStateDump.
  static void dumpStateFile(const std::string& fileName)
  {
    File f(fileName.c_str());
    std::vector<File::ChunkInfo> chunks;
    std::exception_ptr frameError;
    try {
      f.listChunks(chunks);
    }
    catch (...) {
      // The chunks before the damaged frame are still shown.
      frameError = std::current_exception();
    }
    // A wrong checksum is noted and thrown after the loop, so that it does not cut the listing
    // short.
    bool checksumError = false;
    for (size_t i = 0; i < chunks.size(); i++) {
      const File::ChunkInfo& c = chunks[i];
      std::printf("chunk %lu: type 0x%08X (%s), %lu bytes, checksum %s\n",
                  (unsigned long) (i + 1), (unsigned int) c.type,
                  chunkTypeName(c.type), (unsigned long) c.payload.size(),
                  (c.isChecksumCorrect ? "correct" : "wrong"));
      // The payload is parsed only when its checksum is correct.
      if (!c.isChecksumCorrect)
        checksumError = true;
      else if (c.type == uint32_t(File::ChunkType_ConfigurationDB))
        toolPrintConfigurationChunk(c.payload, stdout);
    }
    // One exception can leave the function: when both errors occurred, the damaged frame is the
    // one reported.
    if (frameError)
      std::rethrow_exception(frameError);
    if (checksumError)
      throw Exception("CRC error in file data");
  }

  void toolStateDump(const ToolStateDumpOptions& options)
  {
    toolReadingFile(options.fileName, [&] { dumpStateFile(options.fileName); });
  }

  static void addStateDumpCommand(CLI::App *state, ToolSubcommands& commands)
  {
    // CLI11 fills the bound field while parsing, after this function has returned, so the options
    // cannot be a local struct.
    auto options = std::make_shared<ToolStateDumpOptions>();
    CLI::App *cmd = state->add_subcommand(
        "dump", "List the chunks of a state file (type, length, checksum) "
                "and print configuration chunks as text lines");
    cmd->add_option("file", options->fileName, "State file")->required();
    cmd->footer("Example:\n  tamrovex-tool state dump ep128cfg.dat");
    commands.push_back({ cmd, toolRunOf(toolStateDump, options) });
  }

  void toolAddStateCommands(CLI::App& app, ToolSubcommands& commands)
  {
    CLI::App *state = app.add_subcommand("state", "State files");
    state->require_subcommand(1);
    state->footer("Example:\n  tamrovex-tool state dump ep128cfg.dat");
    addStateDumpCommand(state, commands);
  }

}  // namespace Tamrovex
