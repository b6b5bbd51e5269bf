// A BASS.dll that reports version 2.3; its other functions only say that they were called.
#include <stdio.h>
#include <windows.h>

#define STUB(ret, name, ...)                          \
  extern "C" ret __stdcall name(__VA_ARGS__) {       \
    printf("%s called\n", #name);                    \
    fflush(stdout);                                  \
    return 0;                                        \
  }

extern "C" DWORD __stdcall BASS_GetVersion() { return 0x02030000; }
STUB(int, BASS_ErrorGetCode)
STUB(BOOL, BASS_Init, int, DWORD, DWORD, HWND, const void*)
STUB(BOOL, BASS_Free)
STUB(DWORD, BASS_SampleLoad, BOOL, const void*, ULONGLONG, DWORD, DWORD, DWORD)
STUB(BOOL, BASS_SampleFree, DWORD)
STUB(BOOL, BASS_SampleGetInfo, DWORD, void*)
STUB(BOOL, BASS_SampleSetInfo, DWORD, const void*)
STUB(DWORD, BASS_SampleGetChannel, DWORD, BOOL)
STUB(DWORD, BASS_StreamCreateFile, BOOL, const void*, ULONGLONG, ULONGLONG, DWORD)
STUB(BOOL, BASS_StreamFree, DWORD)
STUB(BOOL, BASS_ChannelPlay, DWORD, BOOL)
STUB(BOOL, BASS_ChannelPause, DWORD)
STUB(BOOL, BASS_ChannelStop, DWORD)
STUB(DWORD, BASS_ChannelIsActive, DWORD)
STUB(BOOL, BASS_ChannelSetAttribute, DWORD, DWORD, float)
STUB(BOOL, BASS_ChannelSlideAttribute, DWORD, DWORD, float, DWORD)
STUB(DWORD, BASS_ChannelSetSync, DWORD, DWORD, ULONGLONG, void*, void*)
STUB(BOOL, BASS_ChannelRemoveSync, DWORD, DWORD)
STUB(BOOL, BASS_ChannelSetPosition, DWORD, ULONGLONG, DWORD)
STUB(ULONGLONG, BASS_ChannelGetPosition, DWORD, DWORD)
STUB(ULONGLONG, BASS_ChannelSeconds2Bytes, DWORD, double)
STUB(double, BASS_ChannelBytes2Seconds, DWORD, ULONGLONG)
