/* The floor for any program that shows a small progress window under Wine: registers a class,
   shows a 320 x 96 popup tool window with two fonts, paints it once, destroys it and exits. The
   benchmark compares the head's start-up and memory with it as well as with quit.exe. */
#include <windows.h>

static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    TextOutA(dc, 8, 8, "Extracting", 10);
    EndPaint(window, &paint);
    return 0;
  }
  return DefWindowProcA(window, message, w, l);
}

void WindowEntry(void) {
  WNDCLASSEXA windowClass = {0};
  MSG message;
  HWND window;
  HFONT large, small;
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = GetModuleHandleA(NULL);
  windowClass.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = "benchwindowclass";
  RegisterClassExA(&windowClass);
  window = CreateWindowExA(WS_EX_TOOLWINDOW, "benchwindowclass", NULL, WS_POPUP | WS_VISIBLE,
                           (GetSystemMetrics(SM_CXSCREEN) - 320) / 2,
                           (GetSystemMetrics(SM_CYSCREEN) - 96) / 2, 320, 96, NULL, NULL,
                           windowClass.hInstance, NULL);
  large = CreateFontA(16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0,
                      "MS Sans Serif");
  small = CreateFontA(11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0,
                      "MS Sans Serif");
  UpdateWindow(window);
  while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  DestroyWindow(window);
  DeleteObject(large);
  DeleteObject(small);
  ExitProcess(0);
}
