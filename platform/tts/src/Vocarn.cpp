// The text-to-speech stand-in over espeak-ng, started with an argument vector.
#include "platform/vocarn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/runtime.h"
#include "win32/codepage.h"

// Passed to posix_spawnp so espeak-ng inherits this program's environment.
extern char** environ;

namespace {

// Escapes the four characters that could open an element or end a double-quoted attribute. A
// single quote passes through, as in "a'b".
std::string sXmlText(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// An engine name that is a language code (en, en-us, de) is the espeak-ng
// voice; any other name speaks with the default voice.
std::string sVoiceOf(const std::string& name) {
  // A name is taken only if it is 2 to 12 characters long, its first two characters are lowercase
  // letters, and the rest are lowercase letters, digits or '-'. "Microsoft Sam" has capitals and a
  // space, so it gives "en".
  if (name.size() < 2 || name.size() > 12) return "en";
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool ok = (c >= 'a' && c <= 'z') || (i >= 2 && (c == '-' || (c >= '0' && c <= '9')));
    if (!ok) return "en";
  }
  return name;
}

}  // namespace

CVocarn::CVocarn() = default;

CVocarn::~CVocarn() { vReap(true); }

std::string CVocarn::sWavePath() { return platform::RuntimeDir() + "/tts/speech.wav"; }

// With kill set, SIGTERM is sent and waitpid blocks until the child is reaped. Otherwise WNOHANG
// returns 0 while the child still runs, and m_pid is kept. Any nonzero return (reaped or error)
// clears it.
void CVocarn::vReap(bool kill) {
  if (m_pid <= 0) return;
  if (kill) ::kill(m_pid, SIGTERM);
  int status = 0;
  if (waitpid(m_pid, &status, kill ? 0 : WNOHANG) != 0) m_pid = -1;
}

// Polls the child every 10 ms of real time. It returns true at once when nothing was started.
bool CVocarn::bWaitIdle(unsigned timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (m_pid > 0) {
    vReap(false);
    if (m_pid <= 0) break;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

int CVocarn::iProcSpeech(int code, int* value) {
  switch (code) {
    // Stop ignores value, so a null pointer is allowed here.
    case VOCARN_STOP: vReap(true); return 0;
    case VOCARN_GET_RATE:
      if (!value) return 1;
      *value = m_iRate;
      return 0;
    case VOCARN_SET_RATE:
      if (!value) return 1;
      if (*value < -10 || *value > 10) return 16;
      m_iRate = *value;
      return 0;
    case VOCARN_GET_VOLUME:
      if (!value) return 1;
      *value = m_iVolume;
      return 0;
    case VOCARN_SET_VOLUME:
      if (!value) return 1;
      if (*value < 0 || *value > 100) return 16;
      m_iVolume = *value;
      return 0;
    default: return 1;
  }
}

// Text up to each '<' is escaped and copied. The element up to the next '>' becomes a voice, a
// break or escaped text. A '<' with no '>' after it is escaped with the rest of the text.
std::string CVocarn::sToSsml(const std::u16string& markup) {
  const std::string text = platform::FromWide(markup, CP_UTF8);
  std::string out = "<speak>";
  bool voiceOpen = false;
  size_t at = 0;
  while (at < text.size()) {
    const size_t tag = text.find('<', at);
    out += sXmlText(text.substr(at, tag == std::string::npos ? std::string::npos : tag - at));
    if (tag == std::string::npos) break;
    const size_t close = text.find('>', tag);
    if (close == std::string::npos) {
      out += sXmlText(text.substr(tag));
      break;
    }
    const std::string element = text.substr(tag, close - tag + 1);
    const std::string voice = "<voice required='name=";
    const std::string silence = "<silence msec='";
    if (element.rfind(voice, 0) == 0) {
      // Drops the prefix and the trailing "'>": "<voice required='name=de'>" gives "de".
      const std::string name = element.substr(voice.size(), element.size() - voice.size() - 2);
      // Voice elements are not nested: each new voice closes the one before.
      if (voiceOpen) out += "</voice>";
      out += "<voice name=\"" + sVoiceOf(name) + "\">";
      voiceOpen = true;
    } else if (element.rfind(silence, 0) == 0) {
      // atoi stops at the closing quote, so "<silence msec='3000'/>" gives 3000. A negative value
      // becomes 0.
      const int ms = atoi(element.c_str() + silence.size());
      out += "<break time=\"" + std::to_string(ms < 0 ? 0 : ms) + "ms\"/>";
    } else {
      // Any other element of the markup is spoken as text.
      out += sXmlText(element);
    }
    at = close + 1;
  }
  if (voiceOpen) out += "</voice>";
  return out + "</speak>";
}

int CVocarn::iPlay(const char16_t* text) {
  if (!text) return 1;
  // A speech still running is killed and reaped before the next one starts.
  vReap(true);
  const std::string folder = platform::RuntimeDir() + "/tts";
  mkdir(folder.c_str(), 0700);
  const std::string wave = sWavePath();
  // Removed first so the file afterwards holds only this speech.
  unlink(wave.c_str());
  const std::string ssml = sToSsml(std::u16string(text));
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return 1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child reads the SSML from the pipe. Its copy of the write end is closed so it sees end of
  // input once this process closes its own.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
  posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Rate -10 to 10 maps to espeak-ng's words per minute: -10 gives 25, 0 gives 175, 10 gives 325.
  // -m makes espeak-ng read the input as markup.
  const std::string speed = std::to_string(175 + 15 * m_iRate);
  const std::string amplitude = std::to_string(m_iVolume);
  std::vector<std::string> args = {"espeak-ng", "-m", "-s", speed, "-a", amplitude, "-w", wave, "--stdin"};
  std::vector<char*> argv;
  // The pointers point into args, which stays alive until after the spawn.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, "espeak-ng", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[0]);
  if (rc != 0) {
    close(pipeFds[1]);
    return 1;
  }
  // The child is recorded only when the spawn succeeded.
  m_pid = pid;
  // The text goes through the pipe, never into a file.
  signal(SIGPIPE, SIG_IGN);
  size_t done = 0;
  // Loops over partial writes and stops at the first error. iPlay still returns 0 then.
  while (done < ssml.size()) {
    const ssize_t n = write(pipeFds[1], ssml.data() + done, ssml.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // Closing the write end gives espeak-ng end of input, and it then finishes the WAV file.
  close(pipeFds[1]);
  return 0;
}
