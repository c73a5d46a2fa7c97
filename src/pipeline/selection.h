// Only some entries' pictures, for a run that extracts chosen entries. The
// decoder still takes every entry in record order (the palette and the
// buffers carry over from entry to entry), so a chosen picture is the same
// as in a whole run; the pictures of the others are dropped here.
#pragma once

#include <functional>
#include <string_view>

#include "picture/picture.h"

class SelectedEntries : public PictureSink {
 public:
  SelectedEntries(PictureSink& next, std::function<bool(std::string_view)> chosen)
      : next_(next), chosen_(std::move(chosen)) {}
  Status picture(const Picture& picture) override { return chosen_(picture.name) ? next_.picture(picture) : Status::ok; }
  // What a picture does to the canvas does not depend on whether it is kept.
  bool widens_indexed_pictures() const override { return next_.widens_indexed_pictures(); }
  void leave_on_canvas(const Picture& picture, std::uint8_t* canvas) const override {
    next_.leave_on_canvas(picture, canvas);
  }

 private:
  PictureSink& next_;
  std::function<bool(std::string_view)> chosen_;
};
