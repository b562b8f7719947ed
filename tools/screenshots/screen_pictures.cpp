/*
 * Keeps every version of the display program's page files by polling them on a background thread,
 * pairs each screen named in its log with the page version loaded for it, renders those pages in a
 * browser host to PNGs and tiles the PNGs into a contact sheet. PageRecorder's thread appends to
 * versions_ under mutex_ until Stop, and Versions returns a copy, so the list is complete only
 * after Stop. ScreensOfLog matches the k-th load of a page file in the log with the k-th recorded
 * version of that file. RenderScreens writes each page beside the display program's own, takes a
 * screenshot and removes it, and ContactSheet reads the PNGs back through ReadPng.
 */
#include "screen_pictures.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/chromium_page_host.h"

namespace screenpics {

namespace fs = std::filesystem;

namespace {

// Page files are numbered 1 to 10.
constexpr int kPageFiles = 10;

std::string PageFileName(int n) { return "VISTEPFILES" + std::to_string(n) + ".HTML"; }

// A screen name as a file name part: letters, digits, '-' and '_' only.
std::string SafeName(const std::string& name) {
  std::string out;
  // "Main Menu!" becomes "Main_Menu_"; an empty name becomes "screen", and longer names are cut to
  // 40 characters.
  for (char c : name) out += (isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
  return out.empty() ? "screen" : out.substr(0, 40);
}

// The page host needs an events object; each callback here ignores its event.
class QuietEvents : public platform::PageHostEvents {
 public:
  void OnFrameNavigated(const std::string&) override {}
  void OnLoadCompleted(const std::string&, bool) override {}
  void OnWebMessage(const std::string&) override {}
  void OnBindingCalled(const std::string&, const std::string&) override {}
  void OnChildFrameNavigating(const std::string&) override {}
  void OnChildFrameLoaded(const std::string&) override {}
};

}  // namespace

PageRecorder::PageRecorder(std::string displayFolder) : folder_(std::move(displayFolder)) {
  // thread_ is the last member declared, so folder_, mutex_, versions_ and stop_ exist before Poll
  // runs.
  thread_ = std::thread([this] { Poll(); });
}

// Joining here keeps Poll from touching members after they are destroyed.
PageRecorder::~PageRecorder() { Stop(); }

// joinable makes a second Stop, such as the destructor's after an explicit one, do nothing.
void PageRecorder::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

std::vector<PageVersion> PageRecorder::Versions() {
  std::lock_guard<std::mutex> l(mutex_);
  return versions_;
}

void PageRecorder::Poll() {
  // Each write replaces the file: a new inode or time is a new version.
  std::map<int, std::pair<ino_t, long long>> seen;
  const std::string dir = folder_ + "/tempHtml/";
  for (bool last = false; !last;) {
    // stop_ is read before the pass, so the pass that sees it still scans every file once more,
    // catching a write made just before Stop.
    last = stop_;
    for (int n = 1; n <= kPageFiles; ++n) {
      // Stat and read go through one descriptor, so the inode and the text belong to the same file
      // even if a rename replaces it meanwhile.
      const int fd = open((dir + PageFileName(n)).c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      struct stat st {};
      if (fstat(fd, &st) == 0) {
        // A file's first sighting compares against a default (0, 0) key in seen, so it is always
        // recorded.
        const std::pair<ino_t, long long> key{st.st_ino, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
        if (seen[n] != key) {
          seen[n] = key;
          std::string text;
          char buf[8192];
          for (ssize_t got; (got = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(got));
          std::lock_guard<std::mutex> l(mutex_);
          versions_.push_back({n, std::move(text)});
        }
      }
      close(fd);
    }
    if (!last) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::vector<ShownScreen> ScreensOfLog(const std::string& log, const std::vector<PageVersion>& versions) {
  std::map<int, std::vector<const std::string*>> byFile;
  // The pointers point into versions, which outlives this function's use of them.
  for (const PageVersion& v : versions) byFile[v.file].push_back(&v.text);
  std::map<int, size_t> loads;
  std::vector<ShownScreen> screens;
  // A screen's page loads before the display logs its name; a screen that
  // adds to the page before it loads none.
  std::string pending;
  std::istringstream in(log);
  std::string line;
  const std::string shown = "Set Screen name: ";
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t at = line.find(shown);
    if (at != std::string::npos) {
      std::string name = line.substr(at + shown.size());
      // The name ends at the first space, comma, period or tab: "Set Screen name: Main, x" gives
      // "Main".
      name = name.substr(0, name.find_first_of(" ,.\t"));
      screens.push_back({name, pending});
      pending.clear();
      continue;
    }
    if (line.find("upate_child_frame_src(") == std::string::npos) continue;
    at = line.find("VISTEPFILES");
    if (at == std::string::npos) continue;
    // 11 is the length of "VISTEPFILES"; atoi reads the digits after it, so "VISTEPFILES3.HTML"
    // gives 3.
    const int n = atoi(line.c_str() + at + 11);
    if (n < 1 || n > kPageFiles) continue;
    // The k-th load of file n takes its k-th recorded version; a load with no version left gives
    // "".
    const size_t k = loads[n]++;
    pending = k < byFile[n].size() ? *byFile[n][k] : std::string();
  }
  return screens;
}

std::vector<std::string> RenderScreens(const std::string& displayFolder, const std::vector<ShownScreen>& screens,
                                       const std::string& out, int width, int height) {
  // One entry for each screen, so indexes match the screens; an entry stays "" for a skipped or
  // failed screen, and all stay "" if the host does not start.
  std::vector<std::string> written(screens.size());
  std::error_code ec;
  fs::create_directories(out, ec);
  QuietEvents events;
  platform::ChromiumPageHost host(displayFolder);
  if (!host.Start(&events, width, height)) return written;
  for (size_t i = 0; i < screens.size(); ++i) {
    if (screens[i].page.empty()) continue;
    char number[32];
    // Numbers are 1-based and three digits: i = 0 gives "001".
    snprintf(number, sizeof number, "%03zu", i + 1);
    // Beside the display program's own pages, so that their references hold.
    const std::string page = "tempHtml/SHOT" + std::string(number) + ".HTML";
    std::ofstream(displayFolder + "/" + page, std::ios::binary) << screens[i].page;
    const std::string png = out + "/" + number + "-" + SafeName(screens[i].name) + ".png";
    if (host.Navigate(platform::ChromiumPageHost::PageUrl(page)) && host.WaitForLoad(20000)) {
      host.Pump(100);
      if (host.Screenshot(png)) written[i] = png;
    }
    // The page is removed whether or not it was rendered; ec keeps a failure from throwing.
    fs::remove(displayFolder + "/" + page, ec);
  }
  host.Stop();
  return written;
}

Picture ReadPng(const std::string& path) {
  Picture picture;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
  // The format is set after the header is read, so libpng converts every file to four bytes a
  // pixel.
  image.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return picture;
  }
  picture.width = image.width;
  picture.height = image.height;
  picture.pixels = std::move(pixels);
  return picture;
}

double GreyVariance(const Picture& p) {
  // Alpha is left out; the variance is the mean of the squares less the square of the mean: half
  // black, half white gives 32,512.5 - 127.5² = 16,256.25.
  const size_t count = p.pixels.size() / 4;
  if (count == 0) return 0;
  double sum = 0, squares = 0;
  for (size_t i = 0; i < count; ++i) {
    const double grey = (p.pixels[4 * i] + p.pixels[4 * i + 1] + p.pixels[4 * i + 2]) / 3.0;
    sum += grey;
    squares += grey * grey;
  }
  const double mean = sum / static_cast<double>(count);
  return squares / static_cast<double>(count) - mean * mean;
}

bool ContactSheet(const std::vector<std::string>& pngs, const std::string& out, int columns, int scale) {
  std::vector<Picture> pictures;
  unsigned cellW = 0, cellH = 0;
  for (const std::string& path : pngs) {
    if (path.empty()) continue;
    Picture p = ReadPng(path);
    if (p.pixels.empty()) continue;
    // The cell is the largest picture's size divided by scale: 800 x 600 at scale 4 gives 200 x
    // 150.
    cellW = std::max(cellW, p.width / static_cast<unsigned>(scale));
    cellH = std::max(cellH, p.height / static_cast<unsigned>(scale));
    pictures.push_back(std::move(p));
  }
  if (pictures.empty() || columns <= 0 || scale <= 0) return false;
  constexpr unsigned kGap = 8;
  // Columns never exceed the picture count and rows round up: 5 pictures in 4 columns of 200 x 150
  // cells make 2 rows and a sheet of 4 x 208 + 8 = 840 by 2 x 158 + 8 = 324.
  const unsigned cols = std::min<unsigned>(static_cast<unsigned>(columns), static_cast<unsigned>(pictures.size()));
  const unsigned rows = static_cast<unsigned>((pictures.size() + cols - 1) / cols);
  const unsigned width = cols * (cellW + kGap) + kGap, height = rows * (cellH + kGap) + kGap;
  // Every channel starts at 0x60, and the loop then makes alpha opaque.
  std::vector<unsigned char> sheet(static_cast<size_t>(width) * height * 4, 0x60);
  for (size_t i = 3; i < sheet.size(); i += 4) sheet[i] = 0xFF;
  const unsigned s = static_cast<unsigned>(scale);
  for (size_t k = 0; k < pictures.size(); ++k) {
    const Picture& p = pictures[k];
    // Picture k goes to column k % cols and row k / cols: with 4 columns, k = 5 lands in column 1
    // of row 1.
    const unsigned left = kGap + static_cast<unsigned>(k % cols) * (cellW + kGap);
    const unsigned top = kGap + static_cast<unsigned>(k / cols) * (cellH + kGap);
    // Each cell pixel is the mean of its scale x scale block.
    for (unsigned y = 0; y < p.height / s; ++y)
      for (unsigned x = 0; x < p.width / s; ++x)
        for (unsigned c = 0; c < 4; ++c) {
          // With scale 4 each value is the mean of 16 source values; pixels past the last whole
          // block on the right or bottom are dropped.
          unsigned sum = 0;
          for (unsigned dy = 0; dy < s; ++dy)
            for (unsigned dx = 0; dx < s; ++dx)
              sum += p.pixels[(static_cast<size_t>(y * s + dy) * p.width + x * s + dx) * 4 + c];
          sheet[(static_cast<size_t>(top + y) * width + left + x) * 4 + c] = static_cast<unsigned char>(sum / (s * s));
        }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  // A row stride of 0 lets libpng work out the rows from width and format.
  return png_image_write_to_file(&image, out.c_str(), 0, sheet.data(), 0, nullptr) != 0;
}

}  // namespace screenpics
