// Pictures of the screens the display program showed: its page files are
// kept as it writes them, matched with the screens its log names, rendered
// on the browser engine as one PNG a screen, and tiled into a contact sheet.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace screenpics {

// One version of a page file: its number (VISTEPFILES<n>.HTML) and text.
struct PageVersion {
  int file = 0;
  std::string text;
};

// Keeps every version of the display program's page files (they rotate over
// ten names, each written by a rename) from its start to Stop().
class PageRecorder {
 public:
  explicit PageRecorder(std::string displayFolder);
  ~PageRecorder();
  PageRecorder(const PageRecorder&) = delete;
  PageRecorder& operator=(const PageRecorder&) = delete;
  void Stop();
  std::vector<PageVersion> Versions();

 private:
  void Poll();
  std::string folder_;
  std::mutex mutex_;
  std::vector<PageVersion> versions_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A screen shown: its name and the page that showed it ("" when none).
struct ShownScreen {
  std::string name;
  std::string page;
};

// The screens the display log names in order ("Set Screen name: X"), each
// with the page file loaded for it ("" for a screen that only adds to the
// page before it).
std::vector<ShownScreen> ScreensOfLog(const std::string& log, const std::vector<PageVersion>& versions);

// Renders each screen's page from the display folder (its pages' references
// are relative to it) into out/NNN-<name>.png; the files written ("" for a
// screen without a page or a failed rendering).
std::vector<std::string> RenderScreens(const std::string& displayFolder, const std::vector<ShownScreen>& screens,
                                       const std::string& out, int width, int height);

// An RGBA picture; empty when unreadable.
struct Picture {
  unsigned width = 0, height = 0;
  std::vector<unsigned char> pixels;
};
Picture ReadPng(const std::string& path);
// The variance of the pixels' grey values (0 for a blank picture).
double GreyVariance(const Picture& p);
// Tiles the pictures, each scaled down by scale, columns a row, into one PNG.
bool ContactSheet(const std::vector<std::string>& pngs, const std::string& out, int columns, int scale);

}  // namespace screenpics
