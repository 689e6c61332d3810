// SPDX-License-Identifier: GPL-3.0-or-later
// nibblewire-spectrum --window under Xvfb: keys typed on the PC's keyboard
// (by xdotool, through the X server as a user's keys come) reach the emulated
// 48K: letters, Shift for capitals, " and + and ; as their SYMBOL SHIFT
// chords, Backspace as DELETE, Enter. The window then shows, pixel for pixel
// at its scale, the PNG that the emulator writes of the same lines typed by
// its typist (border colour included), and closing the window ends the
// program with exit code 0, its own PNG of the screen written (skipped when
// Xvfb or xdotool is not installed). With no display at all, the program
// says so and ends with 1 instead of running a window nobody sees.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/command_output.h"
#include "tests/support/server_process.h"
#include "tests/support/temp_root.h"
#include "tests/tools/png_reading.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace nibblewire::testing {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kScale = 2;

std::string Which(const std::string& program) {
  int status = 0;
  std::string path = Output("command -v " + program, status);
  while (!path.empty() && (path.back() == '\n' || path.back() == ' ')) path.pop_back();
  return status == 0 ? path : std::string();
}

// The window's pixels as RGB, three bytes each; empty when it cannot be read.
std::vector<std::uint8_t> WindowRgb(Display* display, Window window, int width, int height) {
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                            AllPlanes, ZPixmap);
  if (image == nullptr) return {};
  std::vector<std::uint8_t> rgb;
  rgb.reserve(static_cast<std::size_t>(width * height * 3));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      rgb.push_back(static_cast<std::uint8_t>((pixel & image->red_mask) >> 16));
      rgb.push_back(static_cast<std::uint8_t>((pixel & image->green_mask) >> 8));
      rgb.push_back(static_cast<std::uint8_t>(pixel & image->blue_mask));
    }
  }
  XDestroyImage(image);
  return rgb;
}

// The picture scaled up by whole pixels, as the window shows it.
std::vector<std::uint8_t> Scaled(const std::vector<std::uint8_t>& rgb, int width, int height, int scale) {
  std::vector<std::uint8_t> scaled;
  scaled.reserve(rgb.size() * static_cast<std::size_t>(scale * scale));
  for (int y = 0; y < height * scale; ++y) {
    for (int x = 0; x < width * scale; ++x) {
      const auto i = static_cast<std::size_t>(((y / scale) * width + x / scale) * 3);
      scaled.insert(scaled.end(), rgb.begin() + static_cast<long>(i), rgb.begin() + static_cast<long>(i) + 3);
    }
  }
  return scaled;
}

// What a window manager sends when its close button is pressed.
void AskToClose(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

TEST(LiveWindow, TypedPcKeysReachTheMachineAndTheWindowShowsItsScreen) {
  const std::string xvfb = Which("Xvfb");
  const std::string xdotool = Which("xdotool");
  if (xvfb.empty() || xdotool.empty()) GTEST_SKIP() << "Xvfb or xdotool is not installed (Debian: xvfb, xdotool)";
  TempRoot root;

  // The same two lines typed by the emulator's typist, without a window.
  const std::string lines = "--type 'BORDER 2' --type 'PRINT \"HI\";1+1'";
  int status = 0;
  const std::string reference_run = Output("timeout 60 " + std::string(NIBBLEWIRE_SPECTRUM_PROGRAM) + " " + lines +
                                               " --border --screen " + (root / "typist.png").string(),
                                           status);
  ASSERT_EQ(status, 0) << reference_run;
  int width = 0, height = 0;
  const std::vector<std::uint8_t> reference = ReadPngRgb(root / "typist.png", width, height);
  ASSERT_EQ(width, 320);
  ASSERT_EQ(height, 256);
  const std::vector<std::uint8_t> expected = Scaled(reference, width, height, kScale);

  // An X server of its own, on the first free display (it writes the number).
  ServerProcess server(xvfb, {"-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"}, root.path());
  std::string display_number;
  for (const auto until = Clock::now() + std::chrono::seconds(10);
       display_number.find('\n') == std::string::npos && Clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    display_number = server.StandardOutput();
  }
  ASSERT_NE(display_number.find('\n'), std::string::npos) << "Xvfb did not start: " << server.StandardError();
  const std::string display_name = ":" + display_number.substr(0, display_number.find('\n'));
  ::setenv("DISPLAY", display_name.c_str(), 1);
  Display* display = XOpenDisplay(display_name.c_str());
  ASSERT_NE(display, nullptr);

  // The D-Bus and X libraries that SDL brings in keep allocations of their
  // own to the end: under the sanitizer build the leak check would judge
  // them, not this program, which the tests without a window check.
  const char* sanitizer_options = std::getenv("ASAN_OPTIONS");
  const std::string window_options = std::string(sanitizer_options ? sanitizer_options : "") + ":detect_leaks=0";
  ::setenv("ASAN_OPTIONS", window_options.c_str(), 1);
  ServerProcess spectrum(NIBBLEWIRE_SPECTRUM_PROGRAM,
                         {"--window", "--scale", std::to_string(kScale), "--border", "--screen",
                          (root / "window.png").string()},
                         root.path());
  std::string window_id;
  for (const auto until = Clock::now() + std::chrono::seconds(10); window_id.empty() && Clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    window_id = Output("timeout 5 " + xdotool + " search --name '^nibblewire-spectrum$'", status);
    if (status != 0) window_id.clear();
  }
  ASSERT_FALSE(window_id.empty()) << "no window: " << spectrum.StandardError();
  window_id = window_id.substr(0, window_id.find('\n'));
  const Window window = std::stoul(window_id);

  // As a user types them on a PC: "border 2" spelt out (the free ROM takes
  // keywords letter by letter), then PRINT "HI";1+1 with an x deleted.
  const std::string typing = "timeout 30 " + xdotool + " windowfocus " + window_id + " sleep 0.2 key --delay 200 " +
                             "b o r d e r space 2 Return sleep 0.5 key --delay 200 p r i n t space " +
                             "shift+apostrophe shift+h shift+i shift+apostrophe semicolon 1 shift+equal 1 " +
                             "x BackSpace Return";
  const std::string typed = Output(typing, status);
  ASSERT_EQ(status, 0) << typed;

  std::vector<std::uint8_t> shown;
  for (const auto until = Clock::now() + std::chrono::seconds(10); shown != expected && Clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    shown = WindowRgb(display, window, width * kScale, height * kScale);
  }
  EXPECT_TRUE(shown == expected) << "the window never showed the typist's screen";

  AskToClose(display, window);
  EXPECT_EQ(spectrum.Wait(std::chrono::seconds(10)), 0) << spectrum.StandardError();
  int window_width = 0, window_height = 0;
  EXPECT_EQ(ReadPngRgb(root / "window.png", window_width, window_height), reference);
  XCloseDisplay(display);
  server.Interrupt();
  server.Wait(std::chrono::seconds(10));
}

TEST(LiveWindow, NoDisplayEndsWithAReason) {
  int status = 0;
  const std::string said = Output("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout 20 " +
                                      std::string(NIBBLEWIRE_SPECTRUM_PROGRAM) + " --window",
                                  status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << said;
  EXPECT_NE(said.find("cannot open a window: no display"), std::string::npos) << said;
}

}  // namespace
}  // namespace nibblewire::testing
