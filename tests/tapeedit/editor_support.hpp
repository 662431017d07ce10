#ifndef TAMROVEX_TESTS_TAPEEDIT_EDITORTESTSUPPORT_HPP
#define TAMROVEX_TESTS_TAPEEDIT_EDITORTESTSUPPORT_HPP

// Fixtures of the tape editor window tests: the tapes of editor_tapes.hpp,
// and a responder that answers the editor's dialogs and FLTK's file chooser
// from inside their modal loops.

#include "tapeedit/window/TapeEditorGUI.hpp"
#include "tests/tapeedit/editor_tapes.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_File_Input.H>
#include <FL/Fl_Return_Button.H>

#include <algorithm>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

namespace EditorTest {

  inline Fl_Widget *findWidget(Fl_Group *g,
                               bool (*match)(Fl_Widget *, const char *),
                               const char *arg)
  {
    for (int i = 0; i < g->children(); i++) {
      Fl_Widget *w = g->child(i);
      if (match(w, arg))
        return w;
      if (w->as_group()) {
        Fl_Widget *found = findWidget(w->as_group(), match, arg);
        if (found)
          return found;
      }
    }
    return nullptr;
  }

  inline bool isButtonLabelled(Fl_Widget *w, const char *label)
  {
    return dynamic_cast<Fl_Button *>(w) && !dynamic_cast<Fl_Return_Button *>(w)
           && w->label() && std::string(w->label()) == label;
  }

  // Never null: a window without the button fails the test that asked,
  // naming the label, instead of crashing it.
  inline Fl_Button *findButton(Fl_Group *g, const char *label)
  {
    Fl_Widget *w = findWidget(g, &isButtonLabelled, label);
    if (!w)
      throw std::runtime_error(std::string("no button labelled ") + label);
    return static_cast<Fl_Button *>(w);
  }

  inline bool isFileInput(Fl_Widget *w, const char *)
  {
    return dynamic_cast<Fl_File_Input *>(w) != nullptr;
  }

  inline bool isReturnButton(Fl_Widget *w, const char *)
  {
    return dynamic_cast<Fl_Return_Button *>(w) != nullptr;
  }

  // Answers what pops up while an operation runs: every 20 ms it looks at
  // the editor's three modal dialogs and at any other shown window (FLTK's
  // file chooser), notes what it saw in log, and presses a button.
  //   chooser: the next path of chooserPaths is typed in and OK pressed
  //            ("" or none left: Cancel); log "chooser <title>|<name field>"
  //   overwrite / quit question: OK or Cancel from the answer queues (none
  //            left: Cancel); log "overwrite OK" / "quit Cancel" ...; the
  //            question as shown, with its window, into questions
  //   error window: OK; log "error <message>" (inserted line feeds removed)
  //   information window: OK; log "information <message>" (the same)
  class DialogResponder {
   public:
    explicit DialogResponder(TapeEditorGUI& editor)
      : editor_(editor)
    {
      Fl::add_timeout(0.02, &DialogResponder::poll_, this);
    }
    ~DialogResponder()
    {
      Fl::remove_timeout(&DialogResponder::poll_, this);
    }

    std::deque<std::string> chooserPaths;
    std::deque<bool> overwriteAnswers;
    std::deque<bool> quitAnswers;
    std::vector<std::string> log;
    struct Question {
      std::string text;  // the label, line feeds and all
      int windowW, windowH;
      int textH;  // of the label as drawn in its box
      int boxY, boxH, okX, okY, cancelX;
    };
    std::vector<Question> questions;
    // the directory each chooser started in
    std::vector<std::string> chooserDirectories;

   private:
    static void poll_(void *userData)
    {
      DialogResponder& r = *static_cast<DialogResponder *>(userData);
      r.answer_();
      Fl::repeat_timeout(0.02, &DialogResponder::poll_, userData);
    }

    void answerQuestion_(Fl_Double_Window *w, std::deque<bool>& answers,
                         const char *what)
    {
      bool ok = false;
      if (!answers.empty()) {
        ok = answers.front();
        answers.pop_front();
      }
      log.push_back(std::string(what) + (ok ? " OK" : " Cancel"));
      Fl_Widget *box = w->child(0);
      Fl_Button *okButton = findButton(w, "OK");
      Fl_Button *cancelButton = findButton(w, "Cancel");
      int textW = box->w();
      int textH = 0;
      box->measure_label(textW, textH);
      questions.push_back({ box->label() ? box->label() : "", w->w(), w->h(),
                            textH, box->y(), box->h(), okButton->x(),
                            okButton->y(), cancelButton->x() });
      findButton(w, ok ? "OK" : "Cancel")->do_callback();
    }

    void answerChooser_(Fl_Window *w)
    {
      Fl_File_Input *name =
          static_cast<Fl_File_Input *>(findWidget(w, &isFileInput, nullptr));
      // FLTK's chooser shows a proposed name as an absolute path
      std::string proposed = (name && name->value() ? name->value() : "");
      if (proposed.find('/') != std::string::npos)
        proposed = proposed.substr(proposed.rfind('/') + 1);
      log.push_back(std::string("chooser ") + (w->label() ? w->label() : "")
                    + "|" + proposed);
      // the window of FLTK's chooser carries the chooser as its user data
      Fl_File_Chooser *chooser = static_cast<Fl_File_Chooser *>(w->user_data());
      chooserDirectories.push_back(
          chooser && chooser->directory() ? chooser->directory() : "");
      std::string path;
      if (!chooserPaths.empty()) {
        path = chooserPaths.front();
        chooserPaths.pop_front();
      }
      Fl_Widget *ok = findWidget(w, &isReturnButton, nullptr);
      if (!path.empty() && name && ok) {
        name->value(path.c_str());
        ok->do_callback();
      }
      else if (Fl_Button *cancel = findButton(w, "Cancel")) {
        cancel->do_callback();
      }
      else {
        w->hide();
      }
    }

    bool isEditorWindow_(Fl_Window *w) const
    {
      const Fl_Window *own[] = {
        editor_.mainWindow,        editor_.confirmOverwriteWindow,
        editor_.confirmQuitWindow, editor_.errorWindow,
        editor_.loadingWindow,     editor_.optionsWindow,
        editor_.aboutWindow,       editor_.notesWindow,
        editor_.informationWindow
      };
      for (const Fl_Window *o : own) {
        if (o == w)
          return true;
      }
      return false;
    }

    // Notes the message of a shown message window and presses its OK.
    bool answerMessage_(Fl_Double_Window *w, Fl_Box *box, const char *what)
    {
      if (!w->shown())
        return false;
      // the message as given: without the line feeds that break a path
      // too long for a line
      std::string message(box->label() ? box->label() : "");
      message.erase(std::remove(message.begin(), message.end(), '\n'),
                    message.end());
      log.push_back(std::string(what) + " " + message);
      findButton(w, "OK")->do_callback();
      return true;
    }

    void answer_()
    {
      if (answerMessage_(editor_.errorWindow, editor_.errorMessageBox, "error")
          || answerMessage_(editor_.informationWindow,
                            editor_.informationMessageBox, "information")) {
        return;
      }
      if (editor_.confirmOverwriteWindow->shown()) {
        answerQuestion_(editor_.confirmOverwriteWindow, overwriteAnswers,
                        "overwrite");
        return;
      }
      if (editor_.confirmQuitWindow->shown()) {
        answerQuestion_(editor_.confirmQuitWindow, quitAnswers, "quit");
        return;
      }
      for (Fl_Window *w = Fl::first_window(); w; w = Fl::next_window(w)) {
        if (!isEditorWindow_(w) && w->shown() && !w->parent()) {
          answerChooser_(w);
          return;
        }
      }
    }

    TapeEditorGUI& editor_;
  };

}  // namespace EditorTest

#endif
