// The progress display: caption language, the popup window and its percentage bar.
#ifndef SFXHEAD_PROGRESS_H
#define SFXHEAD_PROGRESS_H

// Sets LangIndex from the system's default language.
void SelectLanguage();
// Registers the window class, creates the window and both fonts, and stores their handles.
void CreateProgressWindow();
// Dispatches every queued message of the thread without waiting.
void PumpMessages();
// Repaints the bar at once.
void RefreshProgress();
// DestroyWindow, then DeleteObject on the large and the small font. Handles are left as they are.
void DestroyProgressWindow();

#endif
