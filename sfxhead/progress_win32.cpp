// The progress window.
#include "progress.h"

void SelectLanguage() {}

void CreateProgressWindow() {}

void PumpMessages() {}

void RefreshProgress() {}

void DestroyProgressWindow() {}
