#ifndef TAMROVEX_TOOL_TOOLCOMMANDS_HPP
#define TAMROVEX_TOOL_TOOLCOMMANDS_HPP

#include <cstdio>
#include <string>
#include <vector>

namespace Tamrovex {

  // The work of each tamrovex-tool subcommand, on the project's libraries.
  // Every function writes its report to the standard output and its notes
  // and warnings to the standard error stream, and throws on failure
  // (ToolFileError naming the file, with the system's reason where it gave
  // one; std::runtime_error for the standard output) and leaves no output
  // file behind when it throws: outputs go through ToolOutputFile, which
  // writes them under temporary names and moves them into place at the end
  // ("-" is the standard output, a device or FIFO is written directly).
  // Without overwrite an existing output is never replaced. The commands
  // that read tapes return an exit status: 0 all files good, 3 some files
  // damaged or incomplete, or (list, extract, convert) a note of the image
  // says that data of the tape was lost (tapeNoteSaysDataLost: a chunk
  // heard but not read, or missing where one must have been), also in an
  // image that gave no file (for list only with check), 1 (list) an image
  // could not be read. Each such note is also a warning on the standard
  // error stream: "tamrovex-tool: warning: 'IMAGE': data lost at 12.345 s:
  // TEXT" ("'IMAGE': data lost: TEXT" for a note without a place).

  // The program's name, with which its messages begin.
  extern const char *const toolProgramName;
  // "tamrovex-tool: " kind text on the standard error stream, after what
  // the standard output holds so far.
  void toolPrintMessage(const char *kind, const std::string& text);

  // How a sound file is read as a tape; the tape editor's defaults.
  struct ToolSoundOptions {
    int channel = 0;
    float minFreq = 600.0f;   // Hz
    float maxFreq = 3000.0f;  // Hz
  };

  // How list, extract and convert decode: by default with the second
  // reader for damaged chunks (TapeFiles::setSecondReader); strict gives
  // the standard decoder alone, with its damage marks and nothing more.
  struct ToolDecodeOptions {
    bool strict = false;
  };

  // Each subcommand has its options, which the command line
  // (ToolCommandLine.cpp) fills in, and the one function that does its
  // work.

  // tape list: the files of each image with their positions in the signal.
  // An image that cannot be read is reported on the standard error stream
  // and the others are still listed (status 1). A file that the second
  // reader recovered has "  recovered" at the end of its first line, one
  // that is still damaged but partly recovered "  partly recovered"; the
  // lines of the files read directly are as the standard decoder gives
  // them. With stats, one line per image on the standard error stream:
  // "tamrovex-tool: stats: IMAGE: stretches=N recovered=N
  // damaged-blocks=N candidates=N blocks-accepted=N samples=N skipped=N"
  // (the second reader's TapeRescueStats; all 0 with strict).
  struct ToolTapeListOptions {
    std::vector<std::string> images;
    // status 3 when a file is damaged or incomplete, or data was lost
    bool check = false;
    bool stats = false;
    ToolSoundOptions sound;
    ToolDecodeOptions decode;
  };
  int toolTapeList(const ToolTapeListOptions& options);

  // tape extract: writes files of the image (1-based indexes as listed;
  // none: all of them; one given twice is written twice) into outputDir
  // (empty: "."), made when missing, under their names. A name already used
  // in this extraction gets a numbered suffix ("same-2.txt"), and its line
  // in the report maps it: "DIR/same-2.txt <- same.txt (file 4)". All files
  // or none are written. A warning follows for each damaged or incomplete
  // file, and for each note of the image that says data was lost.
  struct ToolTapeExtractOptions {
    std::string image;
    std::vector<int> indexes;
    std::string outputDir = ".";
    bool overwrite = false;
    ToolSoundOptions sound;
    ToolDecodeOptions decode;
  };
  int toolTapeExtract(const ToolTapeExtractOptions& options);

  // tape build: a native tape image of plain files, each named after its
  // file name; "-" is the standard input, named stdinName. Notes on the
  // standard error stream tell of a name that the tape shows otherwise
  // (other than in letter case) and of an empty file, which does not come
  // back from a tape.
  struct ToolTapeBuildOptions {
    std::string output;
    std::vector<std::string> inputs;
    std::string stdinName;
    bool overwrite = false;
  };
  void toolTapeBuild(const ToolTapeBuildOptions& options);

  // tape convert: decodes any readable image and writes its files as a
  // native tape image; a warning follows for each damaged or incomplete
  // file, which the native tape holds as a good one, and for each note of
  // the image that says data was lost. An image without files is a
  // failure.
  struct ToolTapeConvertOptions {
    std::string input;
    std::string output;
    bool overwrite = false;
    ToolSoundOptions sound;
    ToolDecodeOptions decode;
  };
  int toolTapeConvert(const ToolTapeConvertOptions& options);

  // tape render: the signal of any readable image as a mono 16-bit WAV
  // file.
  struct ToolTapeRenderOptions {
    std::string input;
    std::string output;
    long sampleRate = 44100L;  // Hz
    bool overwrite = false;
    ToolSoundOptions sound;
  };
  void toolTapeRender(const ToolTapeRenderOptions& options);

  // tape plot: a picture of a stretch of the image's signal, with the
  // decoder's reading of it (SignalPicture, doc/signal-view.md), as a PNG
  // or an SVG file. The stretch: the chunks of file number file as 'tape
  // list' numbers them; else fromSeconds ... toSeconds of the image (as
  // 'tape list' gives places; either may be left out: the start, the end);
  // with neither, the first trouble spot (a failed chunk, or leader tone
  // that gave no chunk), or the whole tape when there is none. Fails
  // before anything is written when file names no file or none of its
  // chunks lies in the signal (an imported one), or when fromSeconds lies
  // at or past the end of the signal. Returns 0.
  struct ToolTapePlotOptions {
    std::string image;
    std::string output;
    int file = 0;               // 1 ...; 0: not asked for
    double fromSeconds = -1.0;  // < 0: not asked for
    double toSeconds = -1.0;    // < 0: not asked for
    int width = 1200;           // pixels
    int height = 480;           // pixels
    bool svg = false;
    bool overwrite = false;
    ToolSoundOptions sound;
    ToolDecodeOptions decode;
  };
  int toolTapePlot(const ToolTapePlotOptions& options);

  // tape merge: several recordings of one tape (at least two) as one
  // native tape image, each chunk taken from a recording where it reads
  // correctly (doc/tape-signal.md, "Merging recordings"). The report gives
  // per file whether one recording read it whole ("read directly"), the
  // recordings together did ("merged"), or it is still damaged, and where
  // its header and each data chunk came from (recordings numbered from 1 in
  // the order given). A warning follows for each file still damaged, which
  // the native tape holds as a good one (status 3). With the tape written
  // to the standard output ("-"), the report goes to the standard error
  // stream. Each recording is read with the second reader unless
  // decode.strict. With stats, the counts of the bit combination and of the
  // second readers follow on the standard error stream. No file in any
  // recording is a failure.
  struct ToolTapeMergeOptions {
    std::string output;
    std::vector<std::string> inputs;
    bool overwrite = false;
    bool stats = false;
    ToolDecodeOptions decode;
    ToolSoundOptions sound;
  };
  int toolTapeMerge(const ToolTapeMergeOptions& options);

  // compress, decompress: a whole file into / out of the compressed stream
  // ("-": the standard input). compress refuses more than 64 MiB, which no
  // stream can hold, before it writes anything.
  struct ToolCompressOptions {
    std::string input;
    std::string output;
    bool overwrite = false;
  };
  void toolCompress(const ToolCompressOptions& options);
  struct ToolDecompressOptions {
    std::string input;
    std::string output;
    bool overwrite = false;
  };
  void toolDecompress(const ToolDecompressOptions& options);

  // state dump: the chunks of a state file; configuration chunks as text
  // lines. Throws after the listing when a checksum is wrong.
  struct ToolStateDumpOptions {
    std::string fileName;
  };
  void toolStateDump(const ToolStateDumpOptions& options);

  // Writes a configuration chunk payload to out as the lines of a text
  // configuration file (key order, an empty line at the end). Throws the
  // configuration reader's messages for a damaged payload.
  void toolPrintConfigurationChunk(const std::vector<unsigned char>& payload,
                                   std::FILE *out);

}  // namespace Tamrovex

#endif  // TAMROVEX_TOOL_TOOLCOMMANDS_HPP
