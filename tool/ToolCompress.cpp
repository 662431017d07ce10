// compress, decompress: whole files into and out of the compressed stream.

#include "tool/ToolCompress.hpp"

#include "compress/Compressor.hpp"
#include "compress/Decompressor.hpp"
#include "tool/ToolSubcommand.hpp"
#include "tool/ToolSupport.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>

#include <sys/stat.h>

namespace Tamrovex {

  // The most that a compressed stream may decode to (64 MiB): the reader
  // refuses a longer one, so the tool refuses to write it.
  static const size_t compressedStreamMaxBytes = 67108864U;

  // The whole file ("-": the standard input); a read error is no end of
  // file. More than maxBytes is refused with tooLongMessage, before reading
  // when the file's size is known, else as soon as the limit is passed.
  static std::vector<unsigned char>
  readWholeFile(const std::string& name, size_t maxBytes = size_t(-1),
                const char *tooLongMessage = "file too long")
  {
    const std::string label(toolInputLabel(name));
    bool isStdin = (name == "-");
    std::FILE *f = (isStdin ? stdin : std::fopen(name.c_str(), "rb"));
    if (!f)
      throw ToolFileError(label, "cannot open", errno);
    std::vector<unsigned char> data;
    try {
      struct stat st;
      // A failed fstat is not an error here: it only loses the early checks, and the loop below
      // still enforces the limit.
      if (fstat(fileno(f), &st) == 0) {
        // On Linux, fopen with "rb" succeeds on a directory and only the read fails, so the case
        // is caught here with the matching system reason.
        if (S_ISDIR(st.st_mode))
          throw ToolFileError(label, "cannot read", EISDIR);
        // Only a regular file has a size to rely on before reading; for a pipe or terminal, the
        // limit is left to the loop.
        if (S_ISREG(st.st_mode) && uint64_t(st.st_size) > uint64_t(maxBytes))
          throw ToolFileError(label, tooLongMessage);
      }
      unsigned char tmp[65536];
      while (true) {
        size_t n = std::fread(tmp, 1, sizeof(tmp), f);
        // data.size() never exceeds maxBytes, so the subtraction cannot wrap, as a sum with the
        // default limit size_t(-1) could. With a limit of 67108864, 1024 full blocks of 65536
        // bytes leave room for 0: a next read of 0 bytes passes, one of 1 byte throws.
        if (n > maxBytes - data.size())
          throw ToolFileError(label, tooLongMessage);
        data.insert(data.end(), tmp, tmp + n);
        // fread fills the buffer unless it meets the end of the file or an error, so a short count
        // ends the loop for both, and ferror below tells them apart.
        if (n < sizeof(tmp))
          break;
      }
      if (std::ferror(f) != 0)
        throw ToolFileError(label, "cannot read", errno);
    }
    catch (...) {
      // The standard input was not opened here, so it stays open on both ways out.
      if (!isStdin)
        std::fclose(f);
      throw;
    }
    if (!isStdin)
      std::fclose(f);
    return data;
  }

  // Runs work; a failure that does not name its file yet gets label, and
  void toolCompress(const ToolCompressOptions& options)
  {
    const std::string& input = options.input;
    ToolOutputFile out(options.output, options.overwrite);
    std::vector<unsigned char> data(readWholeFile(
        input, compressedStreamMaxBytes,
        "larger than 64 MiB (67108864 bytes), the most that a compressed "
        "stream holds"));
    std::vector<unsigned char> packed;
    // The compressor sees only a buffer, so the input's label is supplied from here. For an empty
    // input the size is 0 and data.data() may be null.
    toolFailuresNamed(toolInputLabel(input), 0,
                      [&] { compressData(packed, data.data(), data.size()); });
    out.write(packed);
    // Must come last: a throw in any step before it leaves no finished output under the requested
    // name.
    out.place();
  }

  void toolDecompress(const ToolDecompressOptions& options)
  {
    const std::string& input = options.input;
    ToolOutputFile out(options.output, options.overwrite);
    // No limit is given, since the 64 MiB bound concerns the decoded data, not the size of the
    // compressed input.
    std::vector<unsigned char> data(readWholeFile(input));
    std::vector<unsigned char> unpacked;
    toolFailuresNamed(toolInputLabel(input), 0, [&] {
      decompressData(unpacked, data.data(), data.size());
    });
    out.write(unpacked);
    out.place();
  }

  static void addCompressCommand(CLI::App& app, ToolSubcommands& commands)
  {
    // CLI11 keeps references to these fields and fills them in at parsing, after this function has
    // returned. The options therefore live on the heap, and the shared pointer is passed on to
    // toolRunOf with the command.
    auto options = std::make_shared<ToolCompressOptions>();
    CLI::App *cmd = app.add_subcommand(
        "compress", "Compress a whole file into the compressed stream");
    cmd->add_option("input", options->input,
                    "File to read, at most 64 MiB "
                    "('-': the standard input)")
        ->required();
    cmd->add_option("output", options->output,
                    "File to write ('-': the "
                    "standard output)")
        ->required();
    toolAddForceOption(cmd, options->overwrite);
    cmd->footer("Examples:\n  tamrovex-tool compress data.bin data.cmp\n"
                "  tamrovex-tool compress - - < data.bin > data.cmp");
    commands.push_back({ cmd, toolRunOf(toolCompress, options) });
  }

  static void addDecompressCommand(CLI::App& app, ToolSubcommands& commands)
  {
    // Shared for the same reason as in addCompressCommand: the fields are written after this
    // function returns.
    auto options = std::make_shared<ToolDecompressOptions>();
    CLI::App *cmd = app.add_subcommand("decompress",
                                       "Decompress a whole compressed stream");
    cmd->add_option("input", options->input,
                    "File to read ('-': the "
                    "standard input)")
        ->required();
    cmd->add_option("output", options->output,
                    "File to write ('-': the "
                    "standard output)")
        ->required();
    toolAddForceOption(cmd, options->overwrite);
    cmd->footer("Example:\n  tamrovex-tool decompress data.cmp "
                "data.bin");
    commands.push_back({ cmd, toolRunOf(toolDecompress, options) });
  }

  void toolAddCompressCommands(CLI::App& app, ToolSubcommands& commands)
  {
    addCompressCommand(app, commands);
    addDecompressCommand(app, commands);
  }

}  // namespace Tamrovex
