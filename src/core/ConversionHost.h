#pragma once
// All that a conversion asks of a window: captions, event processing, flags, message boxes,
// the picture box, the two result windows and the beep. The CLI, the GUI and tests implement it.
#include <cstdint>
#include <string>

namespace marovin {

class ConversionHost {
 public:
  virtual ~ConversionHost() = default;

  virtual void SetLabelPos(const std::string& /*text*/) {}
  virtual void SetLabelProgress(const std::string& /*text*/) {}
  virtual void SetLabelTextureName(const std::string& /*text*/) {}
  virtual void SetLabelUniqueMaterials(const std::string& /*text*/) {}
  // The output field shows each batch target while it is converted.
  virtual void SetOutputFileName(const std::string& /*text*/) {}

  // Lets the window repaint and see a close request.
  virtual void ProcessEvents() {}
  virtual bool QuitRequested() const { return false; }
  virtual bool ConversionActive() const { return true; }
  virtual void SetConversionActive(bool /*active*/) {}

  // A message box with an OK button.
  virtual void MessageBox(const std::string& /*title*/, const std::string& /*text*/) {}

  // Picture box preview (may be a no-op).
  virtual void DrawLine(int16_t /*x1*/, int16_t /*y1*/, int16_t /*x2*/, int16_t /*y2*/) {}
  virtual void SetPixel(int /*x*/, int /*y*/, uint32_t /*bgr*/) {}

  // The two result windows; an empty text clears and hides.
  virtual void ShowMissingStuff(const std::string& /*text*/) {}
  virtual void ShowPreloadScript(const std::string& /*text*/) {}

  virtual void Beep() {}
  // Settings are saved at the start of every conversion by the window; the CLI never writes them.
  virtual void SaveSettings() {}
};

}  // namespace marovin
