// tape-editor: lists, edits and writes the files of Enterprise cassette tape
// images. Every argument names a tape image to load at start, in order.

#include "gui/WindowLook.hpp"
#include "tapeedit/window/TapeEditorGUI.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>

int main(int argc, char **argv)
{
  // All work happens on this thread; the lock is taken once and kept.
  Fl::lock();
  Tamrovex::setGUIColorScheme(0);
  TapeEditorGUI *editor = new TapeEditorGUI();
  Tamrovex::setWindowIcon(editor->mainWindow, 0);
  editor->mainWindow->show();
  for (int i = 1; i < argc; i++) {
    // a failure is reported in the error window; the next image follows
    if (editor->model.loadStartupImage(argv[i]))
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
