/*
 * Simulates the printer calls over the sim::Printers paper model and the sim::Devices state. Every
 * call that uses paper goes through iPrintResult, which checks fault, device state and paper
 * before the text is appended to the output file that OutputName names. Pictures go through
 * iPrintPicture, which turns a BMP into a grey PNG beside that output and writes a marker line for
 * it. The calls that take a raw status fill _ptr_status afterwards from the same device state. The
 * receipt printer's calls reduce to these helpers, and its string-form PrintForm packs its
 * arguments into a _ptr_print_form.
 */
#include <platform/path.h>
#include <png.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "KIB_PTR_Ex.h"
#include "sim/printers.h"

namespace {

// The unsigned char cast keeps tolower defined for bytes above 127.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// The count serves as paper use: one more than the newlines, so "" counts 1 and "a\nb\n" counts 3.
int iLines(const std::string& text) {
  return 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Little-endian reads as in BMP headers; the caller must keep at+3 (at+1 for U16) inside b. The
// top byte is cast so that shifting into bit 31 stays unsigned.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

}  // namespace

namespace ptr_sim {

// The ini entry wins, then the built-in names compared without case, so "Rptr_Bmp" gives
// content.bmp unless Forms.ini sets a Picture for it.
std::string FormPicture(const char* form) {
  if (!form) return "";
  char picture[MAX_PATH] = {0};
  // The empty default leaves picture empty when the key is missing, which sends the lookup on to
  // the built-in names.
  GetPrivateProfileStringA(form, "Picture", "", picture, sizeof picture, "C:\\xfs\\Form\\Forms.ini");
  if (*picture) return picture;
  const std::string name = Lower(form);
  if (name == "rptr_bmp" || name == "rptr_str") return "C:\\xfs\\Form\\RPTR\\content.bmp";
  if (name == "rptr_chk_bmp") return "C:\\xfs\\Form\\RPTR\\chk.bmp";
  return "";
}

bool BmpToPng(const std::string& bmpPath, const std::string& pngPath) {
  std::ifstream in(platform::MapPath(bmpPath), std::ios::binary);
  if (!in) return false;
  const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // 54 bytes is the 14-byte file header plus the smallest 40-byte info header; U32(b, 14) is the
  // info header size, so shorter headers are refused.
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || U32(b, 14) < 40) return false;
  const int32_t width = static_cast<int32_t>(U32(b, 18));
  const int32_t rawHeight = static_cast<int32_t>(U32(b, 22));
  const int bits = U16(b, 28);
  const uint32_t offset = U32(b, 10);
  // Only uncompressed images (the field at 30 is 0) of 1, 8, 24 or 32 bits within the size limits
  // are taken; a negative height means rows stored top first.
  if (width <= 0 || width > 20000 || rawHeight == 0 || rawHeight > 100000 || rawHeight < -100000 ||
      U32(b, 30) != 0 || (bits != 1 && bits != 8 && bits != 24 && bits != 32))
    return false;
  const bool bottomUp = rawHeight > 0;
  const int height = bottomUp ? rawHeight : -rawHeight;
  // Rows are padded to 4 bytes: width 10 at 24 bits gives (240+31)/32*4 = 32 bytes per row.
  const size_t stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
  // Ensures every row read below stays inside b.
  if (offset > b.size() || b.size() - offset < stride * height) return false;
  // The palette follows the info header, 4 bytes per entry with the colour bytes first.
  const size_t palette = 14 + U32(b, 14);
  auto grey = [&](size_t index) -> uint8_t {
    const size_t at = palette + index * 4;
    // An entry that does not end before the pixel data gives black for index 0 and white for any
    // other; otherwise the grey is the mean of its three colour bytes.
    if (at + 2 >= offset) return index ? 255 : 0;
    return static_cast<uint8_t>((b[at] + b[at + 1] + b[at + 2]) / 3);
  };
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    // Bottom-up files store the last row first, so y is mirrored to put row 0 at the top of the
    // PNG.
    const uint8_t* row = &b[offset + stride * (bottomUp ? height - 1 - y : y)];
    for (int x = 0; x < width; ++x) {
      uint8_t v = 0;
      // The leftmost pixel is the high bit: x = 9 reads byte 1, bit 6.
      if (bits == 1) v = grey((row[x / 8] >> (7 - x % 8)) & 1);
      else if (bits == 8) v = grey(row[x]);
      else {
        // The first three bytes are averaged; the fourth byte of a 32-bit pixel is ignored.
        const uint8_t* p = row + x * (bits / 8);
        v = static_cast<uint8_t>((p[0] + p[1] + p[2]) / 3);
      }
      pixels[static_cast<size_t>(y) * width + x] = v;
    }
  }
  // pngPath is opened as given, while bmpPath went through platform::MapPath.
  FILE* f = fopen(pngPath.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng reports errors by longjmp back here, so creation failures and later write errors share
  // this cleanup, which also closes the file.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(f);
    return false;
  }
  png_init_io(png, f);
  // 8-bit grey, one byte per pixel, matching the row width of pixels.
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, &pixels[static_cast<size_t>(y) * width]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  fclose(f);
  return true;
}

std::vector<uint8_t> ReadPngGrey(const std::string& pngPath, int* width, int* height) {
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  // On failure an empty vector is returned and width and height are left untouched.
  if (!png_image_begin_read_from_file(&image, pngPath.c_str())) return {};
  image.format = PNG_FORMAT_GRAY;
  // With format GRAY the buffer is width*height bytes; stride 0 asks for packed rows, top first.
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  if (width) *width = static_cast<int>(image.width);
  if (height) *height = static_cast<int>(image.height);
  return pixels;
}

}  // namespace ptr_sim

// Receipt and journal go by family; others by log name, with sptr and chk renamed and an empty log
// name giving the lowercased family, e.g. "i_ptr".
std::string I_PTR::OutputName() const {
  const std::string& family = Family();
  if (family == "OConsumerPrnDev") return "receipt";
  if (family == "OJournalPrnDev") return "journal";
  const std::string log = Lower(LogName());
  if (log == "sptr") return "statement";
  if (log == "chk") return "cheque";
  return log.empty() ? Lower(family) : log;
}

int I_PTR::iFail(const char* operation, tDevReturn* ret, int code, const char* text) {
  sim::Devices::Instance().Record(Family() + " " + operation + " FAIL");
  if (ret) {
    // ret must hold kDevReturnEntries entries; all are cleared before entry 0 gets the code, the
    // paper state and type 1, and entry 1 the text.
    memset(ret, 0, sizeof(tDevReturn) * kDevReturnEntries);
    ret[0].iLogicCode = code;
    ret[0].iPhyCode = sim::Printers::Instance().Paper(Family());
    ret[0].iType = 1;
    snprintf(ret[0].acDescription, sizeof(ret[0].acDescription), "%s %s", Family().c_str(), text);
    snprintf(ret[1].acDevReturn, sizeof(ret[1].acDevReturn), "%s", text);
  }
  return code;
}

// A fault is checked first so its own result comes back; then only states 0 and 6 (online, busy)
// may print; paper is used before iResult runs, and iPhyCode is overwritten with the paper state
// afterwards. E.g. state 1 returns -14 without using paper.
int I_PTR::iPrintResult(const char* operation, tDevReturn* ret, int lines) {
  const sim::DeviceState state = sim::Devices::Instance().State(Family());
  if (state.fault) return iResult(operation, ret);
  if (state.deviceState != 0 && state.deviceState != 6) return iFail(operation, ret, -14, "OFFLINE");
  if (!sim::Printers::Instance().UsePaper(Family(), lines)) return iFail(operation, ret, PTR_ERR_PAPER_OUT, "PAPER OUT");
  const int rc = iResult(operation, ret);
  if (ret) ret[0].iPhyCode = sim::Printers::Instance().Paper(Family());
  return rc;
}

int I_PTR::iPrintPicture(const char* operation, const std::string& bmpPath, tDevReturn* ret) {
  // The PNG is written before the paper check, so each failure removes it again; the output text
  // names only the part after the last slash.
  const std::string png = sim::Printers::Instance().NextPicturePath(OutputName());
  if (!ptr_sim::BmpToPng(bmpPath, png)) {
    remove(png.c_str());
    return iFail(operation, ret, PTR_ERR_NO_FORM, "PICTURE NOT READABLE");
  }
  // A picture uses one line of paper.
  const int rc = iPrintResult(operation, ret, 1);
  if (rc != 0) {
    remove(png.c_str());
    return rc;
  }
  const size_t slash = png.find_last_of('/');
  sim::Printers::Instance().Append(OutputName(), "[PICTURE " + png.substr(slash + 1) + "]\n");
  return 0;
}

void I_PTR::vFillStatus(_ptr_status* status) {
  if (!status) return;
  memset(status, 0, sizeof(*status));
  const sim::DeviceState state = sim::Devices::Instance().State(Family());
  // A fault reports 4 whatever the device state; otherwise the state code is copied.
  status->fwDevice = static_cast<uint16_t>(state.fault ? 4 : state.deviceState);
  status->fwPaper[0] = static_cast<uint16_t>(sim::Printers::Instance().Paper(Family()));
  status->abRetractBins[0] = static_cast<uint8_t>(state.bin);
}

int I_PTR::OpenDevice(tDevReturn* ret, const char* serviceName, int timeoutMs, int, int, _ptr_status* status) {
  if (serviceName) sim::Devices::Instance().Record(Family() + " service " + serviceName);
  // Calls the base overload; status is filled even when opening fails.
  const int rc = OpenDevice(timeoutMs, ret);
  vFillStatus(status);
  return rc;
}

int I_PTR::CloseDevice(tDevReturn* ret, int timeoutMs, int) { return CloseDevice(timeoutMs, ret); }

int I_PTR::GetStatus(tDevReturn* ret, _ptr_status* status, int timeoutMs, int) {
  const int rc = GetStatus(ret, timeoutMs);
  // The paper state replaces the physical code after the base call.
  if (ret) ret[0].iPhyCode = sim::Printers::Instance().Paper(Family());
  vFillStatus(status);
  return rc;
}

int I_PTR::GetCaps(_ptr_caps* caps, int, int) {
  const int rc = iResult("GetCaps", nullptr);
  // Caps are filled only on success: one retract bin, with eject, cut, flush and retract control.
  if (caps && rc == 0) {
    memset(caps, 0, sizeof(*caps));
    caps->wClass = 2;
    caps->usRetractBins = 1;
    caps->fwControl = PTR_CTRL_EJECT | PTR_CTRL_CUT | PTR_CTRL_FLUSH | PTR_CTRL_RETRACT;
  }
  return rc;
}

int I_PTR::Reset(tDevReturn* ret, _ptr_reset* reset, int, _ptr_status* status) {
  char op[32];
  // The media control goes into the recorded operation name, 0 when reset is null; a reset uses no
  // paper.
  snprintf(op, sizeof op, "Reset %u", reset ? reset->dwMediaControl : 0u);
  const int rc = iResult(op, ret);
  vFillStatus(status);
  return rc;
}

int I_PTR::PrintForm(tDevReturn* ret, _ptr_print_form* form, int, int, int, int, int, int, _ptr_status* status) {
  if (!form) return iFail("PrintForm", ret, PTR_ERR_NO_FORM, "NO FORM");
  char op[160];
  // %.64s bounds the reads of the name arrays even when they hold no NUL.
  snprintf(op, sizeof op, "PrintForm %.64s %.64s %u", form->szFormName, form->szMediaName, form->dwMediaControl);
  const std::string picture = ptr_sim::FormPicture(form->szFormName);
  int rc;
  // A picture form ignores lpszFields; a text form prints the fields plus a newline, paper charged
  // by line count.
  if (!picture.empty()) {
    rc = iPrintPicture(op, picture, ret);
  } else {
    const std::string fields = form->lpszFields ? form->lpszFields : "";
    rc = iPrintResult(op, ret, iLines(fields));
    if (rc == 0) sim::Printers::Instance().Append(OutputName(), fields + "\n");
  }
  // The cut marker follows only a successful print.
  if (rc == 0 && (form->dwMediaControl & PTR_CTRL_CUT))
    sim::Printers::Instance().Append(OutputName(), "-------- CUT --------\n");
  vFillStatus(status);
  return rc;
}

int I_PTR::RawData(tDevReturn* ret, const char* data, int length, int, void*, int, int, int, int,
                   _ptr_status* status) {
  // strnlen stops at the first NUL within length: "ab\0cd" with length 5 prints "ab".
  const std::string text = data && length > 0 ? std::string(data, strnlen(data, length)) : "";
  const int rc = iPrintResult("RawData", ret, iLines(text));
  if (rc == 0) sim::Printers::Instance().Append(OutputName(), text);
  vFillStatus(status);
  return rc;
}

int I_PTR::ControlMedia(tDevReturn* ret, uint32_t control, int, int, int, int, _ptr_status* status) {
  char op[32];
  snprintf(op, sizeof op, "ControlMedia %u", control);
  const int rc = iResult(op, ret);
  // Cut and retract markers can both be written; neither uses paper.
  if (rc == 0 && (control & PTR_CTRL_CUT)) sim::Printers::Instance().Append(OutputName(), "\n-------- CUT --------\n");
  if (rc == 0 && (control & PTR_CTRL_RETRACT)) sim::Printers::Instance().Append(OutputName(), "[RETRACTED]\n");
  vFillStatus(status);
  return rc;
}

int I_PTR::ResetCount(tDevReturn* ret, uint16_t*, int, _ptr_status* status) {
  const int rc = iResult("ResetCount", ret);
  vFillStatus(status);
  return rc;
}

int I_PTR::CancleRequest(uint32_t*, int) { return iResult("CancleRequest", nullptr); }

// The receipt printer.

int OConsumerPrnDev::UnInit(tDevReturn* ret) { return UninitXFS(180000, ret); }

int OConsumerPrnDev::iGetStatus(tDevReturn* ret) {
  // Entry 0's physical code carries the paper state, as the header describes.
  const int rc = GetStatus(ret, 180000);
  const int paper = sim::Printers::Instance().Paper(Family());
  if (ret) ret[0].iPhyCode = paper;
  return rc;
}

int OConsumerPrnDev::iTest(tDevReturn* ret) { return iResult("Test", ret); }
int OConsumerPrnDev::iInit(tDevReturn* ret) { return Init(ret); }

int OConsumerPrnDev::iGetDevVersion(char* text) {
  if (text) snprintf(text, 256, "%s", "SIM RECEIPT PRINTER 1.0");
  return 0;
}

int OConsumerPrnDev::iGetVersion(char* text) {
  if (text) snprintf(text, 256, "%s", "KIB_PTR 1.0");
  return 0;
}

// mode, font and flag are ignored; the text is appended as is, with no newline added.
int OConsumerPrnDev::iPrintStr(unsigned, const char* text, tDevReturn* ret, uint8_t, int) {
  const std::string t = text ? text : "";
  const int rc = iPrintResult("PrintStr", ret, iLines(t));
  if (rc == 0) sim::Printers::Instance().Append(OutputName(), t);
  return rc;
}

int OConsumerPrnDev::iPrintStrEx(unsigned mode, const char* text, tDevReturn* ret, uint8_t font) {
  return iPrintStr(mode, text, ret, font, 0);
}

// Cuts and retracts check no paper; the marker is appended only on success.
int OConsumerPrnDev::iCutAs(const char* operation, const char* mark, tDevReturn* ret) {
  const int rc = iResult(operation, ret);
  if (rc == 0) sim::Printers::Instance().Append(OutputName(), mark);
  return rc;
}

int OConsumerPrnDev::iCut(tDevReturn* ret) { return iCutAs("Cut", "\n-------- CUT --------\n", ret); }
int OConsumerPrnDev::iCutRight(tDevReturn* ret) { return iCutAs("CutRight", "\n-------- CUT --------\n", ret); }
int OConsumerPrnDev::iCutBottom(tDevReturn* ret) { return iCutAs("CutBottom", "\n-------- CUT --------\n", ret); }
int OConsumerPrnDev::iCutAndRetract(tDevReturn* ret) {
  return iCutAs("CutAndRetract", "\n-------- CUT --------\n[RETRACTED]\n", ret);
}
int OConsumerPrnDev::iRetractReceipt(tDevReturn* ret) { return iCutAs("RetractReceipt", "[RETRACTED]\n", ret); }
int OConsumerPrnDev::iSetCommPara(tDevReturn* ret) { return iResult("SetCommPara", ret); }

// Texts are joined with no separator and all position and font fields are ignored; null lines or
// count <= 0 print "", still charged one line.
int OConsumerPrnDev::iPrint(tPrintContent* lines, int count, tDevReturn* ret) {
  std::string text;
  for (int i = 0; lines && i < count; ++i) {
    if (lines[i].pszText) text += lines[i].pszText;
  }
  const int rc = iPrintResult("Print", ret, iLines(text));
  if (rc == 0) sim::Printers::Instance().Append(OutputName(), text);
  return rc;
}

int OConsumerPrnDev::iBmpFilePrint(int, int, const char* path, tDevReturn* ret, int) {
  // A null path becomes "", which BmpToPng refuses, giving PTR_ERR_NO_FORM.
  return iPrintPicture("BmpFilePrint", path ? path : "", ret);
}

int OConsumerPrnDev::bGetRetractBin() { return sim::Devices::Instance().State(Family()).bin; }

int OConsumerPrnDev::iCloseDev(int) { return CloseDevice(180000, nullptr); }

int OConsumerPrnDev::PrintForm(tDevReturn* ret, const char* form, const char* media, const char* fields, int timeoutMs,
                               int value1, int value2, int mediaControl, int, int, int) {
  // snprintf cuts names past 63 characters; value1 and value2 are cut to 16 bits; with no status
  // pointer passed, no raw status is filled.
  _ptr_print_form request;
  memset(&request, 0, sizeof request);
  snprintf(request.szFormName, sizeof request.szFormName, "%s", form ? form : "");
  snprintf(request.szMediaName, sizeof request.szMediaName, "%s", media ? media : "");
  request.wOffsetX = static_cast<uint16_t>(value1);
  request.wOffsetY = static_cast<uint16_t>(value2);
  request.dwMediaControl = static_cast<uint32_t>(mediaControl);
  request.lpszFields = fields;
  return I_PTR::PrintForm(ret, &request, timeoutMs, 1, 0, 1, 5000, 1, nullptr);
}
