// WinMM stand-in: plays are recorded, the mixer is a simulated device.
#include <platform/log.h>
#include <platform/path.h>
#include <platform/runtime.h>
#include <unistd.h>
#include <windows.h>
#include <win32/mmsystem.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// g_lock guards g_openCount and the control values. g_logLock only serializes appends to
// sound.log, so lines from different threads stay whole.
std::mutex g_lock;
std::mutex g_logLock;

void Record(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Formats into a 1200-byte buffer, and vsnprintf truncates anything longer. The log is reopened
// for each line, so every record is appended as it happens.
void Record(const char* fmt, ...) {
  char line[1200];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  std::lock_guard<std::mutex> guard(g_logLock);
  if (FILE* f = std::fopen((platform::RuntimeDir() + "/sound.log").c_str(), "a")) {
    std::fprintf(f, "%s\n", line);
    std::fclose(f);
  }
}

// The simulated mixer: destination 0 (speakers, 2 channels) with volume
// (id 1) and mute (id 2); its source 0 (wave out) with volume (id 3).
constexpr DWORD kDestLine = 0xFFFF0000u;
constexpr DWORD kSourceLine = 0x00010000u;
// values holds the left and right channels. line ties the control to kDestLine or kSourceLine, and
// mixerGetLineControlsA lists controls by that field.
struct Control {
  DWORD id;
  DWORD line;
  DWORD type;
  const char* name;
  DWORD values[2];
};
Control g_controls[] = {
    {1, kDestLine, MIXERCONTROL_CONTROLTYPE_VOLUME, "Volume", {32768, 32768}},
    {2, kDestLine, MIXERCONTROL_CONTROLTYPE_MUTE, "Mute", {0, 0}},
    {3, kSourceLine, MIXERCONTROL_CONTROLTYPE_VOLUME, "Wave Volume", {32768, 32768}},
};
// The same tag is handed out on every open and is only ever compared, never dereferenced.
// g_openCount counts opens that have not been closed.
HMIXER__* const kMixer = reinterpret_cast<HMIXER__*>(0x4d495801);  // the one open handle
int g_openCount = 0;

// Reads Devices in [mixer] of sim/sound.ini on each call, defaulting to 1. The mixer therefore
// exists unless the file sets the value to 0 or less, and an edit takes effect on the next call.
bool Present() {
  const std::string ini = platform::RuntimeDir() + "/sim/sound.ini";
  return GetPrivateProfileIntA("mixer", "Devices", 1, ini.c_str()) > 0;
}

Control* Find(DWORD id) {
  for (Control& c : g_controls)
    if (c.id == id) return &c;
  return nullptr;
}

// Keeps the caller's cbStruct across the memset. The control counts, 2 on the destination and 1 on
// the source, match the g_controls entries for each line.
void FillLine(MIXERLINEA* line, bool destination) {
  const DWORD size = line->cbStruct;
  std::memset(line, 0, sizeof *line);
  line->cbStruct = size;
  line->cChannels = 2;
  if (destination) {
    line->dwLineID = kDestLine;
    line->dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
    line->cConnections = 1;
    line->cControls = 2;
    std::snprintf(line->szShortName, sizeof line->szShortName, "%s", "Speakers");
    std::snprintf(line->szName, sizeof line->szName, "%s", "Speakers");
  } else {
    line->dwLineID = kSourceLine;
    line->dwComponentType = MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT;
    line->cControls = 1;
    std::snprintf(line->szShortName, sizeof line->szShortName, "%s", "Wave");
    std::snprintf(line->szName, sizeof line->szName, "%s", "Wave Out");
  }
}

// Mute is uniform with bounds 0 to 1. Volumes range from 0 to 65535.
void FillControl(MIXERCONTROLA* out, const Control& c) {
  std::memset(out, 0, sizeof *out);
  out->cbStruct = sizeof *out;
  out->dwControlID = c.id;
  out->dwControlType = c.type;
  out->fdwControl = c.type == MIXERCONTROL_CONTROLTYPE_MUTE ? MIXERCONTROL_CONTROLF_UNIFORM : 0;
  std::snprintf(out->szShortName, sizeof out->szShortName, "%s", c.name);
  std::snprintf(out->szName, sizeof out->szName, "%s", c.name);
  out->Bounds.dwMinimum = 0;
  out->Bounds.dwMaximum = c.type == MIXERCONTROL_CONTROLTYPE_MUTE ? 1 : 65535;
}

// The handle must be kMixer with at least one open outstanding. Callers hold g_lock while
// checking.
bool Valid(HMIXEROBJ mixer) { return mixer == kMixer && g_openCount > 0; }

}  // namespace

// A null sound or SND_PURGE only records STOP. With SND_FILENAME the mapped path must be readable,
// while any other sound is recorded without a check.
BOOL PlaySoundA(LPCSTR sound, HMODULE, DWORD flags) {
  if (!sound || (flags & SND_PURGE)) {
    Record("STOP");
    return TRUE;
  }
  if ((flags & SND_FILENAME) && access(platform::MapPath(sound).c_str(), R_OK) != 0) {
    Record("PLAY %s flags=0x%x FAILED", sound, flags);
    return FALSE;
  }
  Record("PLAY %s flags=0x%x", sound, flags);
  return TRUE;
}

BOOL sndPlaySoundA(LPCSTR sound, UINT flags) {
  // Passes on only these four flags and always adds SND_FILENAME, so the string is always taken as
  // a file path.
  return PlaySoundA(sound, nullptr, (flags & (SND_ASYNC | SND_NODEFAULT | SND_LOOP | SND_NOSTOP)) | SND_FILENAME);
}

BOOL Beep(DWORD frequency, DWORD duration) {
  Record("BEEP %u %u", frequency, duration);
  // Blocks for duration milliseconds, as a real beep would.
  Sleep(duration);
  return TRUE;
}

UINT mixerGetNumDevs() { return Present() ? 1 : 0; }

// Only device 0 exists. Each success raises the open count and should be matched by mixerClose.
MMRESULT mixerOpen(LPHMIXER mixer, UINT id, DWORD_PTR, DWORD_PTR, DWORD) {
  if (!mixer) return MMSYSERR_INVALPARAM;
  if (id != 0 || !Present()) return MMSYSERR_BADDEVICEID;
  std::lock_guard<std::mutex> guard(g_lock);
  ++g_openCount;
  *mixer = kMixer;
  return MMSYSERR_NOERROR;
}

// Once every open has been closed, Valid fails and all mixer calls return MMSYSERR_INVALHANDLE.
MMRESULT mixerClose(HMIXER mixer) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (!Valid(mixer)) return MMSYSERR_INVALHANDLE;
  --g_openCount;
  return MMSYSERR_NOERROR;
}

MMRESULT mixerGetDevCapsA(UINT_PTR id, MIXERCAPSA* caps, UINT size) {
  if (!caps || size < sizeof *caps) return MMSYSERR_INVALPARAM;
  if (id != 0 || !Present()) return MMSYSERR_BADDEVICEID;
  std::memset(caps, 0, sizeof *caps);
  std::snprintf(caps->szPname, sizeof caps->szPname, "%s", "Simulated Mixer");
  caps->cDestinations = 1;
  return MMSYSERR_NOERROR;
}

MMRESULT mixerGetLineInfoA(HMIXEROBJ mixer, LPMIXERLINEA line, DWORD flags) {
  if (!line) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> guard(g_lock);
  if (!Valid(mixer)) return MMSYSERR_INVALHANDLE;
  // The low four bits select the query type. Each query type checks only the indexes or component
  // type it uses.
  switch (flags & 0xF) {
    case MIXER_GETLINEINFOF_DESTINATION:
      if (line->dwDestination != 0) return MIXERR_INVALLINE;
      FillLine(line, true);
      return MMSYSERR_NOERROR;
    case MIXER_GETLINEINFOF_SOURCE:
      if (line->dwDestination != 0 || line->dwSource != 0) return MIXERR_INVALLINE;
      FillLine(line, false);
      return MMSYSERR_NOERROR;
    case MIXER_GETLINEINFOF_COMPONENTTYPE:
      if (line->dwComponentType == MIXERLINE_COMPONENTTYPE_DST_SPEAKERS) FillLine(line, true);
      else if (line->dwComponentType == MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT) FillLine(line, false);
      else return MIXERR_INVALLINE;
      return MMSYSERR_NOERROR;
    default:
      return MMSYSERR_INVALPARAM;
  }
}

MMRESULT mixerGetLineControlsA(HMIXEROBJ mixer, LPMIXERLINECONTROLSA controls, DWORD flags) {
  if (!controls || !controls->pamxctrl || controls->cbmxctrl < sizeof(MIXERCONTROLA)) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> guard(g_lock);
  if (!Valid(mixer)) return MMSYSERR_INVALHANDLE;
  const DWORD mode = flags & 0xF;
  if (mode == MIXER_GETLINECONTROLSF_ONEBYID) {
    const Control* c = Find(controls->dwControlID);
    if (!c) return MIXERR_INVALCONTROL;
    FillControl(controls->pamxctrl, *c);
    return MMSYSERR_NOERROR;
  }
  DWORD n = 0;
  for (const Control& c : g_controls) {
    if (c.line != controls->dwLineID) continue;
    if (mode == MIXER_GETLINECONTROLSF_ONEBYTYPE) {
      if (c.type != controls->dwControlType) continue;
      FillControl(controls->pamxctrl, c);
      return MMSYSERR_NOERROR;
    }
    // Fills at most cControls entries but counts all matches. For the destination line with
    // cControls 1, Volume is filled, n ends at 2, and the call succeeds.
    if (n < controls->cControls) FillControl(&controls->pamxctrl[n], c);
    ++n;
  }
  if (mode == MIXER_GETLINECONTROLSF_ONEBYTYPE) return MIXERR_INVALCONTROL;
  return n ? MMSYSERR_NOERROR : MIXERR_INVALLINE;
}

namespace {
// Get and set share this path. Each detail must be one DWORD per channel, and at most 2 channels
// are allowed.
MMRESULT Details(HMIXEROBJ mixer, LPMIXERCONTROLDETAILS details, bool set) {
  if (!details || !details->paDetails || details->cbDetails != sizeof(DWORD) || details->cChannels > 2)
    return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> guard(g_lock);
  if (!Valid(mixer)) return MMSYSERR_INVALHANDLE;
  Control* c = Find(details->dwControlID);
  if (!c) return MIXERR_INVALCONTROL;
  // One channel (or none) reads and writes the control as a whole.
  const DWORD channels = details->cChannels ? details->cChannels : 1;
  DWORD* values = static_cast<DWORD*>(details->paDetails);
  for (DWORD i = 0; i < channels; ++i) {
    if (set) c->values[i] = values[i];
    else values[i] = c->values[i];
  }
  // A single-channel set copies the value to both channels, so setting Volume to {40000} stores
  // 40000 and 40000.
  if (set && channels == 1) c->values[1] = values[0];
  if (set) Record("MIXER SET %s %u %u", c->name, c->values[0], c->values[1]);
  return MMSYSERR_NOERROR;
}
}  // namespace

MMRESULT mixerGetControlDetailsA(HMIXEROBJ mixer, LPMIXERCONTROLDETAILS details, DWORD) {
  return Details(mixer, details, false);
}

MMRESULT mixerSetControlDetails(HMIXEROBJ mixer, LPMIXERCONTROLDETAILS details, DWORD) {
  return Details(mixer, details, true);
}
