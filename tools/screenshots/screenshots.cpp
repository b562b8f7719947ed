// screenshots <display folder> <out folder>: keeps the display program's
// pages from now until its standard input ends, then writes one PNG a screen
// its log names (NNN-<screen>.png) and contact-sheet.png into out folder.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "screen_pictures.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: screenshots <display folder> <out folder>\n");
    return 2;
  }
  const std::string display = argv[1], out = argv[2];
  screenpics::PageRecorder recorder(display);
  std::string ignored;
  while (std::getline(std::cin, ignored)) {
  }
  recorder.Stop();
  std::ifstream in(display + "/debuglog/debug.txt", std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto screens = screenpics::ScreensOfLog(log, recorder.Versions());
  const auto pngs = screenpics::RenderScreens(display, screens, out, 800, 600);
  int written = 0;
  for (size_t i = 0; i < screens.size(); ++i) {
    printf("%s %s\n", screens[i].name.c_str(), pngs[i].empty() ? "(no page)" : pngs[i].c_str());
    written += !pngs[i].empty();
  }
  if (written == 0) {
    fprintf(stderr, "screenshots: no screen rendered\n");
    return 1;
  }
  const std::string sheet = out + "/contact-sheet.png";
  if (!screenpics::ContactSheet(pngs, sheet, 4, 4)) {
    fprintf(stderr, "screenshots: contact sheet not written\n");
    return 1;
  }
  printf("contact sheet %s\n", sheet.c_str());
  return 0;
}
