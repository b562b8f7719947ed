// WinMM: sound playback and the audio mixer. Nothing is heard here: every
// play, beep and mixer change is recorded in "<runtime>/sound.log". The
// simulated mixer is one device with a speakers destination (volume and
// mute controls) and a wave-out source (volume); "<runtime>/sim/sound.ini"
// [mixer] Devices=0 takes the device away.
#pragma once

#include "types.h"

// Success is MMSYSERR_NOERROR (0); the MIXERR codes start at 1024, clear of the MMSYSERR values
// above them.
typedef UINT MMRESULT;
#define MMSYSERR_NOERROR 0u
#define MMSYSERR_ERROR 1u
#define MMSYSERR_BADDEVICEID 2u
#define MMSYSERR_INVALHANDLE 5u
#define MMSYSERR_INVALPARAM 11u
#define MIXERR_INVALLINE 1024u
#define MIXERR_INVALCONTROL 1025u

#define SND_SYNC 0x0000u
#define SND_ASYNC 0x0001u
#define SND_NODEFAULT 0x0002u
#define SND_LOOP 0x0008u
#define SND_NOSTOP 0x0010u
#define SND_PURGE 0x0040u
#define SND_FILENAME 0x00020000u

// Records the play; FALSE when a file name does not exist (a purge, a null
// sound, always succeeds).
BOOL PlaySoundA(LPCSTR sound, HMODULE module, DWORD flags);
BOOL sndPlaySoundA(LPCSTR sound, UINT flags);
#define PlaySound PlaySoundA
#define sndPlaySound sndPlaySoundA
// Records the beep and waits its duration on the layer's clock.
BOOL Beep(DWORD frequency, DWORD duration);

// HMIXER points to an incomplete type, so callers can only hold it and pass it back. HMIXEROBJ is
// the same type, so a handle from mixerOpen goes to the line, control and detail calls without a
// cast.
struct HMIXER__;
typedef HMIXER__* HMIXER;
typedef HMIXER* LPHMIXER;
typedef HMIXER HMIXEROBJ;

#define MAXPNAMELEN 32
#define MIXER_SHORT_NAME_CHARS 16
#define MIXER_LONG_NAME_CHARS 64

#define CALLBACK_NULL 0x00000000u
#define CALLBACK_WINDOW 0x00010000u
// These object-kind bits are ORed into the flags of the line, control and detail calls.
// MIXER_OBJECTF_MIXER is 0, so leaving the kind out means that kind.
#define MIXER_OBJECTF_HMIXER 0x80000000u
#define MIXER_OBJECTF_MIXER 0x00000000u

// Destination types start at 0 and source types at 0x1000, so the type alone tells a destination
// line from a source line. Speakers is DST_FIRST + 4; wave-out is SRC_FIRST + 8.
#define MIXERLINE_COMPONENTTYPE_DST_FIRST 0x0000u
#define MIXERLINE_COMPONENTTYPE_DST_SPEAKERS 0x0004u
#define MIXERLINE_COMPONENTTYPE_SRC_FIRST 0x1000u
#define MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT 0x1008u

// Within each group the values are alternatives, not bits to OR. For example, LINEID looks a line
// up by dwLineID, and COMPONENTTYPE by dwComponentType.
#define MIXER_GETLINEINFOF_DESTINATION 0x0u
#define MIXER_GETLINEINFOF_SOURCE 0x1u
#define MIXER_GETLINEINFOF_LINEID 0x2u
#define MIXER_GETLINEINFOF_COMPONENTTYPE 0x3u
#define MIXER_GETLINECONTROLSF_ALL 0x0u
#define MIXER_GETLINECONTROLSF_ONEBYID 0x1u
#define MIXER_GETLINECONTROLSF_ONEBYTYPE 0x2u
#define MIXER_GETCONTROLDETAILSF_VALUE 0x0u
#define MIXER_SETCONTROLDETAILSF_VALUE 0x0u

#define MIXERCONTROL_CONTROLF_UNIFORM 0x1u
#define MIXERCONTROL_CONTROLF_MULTIPLE 0x2u
// A control type carries its units in bits 16-23. VOLUME 0x50030001 masks to 0x00030000
// (unsigned), so its details are MIXERCONTROLDETAILS_UNSIGNED. MUTE 0x20010002 masks to 0x00010000
// (boolean), so its details are MIXERCONTROLDETAILS_BOOLEAN.
#define MIXERCONTROL_CT_UNITS_MASK 0x00FF0000u
#define MIXERCONTROL_CT_UNITS_CUSTOM 0x00000000u
#define MIXERCONTROL_CT_UNITS_BOOLEAN 0x00010000u
#define MIXERCONTROL_CT_UNITS_SIGNED 0x00020000u
#define MIXERCONTROL_CT_UNITS_UNSIGNED 0x00030000u
#define MIXERCONTROL_CT_UNITS_DECIBELS 0x00040000u
#define MIXERCONTROL_CT_UNITS_PERCENT 0x00050000u
#define MIXERCONTROL_CONTROLTYPE_VOLUME 0x50030001u
#define MIXERCONTROL_CONTROLTYPE_MUTE 0x20010002u

struct MIXERCAPSA {
  WORD wMid;
  WORD wPid;
  DWORD vDriverVersion;
  CHAR szPname[MAXPNAMELEN];
  DWORD fdwSupport;
  DWORD cDestinations;
};

struct MIXERLINEA {
  DWORD cbStruct;
  DWORD dwDestination;
  DWORD dwSource;
  DWORD dwLineID;
  DWORD fdwLine;
  DWORD_PTR dwUser;
  DWORD dwComponentType;
  DWORD cChannels;
  DWORD cConnections;
  DWORD cControls;
  CHAR szShortName[MIXER_SHORT_NAME_CHARS];
  CHAR szName[MIXER_LONG_NAME_CHARS];
  struct {
    DWORD dwType;
    DWORD dwDeviceID;
    WORD wMid;
    WORD wPid;
    DWORD vDriverVersion;
    CHAR szPname[MAXPNAMELEN];
  } Target;
};
typedef MIXERLINEA* LPMIXERLINEA;

struct MIXERCONTROLA {
  DWORD cbStruct;
  DWORD dwControlID;
  DWORD dwControlType;
  DWORD fdwControl;
  DWORD cMultipleItems;
  CHAR szShortName[MIXER_SHORT_NAME_CHARS];
  CHAR szName[MIXER_LONG_NAME_CHARS];
  // The signed and unsigned limits share the same bytes; the control type's units decide which
  // pair applies. dwReserved[6] fixes the union at 24 bytes.
  union {
    struct {
      LONG lMinimum;
      LONG lMaximum;
    };
    struct {
      DWORD dwMinimum;
      DWORD dwMaximum;
    };
    DWORD dwReserved[6];
  } Bounds;
  union {
    DWORD cSteps;
    DWORD cbCustomData;
    DWORD dwReserved[6];
  } Metrics;
};
// 148 bytes is 5 DWORDs (20), plus 16 + 64 name bytes, plus 24 for Bounds and 24 for Metrics.
static_assert(sizeof(MIXERCONTROLA) == 148);
typedef MIXERCONTROLA* LPMIXERCONTROLA;

// The GETLINECONTROLSF flag decides which member of the union is read: ONEBYID reads dwControlID,
// and ONEBYTYPE reads dwControlType. pamxctrl holds cControls entries of cbmxctrl bytes each.
struct MIXERLINECONTROLSA {
  DWORD cbStruct;
  DWORD dwLineID;
  union {
    DWORD dwControlID;
    DWORD dwControlType;
  };
  DWORD cControls;
  DWORD cbmxctrl;
  LPMIXERCONTROLA pamxctrl;
};
typedef MIXERLINECONTROLSA* LPMIXERLINECONTROLSA;

// paDetails holds one cbDetails-sized entry per channel. For example, one channel of
// MIXERCONTROLDETAILS_UNSIGNED takes 4 bytes.
struct MIXERCONTROLDETAILS {
  DWORD cbStruct;
  DWORD dwControlID;
  DWORD cChannels;
  union {
    HWND hwndOwner;
    DWORD cMultipleItems;
  };
  DWORD cbDetails;
  LPVOID paDetails;
};
typedef MIXERCONTROLDETAILS* LPMIXERCONTROLDETAILS;
struct MIXERCONTROLDETAILS_UNSIGNED {
  DWORD dwValue;
};
struct MIXERCONTROLDETAILS_BOOLEAN {
  LONG fValue;
};

// Device ids given to mixerOpen and mixerGetDevCaps run from 0 to one below this count. When the
// device is taken away, no id is valid.
UINT mixerGetNumDevs();
MMRESULT mixerOpen(LPHMIXER mixer, UINT id, DWORD_PTR callback, DWORD_PTR instance, DWORD flags);
MMRESULT mixerClose(HMIXER mixer);
MMRESULT mixerGetDevCapsA(UINT_PTR id, MIXERCAPSA* caps, UINT size);
MMRESULT mixerGetLineInfoA(HMIXEROBJ mixer, LPMIXERLINEA line, DWORD flags);
MMRESULT mixerGetLineControlsA(HMIXEROBJ mixer, LPMIXERLINECONTROLSA controls, DWORD flags);
MMRESULT mixerGetControlDetailsA(HMIXEROBJ mixer, LPMIXERCONTROLDETAILS details, DWORD flags);
MMRESULT mixerSetControlDetails(HMIXEROBJ mixer, LPMIXERCONTROLDETAILS details, DWORD flags);
#define mixerGetDevCaps mixerGetDevCapsA
#define mixerGetLineInfo mixerGetLineInfoA
#define mixerGetLineControls mixerGetLineControlsA
#define mixerGetControlDetails mixerGetControlDetailsA
