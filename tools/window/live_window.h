// SPDX-License-Identifier: GPL-3.0-or-later
// The emulated 48K live in a window (SDL2): one frame's T-states run, then
// that frame is shown, paced to the PC's clock at 50 frames a second. The
// window shows the screen with 32 pixels of border round it, FLASH in its
// phase, scaled by a whole number; the PC's keyboard is the Spectrum's (see
// HeldChordForKey and pc_keyboard.h). Closing the window ends the run.
#pragma once
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "machine/keyboard.h"
#include "machine/spectrum48.h"
#include "tools/window/pc_keyboard.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace nibblewire::spectrum48 {

// No window could be opened: no display, or SDL's reason.
class WindowUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr int kLargestWindowScale = 8;

// What a PC key held does, by SDL's key code and the modifiers held with
// it; nothing for a key whose typed character decides (a digit with Shift,
// which types ! or ( on the PC; any key with AltGr) or that means nothing.
struct HeldKey {
  Chord chord;
  HeldRole role = HeldRole::Plain;
};
std::optional<HeldKey> HeldChordForKey(std::int32_t sdl_keycode, std::uint16_t sdl_modifiers);

class LiveWindow {
 public:
  // Opens the window at 320x256 times scale (1 to kLargestWindowScale);
  // throws WindowUnavailable.
  explicit LiveWindow(int scale);
  ~LiveWindow();
  LiveWindow(const LiveWindow&) = delete;
  LiveWindow& operator=(const LiveWindow&) = delete;

  // Shows the machine as it stands, without running it.
  void Show(const Spectrum48& spectrum);
  // Runs the machine in real time until the window is closed (or the
  // program is asked to end by SIGINT or SIGTERM), or for at most frames.
  void Run(Spectrum48& spectrum, std::optional<std::uint64_t> frames);

 private:
  // Takes the window's events; false once it is to close.
  bool TakeEvents();

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  PcKeyboard keyboard_;
  // The key just held: the text it types next is its own and is not typed again.
  bool text_of_held_key_ = false;
};

}  // namespace nibblewire::spectrum48
