// Takes the place of user32's CreateWindowExA in the program it is linked into: every call
// fails as when the system is out of resources.
#include <windows.h>

static HWND WINAPI refuseWindow(DWORD, LPCSTR, LPCSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE, LPVOID) {
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

// the import slot the callers go through; defined here, the import library's entry is not taken
typedef HWND(WINAPI* CreateWindowExAFn)(DWORD, LPCSTR, LPCSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE,
                                        LPVOID);
extern "C" CreateWindowExAFn createWindowImport __asm__("__imp__CreateWindowExA@48");
CreateWindowExAFn createWindowImport = refuseWindow;
