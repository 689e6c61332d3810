// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/window/live_window.h"

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "machine/frame_picture.h"
#include "machine/screen_pixels.h"

namespace nibblewire::spectrum48 {
namespace {

// Drives the emulated machine from an SDL window, one pass of the loop per frame. Each pass drains
// SDL's events into the keyboard object, lets that set the key matrix, runs the machine for a
// frame, draws the result and sleeps until the frame is due. A key press takes one of two routes:
// as a held chord when its key code has one, otherwise through the text SDL reports for it. A flag
// shared between the two event kinds keeps one press from being played twice.
constexpr auto kFrameTime = std::chrono::microseconds(20000);
// A PC that fell this far behind (a busy machine, a stopped process) starts
// the clock afresh rather than run the frames it missed in a burst.
constexpr auto kLongestLag = std::chrono::milliseconds(200);
// With 32 border pixels on each side, 256 + 64 gives 320 across and 192 + 64 gives 256 down.
constexpr int kFrameWidth = kScreenWidth + 2 * kBorderPixels;
constexpr int kFrameHeight = kScreenHeight + 2 * kBorderPixels;

// The result is dereferenced unchecked, so the name must be one that KeyNamed knows.
Key KeyCalled(const char* name) { return *KeyNamed(name); }

[[noreturn]] void Fail(const std::string& what) {
  throw WindowUnavailable("cannot open a window: " + what + ": " + SDL_GetError());
}

}  // namespace

// Returning nothing isn't a dead end: TakeEvents then lets the text that the key types pick the
// chord.
std::optional<HeldKey> HeldChordForKey(std::int32_t sdl_keycode, std::uint16_t sdl_modifiers) {
  const bool shift = (sdl_modifiers & KMOD_SHIFT) != 0;
  const bool alt_gr = (sdl_modifiers & (KMOD_MODE | KMOD_RALT)) != 0;
  const auto caps_with = [](const char* name) { return HeldKey{{kCapsShift, KeyCalled(name)}}; };
  // Shift isn't looked at here, because the PC's Shift is itself held as CAPS SHIFT and the two
  // keys combine in the matrix.
  if (sdl_keycode >= SDLK_a && sdl_keycode <= SDLK_z) {
    if (alt_gr) return std::nullopt;
    const char letter = static_cast<char>(sdl_keycode - SDLK_a + 'A');
    return HeldKey{{*KeyNamed(std::string_view(&letter, 1))}};
  }
  if (sdl_keycode >= SDLK_0 && sdl_keycode <= SDLK_9) {
    // With Shift + 8 on a US layout nothing is held. The text "(" follows and becomes SYMBOL SHIFT
    // + 8.
    if (shift || alt_gr) return std::nullopt;
    const char digit = static_cast<char>(sdl_keycode - SDLK_0 + '0');
    return HeldKey{{*KeyNamed(std::string_view(&digit, 1))}};
  }
  // SDL numbers the keypad from 1 to 9 with 0 after them, so 0 has its own case below.
  if (sdl_keycode >= SDLK_KP_1 && sdl_keycode <= SDLK_KP_9) {
    const char digit = static_cast<char>(sdl_keycode - SDLK_KP_1 + '1');
    return HeldKey{{*KeyNamed(std::string_view(&digit, 1))}};
  }
  switch (sdl_keycode) {
    case SDLK_KP_0: return HeldKey{{KeyCalled("0")}};
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return HeldKey{{kEnter}};
    case SDLK_SPACE: return HeldKey{{kSpace}};
    case SDLK_LSHIFT:
    // The role lets NextFrame leave CAPS SHIFT out while a typed chord plays.
    case SDLK_RSHIFT: return HeldKey{{kCapsShift}, HeldRole::ShiftModifier};
    case SDLK_LCTRL:
    case SDLK_RCTRL: return HeldKey{{kSymbolShift}};
    case SDLK_ESCAPE: return HeldKey{{kCapsShift, kSpace}};  // BREAK
    case SDLK_BACKSPACE:
    case SDLK_DELETE: return caps_with("0");                // DELETE
    case SDLK_LEFT: return caps_with("5");
    case SDLK_DOWN: return caps_with("6");
    case SDLK_UP: return caps_with("7");
    case SDLK_RIGHT: return caps_with("8");
    case SDLK_HOME: return caps_with("1");                  // EDIT
    case SDLK_CAPSLOCK: return caps_with("2");              // CAPS LOCK
    case SDLK_END: return caps_with("9");                   // GRAPHICS
    case SDLK_TAB: return HeldKey{{kCapsShift, kSymbolShift}};  // EXTENDED MODE
    default: return std::nullopt;
  }
}

// The destructor doesn't run when a constructor throws, so each failure after SDL_Init has to undo
// by hand what was set up before it.
LiveWindow::LiveWindow(int scale) {
  if (scale < 1 || scale > kLargestWindowScale) {
    throw WindowUnavailable("cannot open a window: the scale " + std::to_string(scale) + " is not 1 to " +
                            std::to_string(kLargestWindowScale));
  }
  if (SDL_Init(SDL_INIT_VIDEO) != 0) Fail("no display");
  // With no display SDL falls back to drawing nowhere; only a user who asks
  // for that (SDL_VIDEODRIVER) gets it.
  const std::string_view driver = SDL_GetCurrentVideoDriver();
  if ((driver == "offscreen" || driver == "dummy") && std::getenv("SDL_VIDEODRIVER") == nullptr) {
    SDL_Quit();
    throw WindowUnavailable("cannot open a window: no display to show it on (DISPLAY is not set)");
  }
  // Whole pixels at any scale: the window shows exactly what a PNG holds.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  window_ = SDL_CreateWindow("nibblewire-spectrum", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                             kFrameWidth * scale, kFrameHeight * scale, 0);
  if (window_ == nullptr) {
    SDL_Quit();
    Fail("the window");
  }
  renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (renderer_ != nullptr) {
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, kFrameWidth,
                                 kFrameHeight);
  }
  // The texture is still null if the renderer failed, so one test covers both failures.
  if (texture_ == nullptr) {
    // Copied first, since the cleanup calls may replace SDL's error text.
    const std::string reason = SDL_GetError();
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    SDL_DestroyWindow(window_);
    SDL_Quit();
    throw WindowUnavailable("cannot open a window: no renderer: " + reason);
  }
  // Has SDL send the SDL_TEXTINPUT events that punctuation depends on.
  SDL_StartTextInput();
}

// Goes in reverse order of creation, as the texture belongs to the renderer and the renderer to
// the window. SDL_Quit shuts SDL down for the whole process, so two of these windows can't overlap
// in life.
LiveWindow::~LiveWindow() {
  SDL_DestroyTexture(texture_);
  SDL_DestroyRenderer(renderer_);
  SDL_DestroyWindow(window_);
  SDL_Quit();
}

void LiveWindow::Show(const Spectrum48& spectrum) {
  const FramePicture frame =
      FramePixels(spectrum, Border::Drawn, FlashPhaseOfFrame(spectrum.counters().frames));
  // The null rectangle means the whole texture, so the picture must have the texture's size. A row
  // is 3 bytes a pixel: 320 * 3 = 960.
  SDL_UpdateTexture(texture_, nullptr, frame.rgb.data(), frame.width * 3);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
}

bool LiveWindow::TakeEvents() {
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
    switch (event.type) {
      case SDL_QUIT:
        return false;
      case SDL_KEYDOWN: {
        const auto held = HeldChordForKey(event.key.keysym.sym, event.key.keysym.mod);
        // Set on repeats too, so the text of a repeated letter is dropped as well. A key without a
        // chord clears it, which lets its text through.
        text_of_held_key_ = held.has_value();
        // The PC's repeats of a held key change nothing: the ROM repeats it itself.
        if (held && event.key.repeat == 0) keyboard_.Hold(event.key.keysym.sym, held->chord, held->role);
        break;
      }
      case SDL_KEYUP:
        // Looked up by key code alone, so a modifier that changed since the press can't leave the
        // key stuck. Let ignores a key that isn't held.
        keyboard_.Let(event.key.keysym.sym);
        break;
      case SDL_TEXTINPUT: {
        // A held key's own text (the letter of a letter key) comes after it:
        // the key is already down. Other text, a punctuation mark typed with
        // Shift or AltGr say, is typed as its chord.
        if (text_of_held_key_) {
          text_of_held_key_ = false;
          break;
        }
        const auto character = FirstCharacter(event.text.text);
        const auto chord = character ? ChordForCharacter(*character) : std::nullopt;
        if (chord) keyboard_.Type(*chord);
        break;
      }
      case SDL_WINDOWEVENT:
        // LetAll also drops typed chords still waiting to play.
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) keyboard_.LetAll();
        break;
      default:
        break;
    }
  }
  return true;
}

void LiveWindow::Run(Spectrum48& spectrum, std::optional<std::uint64_t> frames) {
  using Clock = std::chrono::steady_clock;
  auto next_frame = Clock::now();
  // Without a limit the loop runs until TakeEvents returns false; a limit of 0 returns at once.
  for (std::uint64_t frame = 0; !frames || frame < *frames; ++frame) {
    if (!TakeEvents()) return;
    // Must come before RunFrame, so that the ROM's scan in this frame sees the keys. It also
    // counts frames for taps and chords, so it is called once per frame run.
    keyboard_.NextFrame(spectrum.keys());
    spectrum.RunFrame();
    Show(spectrum);
    // The due time moves on by a fixed 20 ms, not from the moment of waking, so late wake-ups
    // don't add up. A frame that took 5 ms sleeps about 15.
    next_frame += kFrameTime;
    const auto now = Clock::now();
    // At 100 ms behind, sleep_until returns at once and frames run back to back until the clock is
    // caught up. At 250 ms behind, the lag is forgotten and the next frame is due 20 ms from now.
    if (now > next_frame + kLongestLag) {
      next_frame = now;
    } else {
      std::this_thread::sleep_until(next_frame);
    }
  }
}

}  // namespace nibblewire::spectrum48
