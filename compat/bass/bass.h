/* bass.h - the BASS 2.4 audio interface, as implemented by our BASS.dll.
 *
 * Covers the calls the sound layer makes: initialisation, samples (loaded from
 * WAV or Ogg Vorbis files or memory), sample channels, file and memory streams,
 * play/pause/stop, volume and pan attributes with slides, syncs, positions.
 * Names, values, the BASS_SAMPLE layout and the error codes are BASS's, so a
 * program built against this header also runs with the original library.
 *
 *   BASS_Init(-1, 44100, 0, hwnd, NULL);
 *   HSAMPLE s = BASS_SampleLoad(FALSE, "hit.wav", 0, 0, 4, BASS_SAMPLE_OVER_POS);
 *   HCHANNEL c = BASS_SampleGetChannel(s, FALSE);
 *   BASS_ChannelSetAttribute(c, BASS_ATTRIB_PAN, -0.5f);
 *   BASS_ChannelPlay(c, TRUE);
 *
 * Every function reports failure by its return value (FALSE, 0 or -1) and sets
 * the calling thread's error code, read with BASS_ErrorGetCode.
 */
#ifndef VOXRISE_BASS_H
#define VOXRISE_BASS_H

#include <stdint.h>

#ifdef _WIN32
#include <windows.h>
#define BASSDEF(t) __declspec(dllimport) t WINAPI
#else
typedef uint32_t DWORD;
typedef uint16_t WORD;
typedef uint8_t BYTE;
typedef int BOOL;
typedef void *HWND;
#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif
#define CALLBACK
#define WINAPI
#define BASSDEF(t) t
#endif

#ifdef VOXRISE_BASS_BUILD
#undef BASSDEF
#ifdef _WIN32
#define BASSDEF(t) t WINAPI
#else
#define BASSDEF(t) t
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef uint64_t QWORD;
typedef DWORD HSAMPLE;  /* sample */
typedef DWORD HCHANNEL; /* sample playback channel */
typedef DWORD HSTREAM;  /* stream (also a channel) */
typedef DWORD HSYNC;    /* synchronizer */

#define BASSVERSION 0x204
#define BASSVERSIONTEXT "2.4"

/* Error codes returned by BASS_ErrorGetCode */
#define BASS_OK 0
#define BASS_ERROR_MEM 1
#define BASS_ERROR_FILEOPEN 2
#define BASS_ERROR_DRIVER 3
#define BASS_ERROR_BUFLOST 4
#define BASS_ERROR_HANDLE 5
#define BASS_ERROR_FORMAT 6
#define BASS_ERROR_POSITION 7
#define BASS_ERROR_INIT 8
#define BASS_ERROR_START 9
#define BASS_ERROR_ALREADY 14
#define BASS_ERROR_NOTAUDIO 17
#define BASS_ERROR_NOCHAN 18
#define BASS_ERROR_ILLTYPE 19
#define BASS_ERROR_ILLPARAM 20
#define BASS_ERROR_NO3D 21
#define BASS_ERROR_NOEAX 22
#define BASS_ERROR_DEVICE 23
#define BASS_ERROR_NOPLAY 24
#define BASS_ERROR_FREQ 25
#define BASS_ERROR_NOTFILE 27
#define BASS_ERROR_NOHW 29
#define BASS_ERROR_EMPTY 31
#define BASS_ERROR_NONET 32
#define BASS_ERROR_CREATE 33
#define BASS_ERROR_NOFX 34
#define BASS_ERROR_NOTAVAIL 37
#define BASS_ERROR_DECODE 38
#define BASS_ERROR_DX 39
#define BASS_ERROR_TIMEOUT 40
#define BASS_ERROR_FILEFORM 41
#define BASS_ERROR_SPEAKER 42
#define BASS_ERROR_VERSION 43
#define BASS_ERROR_CODEC 44
#define BASS_ERROR_ENDED 45
#define BASS_ERROR_BUSY 46
#define BASS_ERROR_UNKNOWN -1

/* BASS_Init flags */
#define BASS_DEVICE_8BITS 1
#define BASS_DEVICE_MONO 2
#define BASS_DEVICE_3D 4
#define BASS_DEVICE_16BITS 8
#define BASS_DEVICE_LATENCY 0x100
#define BASS_DEVICE_FREQ 0x4000

/* Sample and stream flags */
#define BASS_SAMPLE_8BITS 1
#define BASS_SAMPLE_MONO 2
#define BASS_SAMPLE_LOOP 4
#define BASS_SAMPLE_3D 8
#define BASS_SAMPLE_SOFTWARE 0x10
#define BASS_SAMPLE_MUTEMAX 0x20
#define BASS_SAMPLE_VAM 0x40
#define BASS_SAMPLE_FX 0x80
#define BASS_SAMPLE_FLOAT 0x100
#define BASS_SAMPLE_OVER_VOL 0x10000
#define BASS_SAMPLE_OVER_POS 0x20000
#define BASS_SAMPLE_OVER_DIST 0x30000
#define BASS_STREAM_PRESCAN 0x20000
#define BASS_STREAM_AUTOFREE 0x40000
#define BASS_STREAM_DECODE 0x200000
#define BASS_UNICODE 0x80000000

/* BASS_ChannelIsActive results */
#define BASS_ACTIVE_STOPPED 0
#define BASS_ACTIVE_PLAYING 1
#define BASS_ACTIVE_STALLED 2
#define BASS_ACTIVE_PAUSED 3

/* Channel attributes */
#define BASS_ATTRIB_FREQ 1
#define BASS_ATTRIB_VOL 2
#define BASS_ATTRIB_PAN 3

/* BASS_ChannelSlideAttribute flag */
#define BASS_SLIDE_LOG 0x1000000

/* Sync types */
#define BASS_SYNC_POS 0
#define BASS_SYNC_END 2
#define BASS_SYNC_SLIDE 5
#define BASS_SYNC_FREE 8
#define BASS_SYNC_MIXTIME 0x40000000
#define BASS_SYNC_ONETIME 0x80000000

/* Position modes */
#define BASS_POS_BYTE 0

/* Default attributes of a sample, used for its new channels. */
typedef struct {
  DWORD freq;     /* default playback rate */
  float volume;   /* default volume, 0..1 */
  float pan;      /* default pan, -1 (left) .. 1 (right) */
  DWORD flags;    /* BASS_SAMPLE_xxx */
  DWORD length;   /* length in bytes */
  DWORD max;      /* maximum simultaneous playbacks */
  DWORD origres;  /* original resolution in bits (float: 32) */
  DWORD chans;    /* number of channels */
  DWORD mingap;   /* minimum gap in ms between channels being created */
  DWORD mode3d;   /* 3D mode */
  float mindist;  /* 3D minimum distance */
  float maxdist;  /* 3D maximum distance */
  DWORD iangle;   /* angle of the inside projection cone */
  DWORD oangle;   /* angle of the outside projection cone */
  float outvol;   /* delta-volume outside the projection cone */
  DWORD vam;      /* voice allocation/management flags */
  DWORD priority; /* priority of the voice */
} BASS_SAMPLE;

/* A sync procedure: called on the library's mixer thread, or inside the mix
 * itself for BASS_SYNC_MIXTIME syncs (keep those short). */
typedef void(CALLBACK SYNCPROC)(HSYNC handle, DWORD channel, DWORD data, void *user);

BASSDEF(DWORD) BASS_GetVersion(void);
BASSDEF(int) BASS_ErrorGetCode(void);
BASSDEF(BOOL) BASS_Init(int device, DWORD freq, DWORD flags, HWND win, const void *dsguid);
BASSDEF(BOOL) BASS_Free(void);

BASSDEF(HSAMPLE) BASS_SampleLoad(BOOL mem, const void *file, QWORD offset, DWORD length, DWORD max,
                                 DWORD flags);
BASSDEF(BOOL) BASS_SampleFree(HSAMPLE handle);
BASSDEF(BOOL) BASS_SampleGetInfo(HSAMPLE handle, BASS_SAMPLE *info);
BASSDEF(BOOL) BASS_SampleSetInfo(HSAMPLE handle, const BASS_SAMPLE *info);
BASSDEF(HCHANNEL) BASS_SampleGetChannel(HSAMPLE handle, BOOL onlynew);

BASSDEF(HSTREAM) BASS_StreamCreateFile(BOOL mem, const void *file, QWORD offset, QWORD length,
                                       DWORD flags);
BASSDEF(BOOL) BASS_StreamFree(HSTREAM handle);

BASSDEF(BOOL) BASS_ChannelPlay(DWORD handle, BOOL restart);
BASSDEF(BOOL) BASS_ChannelPause(DWORD handle);
BASSDEF(BOOL) BASS_ChannelStop(DWORD handle);
BASSDEF(DWORD) BASS_ChannelIsActive(DWORD handle);
BASSDEF(BOOL) BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value);
BASSDEF(BOOL) BASS_ChannelSlideAttribute(DWORD handle, DWORD attrib, float value, DWORD time);
BASSDEF(HSYNC) BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC *proc, void *user);
BASSDEF(BOOL) BASS_ChannelRemoveSync(DWORD handle, HSYNC sync);
BASSDEF(BOOL) BASS_ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode);
BASSDEF(QWORD) BASS_ChannelGetPosition(DWORD handle, DWORD mode);
BASSDEF(QWORD) BASS_ChannelSeconds2Bytes(DWORD handle, double pos);
BASSDEF(double) BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos);

#ifdef __cplusplus
}
#endif

#endif
