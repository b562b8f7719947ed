// Amount entry displays: the digits entered so far laid into a display
// template, right-aligned into its digit places.
#include <cstdio>
#include <cstring>
#include <string>

#include "states/OInService.h"

namespace {

constexpr size_t kTextSize = 256;

bool bIsPlace(char c) { return c == '*' || (c >= '0' && c <= '9'); }

// The template with the digits in its places from the right: a place
// without a digit shows its template digit, or a blank for '*'; a ','
// before the first shown digit is a blank too. No template: the digits.
std::string sLayOut(const std::string& tmpl, const std::string& digits) {
  if (tmpl.empty()) return digits;
  size_t places = 0;
  for (char c : tmpl) places += bIsPlace(c);
  // An entry never holds more digits than the template has places.
  size_t next = 0;
  const size_t skip = places > digits.size() ? places - digits.size() : 0;
  std::string out;
  bool shown = false;
  size_t place = 0;
  for (char c : tmpl) {
    if (!bIsPlace(c)) {
      out += c == ',' && !shown ? ' ' : c;
      continue;
    }
    char show = c == '*' ? ' ' : c;
    if (place++ >= skip && next < digits.size()) show = digits[next++];
    shown = shown || show != ' ';
    out += show;
  }
  return out;
}

size_t uPlaces(const char* tmpl) {
  size_t places = 0;
  for (const char* c = tmpl; c && *c; ++c) places += bIsPlace(*c);
  return places;
}

}  // namespace

int OInService::iFormatEntryDisplay(int count, const char* tmpl, char key, char* display, char* digits, int maximum) {
  if (!display || !digits) return 1;
  const std::string layout = tmpl ? tmpl : "";
  std::string held = count < 0 || key == ' ' ? std::string() : std::string(digits, strnlen(digits, kTextSize - 1));
  int refused = 0;
  if (count >= 0 && key != ' ') {
    const size_t places = uPlaces(tmpl);
    const size_t limit = maximum > 0 ? static_cast<size_t>(maximum) : 0;
    if (key < '0' || key > '9' || held.size() >= limit || (places && held.size() >= places)) refused = 1;
    else held += key;
  }
  snprintf(digits, kTextSize, "%s", held.c_str());
  snprintf(display, kTextSize, "%s", sLayOut(layout, held).c_str());
  return refused;
}

int OInService::iFormatWithTemplate(const char* tmpl, const char* value, char* display, char* amount) {
  if (!display || !amount) return 1;
  char digits[kTextSize] = "";
  iFormatEntryDisplay(-1, tmpl, ' ', display, digits, kAmountDigits);
  // Leading zeros carry no value; other characters are not digits of it.
  bool leading = true;
  for (const char* c = value ? value : ""; *c; ++c) {
    if (*c < '0' || *c > '9' || (leading && *c == '0')) continue;
    leading = false;
    if (iFormatEntryDisplay(static_cast<int>(strlen(digits)), tmpl, *c, display, digits, kAmountDigits) != 0) {
      // An amount that does not fit is not shown cut.
      display[0] = amount[0] = '\0';
      return 1;
    }
  }
  snprintf(amount, kTextSize, "%s", digits);
  return 0;
}
