// The labels of a signal picture, placed without overprinting.

#include "signalview/SignalLabels.hpp"

#include <algorithm>

namespace Tamrovex {

  namespace {

    // Edges are half-open: a box ending at column 28 and one starting there do not overlap.
    struct Box {
      int left;
      int top;
      int right;
      int bottom;
      bool overlaps(const Box& o) const
      {
        return left < o.right && o.left < right && top < o.bottom
               && o.top < bottom;
      }
    };

    // What a place's text covers, its ground box included: one pixel more
    // on either side, so that two labels never touch.
    Box boxOf(const SignalLabels::Place& p)
    {
      // Three characters at x = 10 are 18 pixels wide, so the box covers columns 9 to 28, with
      // right = 29.
      return Box{ p.x - 1, p.y, p.x + SignalCanvas::textWidth(p.text) + 1,
                  p.y + SignalCanvas::textCellHeight };
    }

    // Only the text itself is held to the label's columns; the extra pixel on either side may lie
    // outside. An empty text never fits, so such a place is passed over.
    bool fits(const SignalLabels::Label& l, const SignalLabels::Place& p)
    {
      return !p.text.empty() && p.x >= l.left
             && p.x + SignalCanvas::textWidth(p.text) <= l.right;
    }

  }  // namespace

  void SignalLabels::add(Label label)
  {
    labels.push_back(std::move(label));
  }

  // The results point into labels, so they are valid only until the next add() or the end of this
  // object.
  std::vector<SignalLabels::Placed> SignalLabels::place() const
  {
    std::vector<const Label *> order;
    for (const Label& l : labels)
      order.push_back(&l);
    // The sort must be stable, since labels of equal rank compete in the order they were offered.
    std::stable_sort(
        order.begin(), order.end(),
        [](const Label *a, const Label *b) { return a->rank < b->rank; });
    std::vector<Placed> placed;
    std::vector<Box> taken;
    for (const Label *l : order) {
      for (size_t i = 0; i < l->places.size(); i++) {
        const Place& p = l->places[i];
        Box b = boxOf(p);
        bool isClear =
            std::none_of(taken.begin(), taken.end(),
                         [&](const Box& t) { return t.overlaps(b); });
        if (fits(*l, p) && isClear) {
          placed.push_back(Placed{ l, i });
          taken.push_back(b);
          // One place per label; without this a label could appear twice.
          break;
        }
      }
    }
    return placed;
  }

  void SignalLabels::draw(SignalCanvas& canvas) const
  {
    for (const Placed& p : place()) {
      const Place& at = p.label->places[p.place];
      if (p.label->hasGround)
        canvas.fillRect(at.x - 1, at.y, SignalCanvas::textWidth(at.text) + 2,
                        SignalCanvas::textCellHeight, p.label->ground);
      canvas.drawText(at.x, at.y, at.text, p.label->colour);
    }
  }

}  // namespace Tamrovex
