#ifndef TAMROVEX_TESTS_SUPPORT_LABELTEXT_HPP
#define TAMROVEX_TESTS_SUPPORT_LABELTEXT_HPP

#include <string>

namespace TestLabels {

  // What a label draws of a text whose only symbol escape is "@@" (one '@'
  // drawn), so that a test measures the words a window shows.
  inline std::string undoubledAts(const std::string& label)
  {
    std::string out;
    for (size_t i = 0; i < label.size(); i++) {
      out += label[i];
      if (label[i] == '@' && i + 1 < label.size() && label[i + 1] == '@')
        i++;
    }
    return out;
  }

}  // namespace TestLabels

#endif  // TAMROVEX_TESTS_SUPPORT_LABELTEXT_HPP
