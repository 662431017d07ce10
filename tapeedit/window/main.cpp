// tape-editor: lists, edits and writes the files of Enterprise cassette tape
// images. Every argument that is not an option names a tape image to load at
// start, in order; after "--" every argument is an image, also one whose name
// starts with '-'.

#include "gui/DisplayConnection.hpp"
#include "gui/WindowLook.hpp"
#include "tapeedit/window/TapeEditorGUI.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>

#include <cstdio>
#include <string>
#include <vector>

namespace {

  const char *const programName = "tape-editor";
  // The windows' class: the desktop ID of the program's desktop entry.
  const char *const desktopId = "org.tamrovex.TapeEditor";
  const int statusUsage = 2;

  const char *const helpText =
      "Usage: tape-editor [--help] [--version] [--] [IMAGE...]\n"
      "Lists, edits and writes the files of Enterprise 64/128 cassette tape\n"
      "images: native tapes, sound file recordings (WAV, AIFF, FLAC, Ogg,\n"
      "MP3 ...), EPTE/TAPir files and TZX/TAP files. Each IMAGE is loaded at\n"
      "start, in order; a failure is shown in an error window and the next\n"
      "image follows. Save writes the list as a native tape. A double click\n"
      "on a file (or \"Signal...\" in the list's right-click menu) shows its\n"
      "tape signal and the decoder's reading of it in the Signal window:\n"
      "wheel or +/- zoom, arrow keys scroll, n jumps to the next failure.\n"
      "\n"
      "  --         ends the options: every word after it names an image\n"
      "  --help     print this text and exit\n"
      "  --version  print the version and exit\n"
      "\n"
      "Exit status: 0 the window was closed; 2 the command line was "
      "refused;\n"
      "3 no display could be opened (DISPLAY names none that answers).\n";

  const char *const usageText =
      "Usage: tape-editor [--help] [--version] [--] [IMAGE...]\n"
      "Run 'tape-editor --help' for more information.\n";

  struct EditorCommandLine {
    std::vector<std::string> images;
    bool showHelp = false;
    bool showVersion = false;
    std::string error;  // the first word refused, as the message says it
  };

  // Any word before "--" that starts with '-' is an option; only --help and
  // --version are known. The empty word names no image and is skipped.
  EditorCommandLine parseCommandLine(int argc, char **argv)
  {
    EditorCommandLine cmdLine;
    bool optionsEnded = false;
    for (int i = 1; i < argc; i++) {
      std::string arg(argv[i] ? argv[i] : "");
      if (optionsEnded || arg.empty() || arg[0] != '-')
        cmdLine.images.push_back(arg);
      else if (arg == "--")
        optionsEnded = true;
      else if (arg == "--help")
        cmdLine.showHelp = true;
      else if (arg == "--version")
        cmdLine.showVersion = true;
      else if (cmdLine.error.empty())
        cmdLine.error = "unknown option '" + arg + "'";
    }
    return cmdLine;
  }

  // Runs the window until it is closed, loading the images first.
  int runEditor(const std::vector<std::string>& images)
  {
    Tamrovex::setWindowClass(desktopId);
    if (!Tamrovex::openDisplay(programName))
      return Tamrovex::exitStatusNoDisplay;
    // All work happens on this thread; the lock is taken once and kept.
    Fl::lock();
    Tamrovex::setGUIColorScheme(0);
    TapeEditorGUI *editor = new TapeEditorGUI();
    Tamrovex::setWindowIcon(editor->mainWindow, 0);
    editor->mainWindow->show();
    for (const std::string& path : images) {
      // a failure is reported in the error window; the next image follows
      if (editor->model.loadStartupImage(path))
        editor->updateDisplay();
    }
    while (editor->mainWindow->shown()) {
      if (editor->displayUpdateNeeded)
        editor->updateDisplay();
      Fl::wait(0.05);
    }
    delete editor;
    return 0;
  }

}  // namespace

int main(int argc, char **argv)
{
  EditorCommandLine cmdLine = parseCommandLine(argc, argv);
  // --help and --version win over a refused word and need no display
  if (cmdLine.showHelp || cmdLine.showVersion) {
    if (cmdLine.showHelp)
      std::fputs(helpText, stdout);
    else
      std::printf("%s %s\n", programName, TAMROVEX_EDITOR_VERSION);
    // a text that could not be printed (a full disk) is a failure
    return (std::fflush(stdout) == 0 ? 0 : 1);
  }
  if (!cmdLine.error.empty()) {
    std::fprintf(stderr, "%s: %s\n%s", programName, cmdLine.error.c_str(),
                 usageText);
    return statusUsage;
  }
  return runEditor(cmdLine.images);
}
