// What stands behind the frame and the palette: something that shows them to the user (a
// window, a picture in the terminal) or nothing at all. The frame and palette semantics never
// depend on it; it is only told when there is something new to show.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace maskgen {

enum class DisplayEvent { None, Key, Close };

// What the key that ends the coming pause does: with the picture on view it has the background
// marked, with the marked background on view it has the mask written.
enum class NextStep { MarkBackground, WriteMask };

// What the next key does, in the words every display uses: "press a key to mark the background".
constexpr std::string_view NextStepWords(NextStep step) {
  return step == NextStep::MarkBackground ? "press a key to mark the background"
                                          : "press a key to write the mask";
}

// What the terminal says while a pause waits with the picture shown elsewhere: the title the
// picture has there, and what the next key does.
struct TerminalNote {
  std::string title;
  NextStep step = NextStep::MarkBackground;
};

class Display {
 public:
  virtual ~Display() = default;
  // The display switched to the 640 x 480 picture (true) or back to text (false).
  virtual void ShowMode(bool graphics) = 0;
  // Something the user should see changed: after a palette load, after the scan.
  virtual void ShowFrame(const std::uint8_t* frame, const std::uint8_t* palette) = 0;
  // Non-blocking: a key pressed in the display, the display closed by the user, or nothing.
  virtual DisplayEvent PollEvent() = 0;
  // True while the user can see the frame: a window is open, or the picture is drawn in the
  // terminal. The pauses with the picture on view wait only then, and only then can PollEvent
  // report something, so a pause asks it only then.
  virtual bool PictureOnView() const = 0;
  // Told before each pause with the picture on view; a display that can say so tells the user
  // what the next key does.
  virtual void ShowNextStep(NextStep step) = 0;
  // For a display away from the terminal (a window), what the terminal says while a pause
  // waits with the picture on view; nothing for one that says it itself, or shows nothing.
  virtual std::optional<TerminalNote> NoteForTerminal() const { return std::nullopt; }
};

// Shows nothing; the frame and the palette live in memory only.
class NullDisplay final : public Display {
 public:
  void ShowMode(bool) override {}
  void ShowFrame(const std::uint8_t*, const std::uint8_t*) override {}
  DisplayEvent PollEvent() override { return DisplayEvent::None; }
  bool PictureOnView() const override { return false; }
  void ShowNextStep(NextStep) override {}
};

}  // namespace maskgen
