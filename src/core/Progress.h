#pragma once
// What a conversion reports while it runs, and how it learns that it should stop. Knows nothing
// of widgets: the window, the command line and tests each adapt it. Called on the converting
// thread; an adapter that shows things elsewhere hands them over itself.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace marovin {

// Where something happened: the level file, its 1-based line, the actor's name (each may be unknown).
struct SourceLocation {
  std::string File;
  std::int64_t Line = 0;
  std::string Actor;
  // "FILE:LINE: actor NAME", leaving out what is unknown.
  std::string Text() const;
};

struct PreviewLine {
  std::int16_t X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
};

class ConversionProgress {
 public:
  virtual ~ConversionProgress() = default;

  // One file of a command begins.
  virtual void TargetStarted(const std::string& /*input*/, const std::string& /*output*/) {}
  // Pass `pass` of `passCount` (1-based) begins; caption is the pass's own text.
  virtual void PassStarted(int /*pass*/, int /*passCount*/, std::string_view /*caption*/) {}
  // Free texts of the two status lines: "Reading file", "Done", "Box: ...".
  virtual void Status(std::string_view /*pos*/, std::string_view /*progress*/) {}
  // Item `item` of `itemCount` (0 when unknown) within the pass, with its text.
  virtual void Item(std::int64_t /*item*/, std::int64_t /*itemCount*/, std::string_view /*text*/) {}
  // The texture being looked up (empty: unchanged), and the count of distinct materials so far.
  virtual void TextureShown(std::string_view /*name*/, int /*uniqueMaterials*/) {}
  // A notice the user should see; the conversion goes on.
  virtual void Warn(const SourceLocation& /*where*/, std::string_view /*text*/) {}
  // The preview picture starts afresh at this size (texture outlines, height maps).
  virtual void PreviewCleared(int /*width*/, int /*height*/) {}
  virtual void PreviewLines(std::span<const PreviewLine> /*lines*/) {}
  // Rows of the height-map picture: `bgr` holds whole rows of `width` pixels from firstRow on.
  virtual void PictureRows(int /*firstRow*/, int /*width*/, std::span<const std::uint32_t> /*bgr*/) {}
  // Polled where the conversion can stop; must be safe to call from the converting thread.
  virtual bool CancelRequested() const { return false; }
};

}  // namespace marovin
