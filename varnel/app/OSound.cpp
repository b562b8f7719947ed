/*
 * Plays guidance sounds on worker threads and wraps one audio mixer control. The three thread
 * procedures take their timings and file names from the display program's resources.ini or from
 * the voice object's tone table. The beep loop runs until g_bStopBeep becomes nonzero, and
 * PlayVoiceThread's loops also poll it, after clearing it at their own start. OMixer opens mixer
 * device 0, finds a destination line by component type and, optionally, a source line under it,
 * then fetches one control by type and sizes a details buffer that iGetMixerControlValue and
 * iSetMixerControlValue read and write in place. Any failure in Init closes the mixer and returns
 * 0.
 */
#include "app/OSound.h"

#include <cstdio>
#include <cstdlib>

#include "app/AppGlobals.h"
#include "base/LOGMODULE/TLog.h"
#include "generic/OGeneric.h"
#include "screen/OVoice.h"

volatile int32_t g_bStopBeep = 0;
int32_t g_iCameraToneSet = 0;
volatile int32_t g_iBeepThreadRunning = 0;

namespace {

// [CUSTOMIZE] of the display program's resources.ini.
std::string sResources() { return std::string(g_szInstallRoot) + "\\Vistel\\resources.ini"; }
// A missing key gives def; GetPrivateProfileIntA returns an unsigned value, which is cast back to
// int here.
int iResource(const char* key, int def) {
  return static_cast<int>(GetPrivateProfileIntA("CUSTOMIZE", key, def, sResources().c_str()));
}
bool bExists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }
// Reads the seconds that the thread argument points to; a null argument means 0.
int iSeconds(void* arg) { return arg ? *static_cast<int32_t*>(arg) : 0; }

}  // namespace

unsigned __stdcall PlayBeepThread(void*) {
  // While another beep worker has set the running flag, a new start returns at once without
  // playing anything.
  if (g_iBeepThreadRunning == 1) return 0;
  g_iBeepThreadRunning = 1;
  const DWORD gap = static_cast<DWORD>(iResource("beep_voice_sleep_time", 800));
  char file[400];
  snprintf(file, sizeof(file), "%s\\audio\\beep.wav", g_szDisplayFolder);
  // During an ADA transaction nothing plays and the worker ends at once, clearing the running
  // flag.
  if (!g_oGeneric.bIsADATransaction()) {
    OVoice& voice = OVoice::GetInstance();
    while (g_bStopBeep == 0) {
      // Without the beep.wav file, the voice object's iBeep is called instead of playing the file.
      if (bExists(file)) voice.iPlaySound(file, true, false, 1);
      else voice.iBeep(400, 50);
      Sleep(gap);
    }
  }
  g_iBeepThreadRunning = 0;
  return 0;
}

// Without a seconds value, the configured voice repeats every firstGap milliseconds until stopped.
// With one, the thread stays silent until dead_time_out milliseconds remain and then plays for at
// most dead_time_out, first at firstGap and later at secondGap. A missing sound file ends the
// thread at once.
unsigned __stdcall PlayVoiceThread(void* seconds) {
  g_bStopBeep = 0;
  char name[257];
  GetPrivateProfileStringA("CUSTOMIZE", "voice_name", "beep.wav", name, sizeof(name), sResources().c_str());
  const DWORD firstGap = static_cast<DWORD>(iResource("first_voice_sleep_time", 700));
  const DWORD secondGap = static_cast<DWORD>(iResource("second_voice_sleep_time", 350));
  const int deadTimeOut = iResource("dead_time_out", 10000);
  const int lastTimeOut = iResource("last_time_out", 4000);
  char file[700];
  snprintf(file, sizeof(file), "%s\\audio\\%s", g_szDisplayFolder, name);
  if (!bExists(file)) return 0;
  OVoice& voice = OVoice::GetInstance();
  // With 30 seconds, total is 30000; with dead_time_out at 10000, the silent wait below lasts
  // 20000 ms.
  const int total = iSeconds(seconds) * 1000;
  if (total == 0) {
    if (!g_oGeneric.bIsADATransaction()) {
      while (g_bStopBeep == 0) {
        voice.iPlaySound(file, false, false, 1);
        Sleep(firstGap);
      }
    }
    return 0;
  }
  // When total is not above dead_time_out, the silent wait is skipped, and the playing phase still
  // lasts up to dead_time_out, not total.
  if (deadTimeOut < total) {
    const DWORD start = GetTickCount();
    while (g_bStopBeep == 0 && GetTickCount() - start < static_cast<DWORD>(total - deadTimeOut)) Sleep(500);
  }
  const DWORD start = GetTickCount();
  // With the defaults, fastAfter is 10000 - 4000 = 6000: plays in the first 6000 ms wait 700 ms,
  // later ones 350 ms, until 10000 ms have passed. std::abs keeps the value positive if
  // last_time_out is the larger.
  const DWORD fastAfter = static_cast<DWORD>(std::abs(deadTimeOut - lastTimeOut));
  while (g_bStopBeep == 0) {
    const DWORD passed = GetTickCount() - start;
    if (passed > static_cast<DWORD>(deadTimeOut)) break;
    Sleep(0);
    voice.iPlaySound(file, true, false, 1);
    Sleep(passed < fastAfter ? firstGap : secondGap);
  }
  return 0;
}

// Plays three tones one after another, cut to the total duration: tone 1 for its own duration,
// tone 2 for its own, and tone 3 for whatever remains. With a total of 5000 and durations of 1500
// and 2000, the third tone plays for 1500 ms. With a total of 1000, the sequence stops after the
// first tone, which still plays its full 1500.
unsigned __stdcall PlayCameraToneThread(void* seconds) {
  const unsigned total = static_cast<unsigned>(iSeconds(seconds)) * 1000u;
  if (total == 0) return 0;
  struct Tone {
    int duration = 0;
    int gap = 10;
    char file[257] = {};
  } tones[3];
  // Set 0 reads keys CAMTone01-03 and set 1 reads CAMTone04-06; any other value keeps the
  // defaults, which are zero durations, a gap of 10 and empty file names.
  if (g_iCameraToneSet == 0 || g_iCameraToneSet == 1) {
    for (int i = 0; i < 3; ++i) {
      char key[24];
      snprintf(key, sizeof(key), "CAMTone%02d", g_iCameraToneSet * 3 + i + 1);
      OVoice::GetInstance().bReadTone(key, &tones[i].duration, &tones[i].gap, tones[i].file);
    }
  }
  for (Tone& tone : tones) {
    // Only gaps that are zero or negative become 100; the default gap of 10 is kept.
    if (tone.gap <= 0) tone.gap = 100;
  }
  OVoice& voice = OVoice::GetInstance();
  const unsigned d1 = static_cast<unsigned>(tones[0].duration);
  const unsigned d2 = static_cast<unsigned>(tones[1].duration);
  voice.iPlayToneFor(d1, tones[0].gap, tones[0].file);
  if (total <= d1) return 0;
  voice.iPlayToneFor(d2, tones[1].gap, tones[1].file);
  if (total <= d1 + d2) return 0;
  voice.iPlayToneFor(total - d1 - d2, tones[2].gap, tones[2].file);
  return 0;
}

OMixer::OMixer() : m_hMixer(nullptr), m_tControl{}, m_iChannels(0), m_tDetails{}, m_pDetails(nullptr) {}

OMixer::~OMixer() { vClose(); }

void OMixer::vReport(const char* place, const char* text) const {
  g_oTrace.vPrintWarning("%s: %s\n", place, text);
}

// Releases the handle and the details buffer and sets both to null, so the destructor and a later
// Init find nothing left to release.
void OMixer::vClose() {
  if (m_hMixer) mixerClose(m_hMixer);
  m_hMixer = nullptr;
  free(m_pDetails);
  m_pDetails = nullptr;
}

// Returns 1 only through InitMXDetails; every earlier exit returns 0 and, once a handle is open,
// closes it first. Mixer notifications go to the callback window.
int OMixer::Init(DWORD destinationType, DWORD sourceType, DWORD controlType, HWND callback) {
  if (mixerGetNumDevs() == 0) {
    vReport("OMixer::iInit", "No mixer device present");
    return 0;
  }
  // A repeated Init first releases the previous handle and buffer.
  if (m_hMixer) vClose();
  if (mixerOpen(&m_hMixer, 0, reinterpret_cast<DWORD_PTR>(callback), 0, CALLBACK_WINDOW) != MMSYSERR_NOERROR) {
    m_hMixer = nullptr;
    vReport("OMixer::Init", "Could not open mixer device");
    return 0;
  }
  MIXERCAPSA caps{};
  mixerGetDevCapsA(0, &caps, sizeof(caps));
  MIXERLINEA line{};
  bool found = false;
  // Stops at the first destination whose component type matches, so line keeps that destination's
  // info.
  for (DWORD d = 0; d < caps.cDestinations && !found; ++d) {
    line = MIXERLINEA{};
    line.cbStruct = sizeof(line);
    line.dwDestination = d;
    if (mixerGetLineInfoA(m_hMixer, &line, MIXER_GETLINEINFOF_DESTINATION) == MMSYSERR_NOERROR &&
        line.dwComponentType == destinationType)
      found = true;
  }
  char text[400];
  if (!found) {
    snprintf(text, sizeof(text), "Warning: the destination l_mlLine \n%u\nwas not found.", destinationType);
    vReport("OMixer::Init", text);
    vClose();
    return 0;
  }
  m_strDestinationName = line.szName;
  // kMixerNoSource means the control belongs to the destination line itself. Otherwise line is
  // replaced by the first matching source of that destination, so the channels and names below
  // come from the source.
  if (sourceType != kMixerNoSource) {
    const DWORD destination = line.dwDestination;
    const DWORD connections = line.cConnections;
    bool source = false;
    for (DWORD s = 0; s < connections && !source; ++s) {
      line = MIXERLINEA{};
      line.cbStruct = sizeof(line);
      line.dwDestination = destination;
      line.dwSource = s;
      if (mixerGetLineInfoA(m_hMixer, &line, MIXER_GETLINEINFOF_SOURCE) == MMSYSERR_NOERROR &&
          line.dwComponentType == sourceType)
        source = true;
    }
    if (!source) {
      snprintf(text, sizeof(text), "Warning: the source line \n%u\n not found.\n\n(Associated to Destination line \n%s)",
               sourceType, m_strDestinationName.c_str());
      vReport("OMixer::Init", text);
      vClose();
      return 0;
    }
  }
  m_iChannels = static_cast<int32_t>(line.cChannels);
  m_strLineName = line.szName;
  m_strShortName = line.szShortName;
  if (line.cControls == 0) {
    snprintf(text, sizeof(text), "No controls available for this audio line: %s", m_strLineName.c_str());
    vReport("OMixer::Init", text);
    vClose();
    return 0;
  }
  MIXERLINECONTROLSA controls{};
  controls.cbStruct = sizeof(controls);
  controls.dwLineID = line.dwLineID;
  controls.dwControlType = controlType;
  // Exactly one control of the requested type is fetched, straight into m_tControl.
  controls.cControls = 1;
  controls.cbmxctrl = sizeof(m_tControl);
  controls.pamxctrl = &m_tControl;
  if (mixerGetLineControlsA(m_hMixer, &controls, MIXER_GETLINECONTROLSF_ONEBYTYPE) != MMSYSERR_NOERROR) {
    OutputDebugStringA("OMixer::Init - mixerGetLineControls failed\n");
    snprintf(text, sizeof(text),
             "Could not find specified mixer control. Associated Windows control will be disabled.\nControl type: "
             "%u,\n\nDest line type: %u,\nSrc  line type: %u\n",
             controlType, destinationType, sourceType);
    vReport("OMixer::Init", text);
    vClose();
    return 0;
  }
  return InitMXDetails();
}

// Builds the details record for m_tControl: the item count of a multi-item control, the channel
// count, and a zeroed DWORD buffer sized items times channels. A non-uniform control on a
// two-channel line without multiple items gets 1 x 2 DWORDs.
int OMixer::InitMXDetails() {
  m_tDetails = MIXERCONTROLDETAILS{};
  m_tDetails.cbStruct = sizeof(m_tDetails);
  m_tDetails.dwControlID = m_tControl.dwControlID;
  if (m_tControl.fdwControl & MIXERCONTROL_CONTROLF_MULTIPLE) m_tDetails.cMultipleItems = m_tControl.cMultipleItems;
  // A uniform control is one value; otherwise one per channel of the line.
  m_tDetails.cChannels = (m_tControl.fdwControl & MIXERCONTROL_CONTROLF_UNIFORM) ? 1 : static_cast<DWORD>(m_iChannels);
  const DWORD units = m_tControl.dwControlType & MIXERCONTROL_CT_UNITS_MASK;
  // Any unit code above percent is refused, so each accepted control is handled as plain DWORD
  // values.
  if (units > MIXERCONTROL_CT_UNITS_PERCENT) {
    vReport("OMixer::InitMXDetails", "Control uses unknown units.");
    vClose();
    return 0;
  }
  m_tDetails.cbDetails = sizeof(DWORD);
  const DWORD items = m_tDetails.cMultipleItems ? m_tDetails.cMultipleItems : 1;
  free(m_pDetails);
  // A channel count of 0 is taken as 1, so the buffer always holds at least one value.
  m_pDetails = calloc(static_cast<size_t>(items) * (m_tDetails.cChannels ? m_tDetails.cChannels : 1), sizeof(DWORD));
  if (!m_pDetails) {
    vReport("OMixer::InitMXDetails", "Memory allocation error.");
    vClose();
    return 0;
  }
  m_tDetails.paDetails = m_pDetails;
  return 1;
}

int OMixer::iGetMixerControlValue() {
  // Reads the current values into the buffer behind pValues(); returns 0 when no mixer is open or
  // the call fails.
  if (!m_hMixer || mixerGetControlDetailsA(m_hMixer, &m_tDetails, MIXER_GETCONTROLDETAILSF_VALUE) != MMSYSERR_NOERROR) {
    OutputDebugStringA("CMixerDialog::iGetMixerControlValue mixerGetControlDetails error\n");
    return 0;
  }
  return 1;
}

int OMixer::iSetMixerControlValue() {
  // Writes back whatever the caller has put into the buffer behind pValues(); returns 0 when no
  // mixer is open or the call fails.
  if (!m_hMixer || mixerSetControlDetails(m_hMixer, &m_tDetails, MIXER_SETCONTROLDETAILSF_VALUE) != MMSYSERR_NOERROR) {
    OutputDebugStringA("OMixer::iSetMixerControlValue mixerSetControlDetails error\n");
    return 0;
  }
  return 1;
}
