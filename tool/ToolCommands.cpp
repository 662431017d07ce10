#include "tool/ToolCommands.hpp"

#include "common/Exception.hpp"
#include "compress/Compressor.hpp"
#include "compress/Decompressor.hpp"
#include "config/ConfigurationDB.hpp"
#include "file/File.hpp"
#include "tape/Tape.hpp"
#include "tape/Tape_SoundFile.hpp"
#include "tapeedit/TapeFile.hpp"
#include "tool/ToolOutputFile.hpp"
#include "tool/ToolProgress.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <iostream>
#include <memory>
#include <set>
#include <stdexcept>
#include <typeinfo>
#include <vector>

#include <sndfile.h>
#include <sys/stat.h>

#include <CLI/CLI.hpp>

namespace Tamrovex {

  static const char *const programName = "tamrovex-tool";

  // Level of a rendered sample: three quarters of full scale, so that a
  // playback chain with some gain does not clip.
  static const int renderAmplitude = 24576;

  // ---------------------------------------------------------------- files

  static std::runtime_error fileError(const std::string& what,
                                      const std::string& name)
  {
    int     err = errno;
    return std::runtime_error(what + " '" + name + "': " + std::strerror(err));
  }

  // The whole file; a read error is no end of file.
  static std::vector<unsigned char> readWholeFile(const std::string& name)
  {
    std::FILE *f = std::fopen(name.c_str(), "rb");
    if (!f)
      throw fileError("cannot open", name);
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
      std::fclose(f);
      errno = EISDIR;
      throw fileError("cannot read", name);
    }
    std::vector<unsigned char>  data;
    unsigned char tmp[65536];
    while (true) {
      size_t  n = std::fread(tmp, 1, sizeof(tmp), f);
      data.insert(data.end(), tmp, tmp + n);
      if (n < sizeof(tmp))
        break;
    }
    if (std::ferror(f) != 0) {
      std::fclose(f);
      errno = EIO;
      throw fileError("cannot read", name);
    }
    std::fclose(f);
    return data;
  }

  static void writeWholeFile(const std::string& name,
                             const std::vector<unsigned char>& data)
  {
    std::FILE *f = std::fopen(name.c_str(), "wb");
    if (!f)
      throw fileError("cannot create", name);
    size_t  n = (data.empty() ? 0 : std::fwrite(data.data(), 1, data.size(), f));
    bool    ok = (n == data.size());
    if (std::fclose(f) != 0)
      ok = false;
    if (!ok)
      throw Exception("error writing file - is the disk full ?");
  }

  // ----------------------------------------------------------------- tape

  // The native reader, last of the readers tried, takes any file that
  // opens; a directory opens too on this system, with a huge length, and
  // would be decoded for ever. It is refused like a file that cannot be
  // opened.
  static void checkNotDirectory(const std::string& image)
  {
    struct stat st;
    if (stat(image.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      throw Exception("error opening tape file");
  }

  static void readImage(TapeFiles& files, const std::string& image,
                        const ToolSoundOptions& sound)
  {
    checkNotDirectory(image);
    ToolProgress  progress(image);
    files.readTapeImage(image.c_str(), progress.getWidget(),
                        sound.channel, sound.minFreq, sound.maxFreq);
  }

  static void printSeconds(double t)
  {
    std::printf("%.3f s", t);
  }

  // One line per note, under the file (or the image) it belongs to.
  static void printNotes(const std::vector<TapeFileNote>& notes)
  {
    for (const TapeFileNote& note : notes) {
      std::printf("      note");
      if (note.timeSeconds >= 0.0) {
        std::printf(" at ");
        printSeconds(note.timeSeconds);
      }
      std::printf(": %s\n", note.text.c_str());
    }
  }

  void toolTapeList(const std::vector<std::string>& images,
                    const ToolSoundOptions& sound)
  {
    for (size_t i = 0; i < images.size(); i++) {
      TapeFiles files;
      readImage(files, images[i], sound);
      int     n = files.getFileCount();
      std::printf("%s: %d file%s\n", images[i].c_str(), n, (n == 1 ? "" : "s"));
      printNotes(files.getUnplacedNotes());
      for (int j = 0; j < n; j++) {
        const TapeFile& f = *(files.getFile(j));
        std::printf("%4d  %-28s %8lu bytes%s%s\n", j + 1,
                    f.getFileName().c_str(), (unsigned long) f.fileData.size(),
                    (f.hasErrors ? "  errors" : ""),
                    (f.isComplete ? "" : "  incomplete"));
        std::printf("      header ");
        if (f.headerTime >= 0.0)
          printSeconds(f.headerTime);
        else
          std::printf("none");
        std::printf(", data%s", (f.dataChunkTimes.empty() ? " none" : ""));
        for (size_t k = 0; k < f.dataChunkTimes.size(); k++) {
          std::printf("%s", (k == 0 ? " " : ", "));
          printSeconds(f.dataChunkTimes[k]);
        }
        if (f.errorTime >= 0.0) {
          std::printf(", failed at ");
          printSeconds(f.errorTime);
        }
        std::printf("\n");
        printNotes(f.notes);
      }
    }
  }

  void toolTapeExtract(const std::string& image, const std::string& outputDir,
                       const std::vector<int>& indexes, bool overwrite,
                       const ToolSoundOptions& sound)
  {
    TapeFiles files;
    readImage(files, image, sound);
    std::vector<int>  chosen;
    if (indexes.empty()) {
      for (int i = 1; i <= files.getFileCount(); i++)
        chosen.push_back(i);
    }
    for (size_t i = 0; i < indexes.size(); i++) {
      if (indexes[i] < 1 || indexes[i] > files.getFileCount()) {
        throw std::runtime_error("no file " + std::to_string(indexes[i])
                                 + " on the tape (it has "
                                 + std::to_string(files.getFileCount()) + ")");
      }
      chosen.push_back(indexes[i]);
    }
    std::string dir(outputDir.empty() ? std::string(".") : outputDir);
    if (dir[dir.length() - 1] != '/')
      dir += '/';
    // Every file is written before any is placed, and the placed ones are
    // removed again when a later one fails, so the command writes all or
    // nothing.
    std::vector<std::unique_ptr<ToolOutputFile> > outputs;
    for (size_t i = 0; i < chosen.size(); i++) {
      std::string name = files.getFile(chosen[i] - 1)->getFileName();
      // Names come from the tape: only A-Z 0-9 . - _ remain, but "." and
      // ".." would still name directories.
      if (name == "." || name == "..")
        throw Exception("invalid file name");
      outputs.emplace_back(new ToolOutputFile(dir + name, overwrite));
      files.exportFile(chosen[i] - 1, outputs.back()->getTempName().c_str(),
                       true);
    }
    try {
      for (size_t i = 0; i < outputs.size(); i++) {
        outputs[i]->place();
        std::printf("%s\n", outputs[i]->getTargetName().c_str());
      }
    }
    catch (...) {
      for (size_t i = 0; i < outputs.size(); i++)
        outputs[i]->removePlaced();
      throw;
    }
  }

  void toolTapeBuild(const std::string& output,
                     const std::vector<std::string>& inputs, bool overwrite)
  {
    ToolOutputFile  out(output, overwrite);
    TapeFiles files;
    for (size_t i = 0; i < inputs.size(); i++)
      files.importFile(inputs[i].c_str());
    files.writeTapeImage(out.getTempName().c_str(), true);
    out.place();
  }

  void toolTapeConvert(const std::string& input, const std::string& output,
                       bool overwrite, const ToolSoundOptions& sound)
  {
    ToolOutputFile  out(output, overwrite);
    TapeFiles files;
    readImage(files, input, sound);
    // An image that gives nothing is almost certainly not what was meant
    // (silence, a recording of something else, a wrong channel).
    if (files.getFileCount() == 0)
      throw std::runtime_error("no files found in '" + input + "'");
    for (int i = 0; i < files.getFileCount(); i++) {
      const TapeFile& f = *(files.getFile(i));
      if (f.hasErrors || !f.isComplete) {
        std::fprintf(stderr, "%s: warning: file %d (%s) is %s\n", programName,
                     i + 1, f.getFileName().c_str(),
                     (f.hasErrors ? "damaged" : "incomplete"));
      }
    }
    files.writeTapeImage(out.getTempName().c_str(), true);
    out.place();
  }

  // Closes a libsndfile handle on every way out.
  class SoundFileCloser {
   public:
    explicit SoundFileCloser(SNDFILE *f_)
      : f(f_)
    {
    }
    ~SoundFileCloser()
    {
      if (f)
        sf_close(f);
    }
    // Closes now; false on failure.
    bool close()
    {
      SNDFILE *tmp = f;
      f = nullptr;
      return (tmp && sf_close(tmp) == 0);
    }
   private:
    SNDFILE *f;
    SoundFileCloser(const SoundFileCloser&) = delete;
    SoundFileCloser& operator=(const SoundFileCloser&) = delete;
  };

  void toolTapeRender(const std::string& input, const std::string& output,
                      long sampleRate, bool overwrite,
                      const ToolSoundOptions& sound)
  {
    ToolOutputFile  out(output, overwrite);
    checkNotDirectory(input);
    std::unique_ptr<Tape> tape(openTapeFile(input.c_str(), 2, 24000L, 1));
    Tape&   t = *tape;
    if (typeid(t) == typeid(Tape_SoundFile)) {
      static_cast<Tape_SoundFile *>(tape.get())->setParameters(
          sound.channel, true, sound.minFreq, sound.maxFreq);
    }
    SF_INFO info;
    std::memset(&info, 0, sizeof(info));
    info.samplerate = int(sampleRate);
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *sf = sf_open(out.getTempName().c_str(), SFM_WRITE, &info);
    if (!sf)
      throw std::runtime_error(std::string("cannot create '") + output
                               + "': " + sf_strerror(nullptr));
    SoundFileCloser closer(sf);
    ToolProgress  progress(input);
    tape->seek(0.0);
    tape->play();
    tape->setIsMotorOn(true);
    // Nearest-sample resampling: output sample i shows the tape sample at
    // the same time. The tape's length is read again as it plays, because
    // the length of some images (TZX, EPTE) is only an estimate at first.
    const double  tapeRate = double(tape->getSampleRate());
    uint64_t  tapeSamplesPlayed = 0U;
    int       level = 0;
    std::vector<short>  block;
    block.reserve(4096);
    for (uint64_t i = 0U; true; i++) {
      double  tapeLength = tape->getLength() * tapeRate;
      uint64_t  want = uint64_t(std::floor(double(i) * tapeRate
                                           / double(sampleRate))) + 1U;
      if (double(want) > tapeLength + 0.5)
        break;
      while (tapeSamplesPlayed < want) {
        tape->runOneSample();
        level = tape->getOutputSignal();
        tapeSamplesPlayed++;
      }
      block.push_back(short(level > 0 ? renderAmplitude : -renderAmplitude));
      if (block.size() >= 4096) {
        if (sf_write_short(sf, block.data(), sf_count_t(block.size()))
            != sf_count_t(block.size())) {
          throw Exception("error writing file - is the disk full ?");
        }
        block.clear();
        if (tapeLength > 0.0)
          progress.setPercent(int(double(tapeSamplesPlayed) * 100.0
                                  / tapeLength));
      }
    }
    if (!block.empty() &&
        sf_write_short(sf, block.data(), sf_count_t(block.size()))
        != sf_count_t(block.size())) {
      throw Exception("error writing file - is the disk full ?");
    }
    if (!closer.close())
      throw Exception("error writing file - is the disk full ?");
    out.place();
  }

  // ------------------------------------------------------------- compress

  void toolCompress(const std::string& input, const std::string& output,
                    bool overwrite)
  {
    ToolOutputFile  out(output, overwrite);
    std::vector<unsigned char>  data(readWholeFile(input));
    std::vector<unsigned char>  packed;
    compressData(packed, data.data(), data.size());
    writeWholeFile(out.getTempName(), packed);
    out.place();
  }

  void toolDecompress(const std::string& input, const std::string& output,
                      bool overwrite)
  {
    ToolOutputFile  out(output, overwrite);
    std::vector<unsigned char>  data(readWholeFile(input));
    std::vector<unsigned char>  unpacked;
    decompressData(unpacked, data.data(), data.size());
    writeWholeFile(out.getTempName(), unpacked);
    out.place();
  }

  // ---------------------------------------------------------------- state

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
    bool        b = false;
    int         i = 0;
    unsigned int  u = 0U;
    double      d = 0.0;
    std::string s;
  };

  // The database's own reader and text writer do the work; this only finds
  // the keys and their types (the records are walked once to create them),
  // since the database keeps only keys it knows.
  void toolPrintConfigurationChunk(const std::vector<unsigned char>& data,
                                   std::FILE *out)
  {
    File::Buffer  buf(data.data(), data.size());
    ConfigurationDB db;
    std::deque<DumpedValue> values;
    std::set<std::string> keys;
    buf.setPosition(0);
    while (buf.getPosition() < buf.getDataSize()) {
      uint32_t  type = buf.readUInt32();
      std::string key = buf.readString();
      if (type < 1U || type > 5U)
        throw Exception("unknown configuration variable type");
      bool    isNew = keys.insert(key).second;
      if (isNew)
        values.emplace_back();
      DumpedValue&  v = values.back();
      switch (type) {
      case 1U:
        (void) buf.readByte();
        if (isNew)
          db.createKey(key, v.b);
        break;
      case 2U:
        (void) buf.readInt32();
        if (isNew)
          db.createKey(key, v.i);
        break;
      case 3U:
        (void) buf.readUInt32();
        if (isNew)
          db.createKey(key, v.u);
        break;
      case 4U:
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
    db.loadState(buf);
    // The text writer writes files only; a private temporary one (never
    // placed, so removed in every outcome) is copied to the standard output.
    const char  *tmpDir = std::getenv("TMPDIR");
    ToolOutputFile  scratch(std::string(tmpDir && tmpDir[0] ? tmpDir : "/tmp")
                            + "/tamrovex-tool-dump", true);
    db.saveState(scratch.getTempName().c_str(), false);
    std::vector<unsigned char>  text(readWholeFile(scratch.getTempName()));
    if (!text.empty())
      std::fwrite(text.data(), 1, text.size(), out);
  }

  void toolStateDump(const std::string& fileName)
  {
    File    f(fileName.c_str());
    std::vector<File::ChunkInfo>  chunks;
    std::exception_ptr  frameError;
    try {
      f.listChunks(chunks);
    }
    catch (...) {
      // The chunks before the damaged frame are still shown.
      frameError = std::current_exception();
    }
    bool    checksumError = false;
    for (size_t i = 0; i < chunks.size(); i++) {
      const File::ChunkInfo&  c = chunks[i];
      std::printf("chunk %lu: type 0x%08X (%s), %lu bytes, checksum %s\n",
                  (unsigned long) (i + 1), (unsigned int) c.type,
                  chunkTypeName(c.type), (unsigned long) c.payload.size(),
                  (c.isChecksumCorrect ? "correct" : "wrong"));
      if (!c.isChecksumCorrect)
        checksumError = true;
      else if (c.type == uint32_t(File::ChunkType_ConfigurationDB))
        toolPrintConfigurationChunk(c.payload, stdout);
    }
    if (frameError)
      std::rethrow_exception(frameError);
    if (checksumError)
      throw Exception("CRC error in file data");
  }

  // ---------------------------------------------------------- command line

  static void addSoundOptions(CLI::App *cmd, ToolSoundOptions& sound)
  {
    cmd->add_option("--channel", sound.channel,
                    "Channel of a sound file read as the tape signal")
        ->check(CLI::Range(0, 255))->capture_default_str();
    cmd->add_option("--min-freq", sound.minFreq,
                    "Low cut-off of the sound file filter, Hz")
        ->check(CLI::Range(50.0f, 1200.0f))->capture_default_str();
    cmd->add_option("--max-freq", sound.maxFreq,
                    "High cut-off of the sound file filter, Hz")
        ->check(CLI::Range(1500.0f, 12000.0f))->capture_default_str();
  }

  static void addForceOption(CLI::App *cmd, bool& force)
  {
    cmd->add_flag("-f,--force", force, "Replace existing output files");
  }

  int runTamrovexTool(int argc, char **argv)
  {
    CLI::App  app("Tape images, state files and compressed data of the "
                  "Tamrovex Enterprise 64/128 emulator.", programName);
    app.set_version_flag("--version",
                         std::string(programName) + " " TAMROVEX_TOOL_VERSION);
    app.require_subcommand(1);
    app.failure_message(
        [](const CLI::App *, const CLI::Error& e) -> std::string {
          return std::string(programName) + ": " + e.what()
                 + "\nRun with --help for more information.\n";
        });
    app.footer(
        "Exit status: 0 success, 1 failure, 2 command line error.\n"
        "Examples:\n"
        "  tamrovex-tool tape list recording.wav\n"
        "  tamrovex-tool tape extract game.tzx -o files\n"
        "  tamrovex-tool tape build game.tap loader.bas game.bin\n"
        "  tamrovex-tool tape convert recording.wav game.tap\n"
        "  tamrovex-tool tape render game.tap game.wav --rate 48000\n"
        "  tamrovex-tool compress data.bin data.cmp\n"
        "  tamrovex-tool state dump ep128cfg.dat\n"
        "Run 'tamrovex-tool SUBCOMMAND --help' for the options of each.");

    ToolSoundOptions  sound;
    bool    force = false;
    std::vector<std::string>  names;
    std::string inName;
    std::string outName;
    std::string outDir(".");
    std::vector<int>  indexes;
    long    rate = 44100L;

    CLI::App  *tape = app.add_subcommand(
        "tape", "Tape images: native, TZX/TAP, EPTE and sound files");
    tape->require_subcommand(1);
    tape->footer("Examples:\n"
                 "  tamrovex-tool tape list side-a.wav side-b.wav\n"
                 "  tamrovex-tool tape convert side-a.wav side-a.tap\n"
                 "Run 'tamrovex-tool tape SUBCOMMAND --help' for details.");

    CLI::App  *list = tape->add_subcommand(
        "list", "List the files of tape images, with their places in the "
                "signal (seconds)");
    list->add_option("images", names, "Tape images")->required();
    addSoundOptions(list, sound);
    list->footer("Example:\n  tamrovex-tool tape list --channel 1 "
                 "--min-freq 500 side-a.wav side-b.wav");

    CLI::App  *extract = tape->add_subcommand(
        "extract", "Write files of a tape image as plain files, under their "
                   "names");
    extract->add_option("image", inName, "Tape image")->required();
    extract->add_option("indexes", indexes,
                        "Files to write, numbered as 'tape list' shows them "
                        "(default: all)")->check(CLI::PositiveNumber);
    extract->add_option("-o,--output-dir", outDir, "Directory to write into")
        ->capture_default_str();
    addForceOption(extract, force);
    addSoundOptions(extract, sound);
    extract->footer("Example:\n  tamrovex-tool tape extract game.tzx 2 3 "
                    "-o files");

    CLI::App  *build = tape->add_subcommand(
        "build", "Make a native tape image of plain files, each named after "
                 "its file name");
    build->add_option("output", outName, "Tape image to write")->required();
    build->add_option("files", names, "Files, in tape order")->required();
    addForceOption(build, force);
    build->footer("Example:\n  tamrovex-tool tape build game.tap loader.bas "
                  "game.bin");

    CLI::App  *convert = tape->add_subcommand(
        "convert", "Decode any readable tape image and write its files as a "
                   "native tape image");
    convert->add_option("input", inName, "Tape image to read")->required();
    convert->add_option("output", outName, "Tape image to write")->required();
    addForceOption(convert, force);
    addSoundOptions(convert, sound);
    convert->footer("Example:\n  tamrovex-tool tape convert --channel 1 "
                    "recording.wav game.tap");

    CLI::App  *render = tape->add_subcommand(
        "render", "Write the signal of any readable tape image as a mono "
                  "16-bit WAV file");
    render->add_option("input", inName, "Tape image to read")->required();
    render->add_option("output", outName, "WAV file to write")->required();
    render->add_option("--rate", rate, "Sample rate of the WAV file, Hz")
        ->check(CLI::Range(8000L, 192000L))->capture_default_str();
    addForceOption(render, force);
    addSoundOptions(render, sound);
    render->footer("Example:\n  tamrovex-tool tape render game.tap game.wav "
                   "--rate 48000");

    CLI::App  *compress = app.add_subcommand(
        "compress", "Compress a whole file into the compressed stream");
    compress->add_option("input", inName, "File to read")->required();
    compress->add_option("output", outName, "File to write")->required();
    addForceOption(compress, force);
    compress->footer("Example:\n  tamrovex-tool compress data.bin data.cmp");

    CLI::App  *decompress = app.add_subcommand(
        "decompress", "Decompress a whole compressed stream");
    decompress->add_option("input", inName, "File to read")->required();
    decompress->add_option("output", outName, "File to write")->required();
    addForceOption(decompress, force);
    decompress->footer("Example:\n  tamrovex-tool decompress data.cmp "
                       "data.bin");

    CLI::App  *state = app.add_subcommand("state", "State files");
    state->require_subcommand(1);
    state->footer("Example:\n  tamrovex-tool state dump ep128cfg.dat");
    CLI::App  *dump = state->add_subcommand(
        "dump", "List the chunks of a state file (type, length, checksum) "
                "and print configuration chunks as text lines");
    dump->add_option("file", inName, "State file")->required();
    dump->footer("Example:\n  tamrovex-tool state dump ep128cfg.dat");

    try {
      app.parse(argc, argv);
    }
    catch (const CLI::ParseError& e) {
      int     r = app.exit(e);
      // Help and version requests end successfully (when their text could
      // be written), every other problem of the command line is a usage
      // error.
      if (r != 0)
        return 2;
      std::cout.flush();
      if (!std::cout) {
        std::fprintf(stderr, "%s: error writing to the standard output\n",
                     programName);
        return 1;
      }
      return 0;
    }

    try {
      if (*list)
        toolTapeList(names, sound);
      else if (*extract)
        toolTapeExtract(inName, outDir, indexes, force, sound);
      else if (*build)
        toolTapeBuild(outName, names, force);
      else if (*convert)
        toolTapeConvert(inName, outName, force, sound);
      else if (*render)
        toolTapeRender(inName, outName, rate, force, sound);
      else if (*compress)
        toolCompress(inName, outName, force);
      else if (*decompress)
        toolDecompress(inName, outName, force);
      else if (*dump)
        toolStateDump(inName);
      if (std::fflush(stdout) != 0 || std::ferror(stdout))
        throw std::runtime_error("error writing to the standard output");
    }
    catch (const std::bad_alloc&) {
      std::fflush(stdout);
      std::fprintf(stderr, "%s: out of memory\n", programName);
      return 1;
    }
    catch (const std::exception& e) {
      std::fflush(stdout);
      std::fprintf(stderr, "%s: %s\n", programName, e.what());
      return 1;
    }
    return 0;
  }

}       // namespace Tamrovex
