/*
 * Starts a package and supervises it. RunPackage builds the environment block and command line and
 * starts the process suspended inside a job that kills its members when closed. WatchBoxes runs on
 * a second thread, polling every 10 ms for visible dialog windows of the process tree, recording
 * them and pressing OK. On timeout the tree is collected first, then the job and each process are
 * terminated. The listing, removal and UTF-8 helpers prepare and inspect the folders the package
 * works in.
 */
#include "launcher.h"

#include <tlhelp32.h>

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>

namespace {

// Environment names compare without regard to case, so "Path" and "PATH" are one key, and the
// block comes out in this order.
struct NoCase {
  bool operator()(const std::string& a, const std::string& b) const {
    return _stricmp(a.c_str(), b.c_str()) < 0;
  }
};

// The launcher's environment, each entry in the ANSI code page or in UTF-8.
std::vector<std::string> OwnEnvironment(bool utf8) {
  std::vector<std::string> entries;
  if (utf8) {
    wchar_t* block = GetEnvironmentStringsW();
    // The block is a run of NUL-terminated strings ended by an empty one, and the loop stops on
    // that empty string.
    for (const wchar_t* p = block; *p; p += wcslen(p) + 1) entries.push_back(WideToUtf8(p));
    FreeEnvironmentStringsW(block);
  } else {
    char* block = GetEnvironmentStringsA();
    for (const char* p = block; *p; p += strlen(p) + 1) entries.push_back(p);
    FreeEnvironmentStringsA(block);
  }
  return entries;
}

// The launcher's environment with the options' variables set, as a CreateProcess block (in
// UTF-8 for the wide calls).
std::string EnvironmentBlock(const LaunchOptions& options) {
  std::map<std::string, std::string, NoCase> vars;
  std::vector<std::string> drives;  // "=C:=..." entries keep their place at the front
  for (const std::string& entry : OwnEnvironment(options.Utf8)) {
    // Entries that start with '=' and any entry without '=' are kept verbatim, in front of the
    // sorted variables.
    size_t eq = entry.find('=', 1);
    if (entry[0] == '=' || eq == std::string::npos)
      drives.push_back(entry);
    else
      vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // Options.Environment is applied afterwards, so it can still override TMP or TEMP.
  if (!options.Temp.empty()) vars["TMP"] = vars["TEMP"] = options.Temp;
  for (const auto& var : options.Environment) vars[var.first] = var.second;

  std::string result;
  for (const auto& entry : drives) result += entry + '\0';
  for (const auto& var : vars) result += var.first + '=' + var.second + '\0';
  // Each entry ends in NUL and one more NUL ends the block: {"A=1", "B=2"} gives "A=1\0B=2\0\0".
  // Utf8ToWide converts by length, so these NULs survive into the wide block.
  return result + '\0';
}

// The process and every process started below it: the job's process list where the system
// keeps one, and the parent ids of a process snapshot.
std::set<DWORD> ProcessTree(DWORD root, HANDLE job) {
  std::set<DWORD> tree{root};
  // The job list also holds descendants whose parent has exited, which the parent-id chain no
  // longer reaches.
  if (job) {
    // Room for 256 ids in one buffer: the header's one-element array plus 255 more. If the query
    // fails, only the snapshot's parent links are used.
    struct {
      JOBOBJECT_BASIC_PROCESS_ID_LIST list;
      ULONG_PTR more[255];
    } ids;
    if (QueryInformationJobObject(job, JobObjectBasicProcessIdList, &ids, sizeof ids, nullptr))
      for (DWORD i = 0; i < ids.list.NumberOfProcessIdsInList; ++i)
        tree.insert(DWORD(ids.list.ProcessIdList[i]));
  }
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return tree;
  std::vector<std::pair<DWORD, DWORD>> links;  // (process, parent)
  PROCESSENTRY32 entry;
  entry.dwSize = sizeof entry;
  for (BOOL ok = Process32First(snapshot, &entry); ok; ok = Process32Next(snapshot, &entry))
    links.emplace_back(entry.th32ProcessID, entry.th32ParentProcessID);
  CloseHandle(snapshot);
  // Passes repeat until one adds nothing, so snapshot order does not matter. With root 10 and
  // links (30,20),(20,10), the first pass adds 20, the second adds 30 and the third adds nothing.
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& link : links)
      if (tree.count(link.second) && !tree.count(link.first)) grew = tree.insert(link.first).second;
  }
  return tree;
}

struct BoxSearch {
  const std::set<DWORD>* Tree;
  std::vector<std::pair<HWND, DWORD>> Found;
};

// A message box belongs to the process that called MessageBoxA (under Wine as on Windows), so
// GetWindowThreadProcessId ties it to the tree.
BOOL CALLBACK CollectBox(HWND window, LPARAM data) {
  BoxSearch* search = reinterpret_cast<BoxSearch*>(data);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  char cls[32];
  // "#32770" is the dialog window class that message boxes use; hidden dialogs are left alone.
  if (search->Tree->count(pid) && IsWindowVisible(window) &&
      GetClassNameA(window, cls, sizeof cls) && !strcmp(cls, "#32770"))
    search->Found.emplace_back(window, pid);
  return TRUE;
}

std::string WindowText(HWND window) {
  char text[4096];
  // Another process's window: WM_GETTEXT is marshalled by the system; a hung one is not waited on.
  DWORD_PTR n = 0;
  if (!SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                           SMTO_ABORTIFHUNG, 2000, &n))
    return std::string();
  // n is the count of characters copied, and a count that fills the whole buffer is treated as no
  // text.
  return std::string(text, n < sizeof text ? n : 0);
}

// Reads and dismisses the message boxes of the tree until told to stop.
void WatchBoxes(DWORD root, HANDLE job, const LaunchOptions& options,
                std::vector<MessageBoxSeen>* boxes, std::atomic<bool>* stop) {
  // Each box is recorded only once, when it is first seen. A box still up 500 ms after a press is
  // pressed again.
  std::map<HWND, DWORD> pressed;  // box -> tick of the last press
  while (!stop->load()) {
    // The tree is recomputed on each pass, since the package may start new processes at any time.
    std::set<DWORD> tree = ProcessTree(root, job);
    BoxSearch search{&tree, {}};
    EnumWindows(CollectBox, reinterpret_cast<LPARAM>(&search));
    for (const auto& found : search.Found) {
      HWND box = found.first;
      auto known = pressed.find(box);
      if (known == pressed.end()) {
        HWND text = GetDlgItem(box, 0xFFFF);
        // Only this thread appends to Boxes, and RunPackage reads them only after joining it.
        boxes->push_back(MessageBoxSeen{WindowText(box), text ? WindowText(text) : std::string(),
                                        found.second});
        if (options.OnMessageBox) options.OnMessageBox(box, found.second);
      } else if (GetTickCount() - known->second < 500) {
        continue;  // pressed a moment ago and still closing
      }
      // The same as a click on OK. Posted, so that a box that is going away cannot block us.
      PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
      pressed[box] = GetTickCount();
    }
    Sleep(10);
  }
}

// The start-up information of either character width: the standard handles given, if any.
template <typename StartupInfo>
StartupInfo Startup(const LaunchOptions& options, bool handles) {
  StartupInfo startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  if (handles) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = options.StdInput;
    startup.hStdOutput = options.StdOutput;
    startup.hStdError = options.StdError;
  }
  return startup;
}

}  // namespace

LaunchResult RunPackage(const LaunchOptions& options) {
  LaunchResult result;
  // Arguments are appended with no separator, so they must begin with a blank: Program C:\p.exe
  // with Arguments " /s" gives "C:\p.exe" /s.
  std::string commandLine = "\"" + options.Program + "\"" + options.Arguments;
  std::string environment = EnvironmentBlock(options);

  HANDLE job = CreateJobObjectA(nullptr, nullptr);
  if (job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
    memset(&limits, 0, sizeof limits);
    // When the last handle to the job closes, every process still in it is killed, so no part of a
    // run outlives RunPackage.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }

  // Standard handles given are inherited; with none given nothing is.
  bool handles = options.StdInput || options.StdOutput || options.StdError;
  // The process starts suspended, so it joins the job and OnStarted runs before the package
  // executes anything or starts children outside the job.
  DWORD flags = CREATE_SUSPENDED | options.CreationFlags;
  PROCESS_INFORMATION process;
  BOOL started;
  if (options.Utf8) {
    STARTUPINFOW startup = Startup<STARTUPINFOW>(options, handles);
    std::wstring desktop = Utf8ToWide(options.Desktop), directory = Utf8ToWide(options.WorkingDirectory);
    std::wstring wideLine = Utf8ToWide(commandLine), wideEnvironment = Utf8ToWide(environment);
    // lpDesktop is a non-const pointer, so it points into a local copy that lives through the
    // call.
    startup.lpDesktop = desktop.empty() ? nullptr : &desktop[0];
    // CreateProcessW may write to its command line, hence the writable buffer.
    // CREATE_UNICODE_ENVIRONMENT marks the block as UTF-16.
    started = CreateProcessW(nullptr, &wideLine[0], nullptr, nullptr, handles,
                             flags | CREATE_UNICODE_ENVIRONMENT, &wideEnvironment[0],
                             directory.empty() ? nullptr : directory.c_str(), &startup, &process);
  } else {
    STARTUPINFOA startup = Startup<STARTUPINFOA>(options, handles);
    std::string desktop = options.Desktop;
    startup.lpDesktop = desktop.empty() ? nullptr : &desktop[0];
    started = CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, handles, flags,
                             &environment[0],
                             options.WorkingDirectory.empty() ? nullptr : options.WorkingDirectory.c_str(),
                             &startup, &process);
  }
  if (!started) {
    // ProcessId stays 0 and Boxes stays empty. The job is closed before any process is in it.
    result.StartError = GetLastError();
    if (job) CloseHandle(job);
    return result;
  }
  result.ProcessId = process.dwProcessId;
  // Without the job, the tree is found through parent ids alone.
  if (job && !AssignProcessToJobObject(job, process.hProcess)) {
    CloseHandle(job);
    job = nullptr;
  }

  if (options.OnStarted) options.OnStarted(process.dwProcessId);
  std::atomic<bool> stop{false};
  std::thread watcher(WatchBoxes, process.dwProcessId, job, std::cref(options), &result.Boxes, &stop);
  ResumeThread(process.hThread);

  if (WaitForSingleObject(process.hProcess, options.TimeoutMs) == WAIT_TIMEOUT) {
    result.TimedOut = true;
    // The tree is taken before any kill, because processes that end drop out of both the snapshot
    // and the job list.
    std::set<DWORD> tree = ProcessTree(process.dwProcessId, job);
    if (job) TerminateJobObject(job, 0xDEAD);
    // Each process is also killed by id, which reaches descendants outside the job.
    for (DWORD pid : tree) {
      HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, pid);
      if (h) TerminateProcess(h, 0xDEAD), CloseHandle(h);
    }
    WaitForSingleObject(process.hProcess, 5000);
  }
  // The watcher stops only after the process has ended or been killed, so boxes shown up to the
  // end are recorded.
  stop = true;
  watcher.join();
  DWORD code = 0;
  // If the process has not ended after the 5 s wait, this reads STILL_ACTIVE (259); a failed call
  // leaves 0.
  GetExitCodeProcess(process.hProcess, &code);
  result.ExitCode = code;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // Closing the job kills whatever is left of the tree inside it.
  if (job) CloseHandle(job);
  return result;
}

namespace {

// Lists depth first, each directory before its contents, with paths relative to root. Read in
// reverse, as RemoveTree does, every child comes before its parent.
void ListInto(const std::string& root, const std::string& relative, std::vector<std::string>* out) {
  WIN32_FIND_DATAA found;
  // A missing or unreadable folder adds nothing.
  HANDLE search = FindFirstFileA((root + relative + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (!strcmp(found.cFileName, ".") || !strcmp(found.cFileName, "..")) continue;
    std::string path = relative + found.cFileName;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      out->push_back(path + "\\");
      ListInto(root, path + "\\", out);
    } else {
      out->push_back(path);
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

std::string WithSlash(std::string dir) {
  // "C:\t" becomes "C:\t\", while an empty path stays empty so callers can test it.
  if (!dir.empty() && dir.back() != '\\') dir += '\\';
  return dir;
}

}  // namespace

namespace {

// The wide twin of ListInto. Names become UTF-8 only when stored, so the search itself handles any
// name.
void ListIntoWide(const std::wstring& root, const std::wstring& relative, std::vector<std::string>* out) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((root + relative + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (!wcscmp(found.cFileName, L".") || !wcscmp(found.cFileName, L"..")) continue;
    std::wstring path = relative + found.cFileName;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      out->push_back(WideToUtf8(path + L"\\"));
      ListIntoWide(root, path + L"\\", out);
    } else {
      out->push_back(WideToUtf8(path));
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

}  // namespace

std::wstring Utf8ToWide(const std::string& text) {
  if (text.empty()) return std::wstring();
  // The first call gets the length and the second converts. The length is passed explicitly, so
  // embedded NULs are converted and no terminator is added.
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring wide(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), &wide[0], n);
  return wide;
}

std::string WideToUtf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), &utf8[0], n, nullptr, nullptr);
  return utf8;
}

std::vector<std::string> ListTreeUtf8(const std::string& dir) {
  std::vector<std::string> out;
  if (!dir.empty()) ListIntoWide(Utf8ToWide(WithSlash(dir)), L"", &out);
  return out;
}

std::vector<std::string> ListTree(const std::string& dir) {
  std::vector<std::string> out;
  if (!dir.empty()) ListInto(WithSlash(dir), "", &out);
  return out;
}

// Through the wide calls: names that the ANSI code page cannot spell go too.
void RemoveTree(const std::string& dir) {
  if (dir.empty()) return;
  // dir is in the ANSI code page. The -1 length converts through its terminator, which the resize
  // below removes.
  int n = MultiByteToWideChar(CP_ACP, 0, dir.c_str(), -1, nullptr, 0);
  std::wstring wide(size_t(n > 0 ? n : 1), L'\0');
  MultiByteToWideChar(CP_ACP, 0, dir.c_str(), -1, &wide[0], n);
  wide.resize(wcslen(wide.c_str()));
  std::wstring root = wide.back() == L'\\' ? wide : wide + L'\\';
  std::vector<std::string> entries;
  ListIntoWide(root, L"", &entries);
  // Walking the listing in reverse removes every entry below a folder before the folder itself.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    std::wstring path = root + Utf8ToWide(*it);
    // Attributes are cleared first because read-only files and folders cannot be deleted.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (path.back() == L'\\')
      RemoveDirectoryW(path.c_str());
    else
      DeleteFileW(path.c_str());
  }
  // The root itself goes last, once its contents are gone.
  SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
  RemoveDirectoryW(root.c_str());
}

namespace {

std::string Visible(const std::string& text) {
  std::string out;
  for (char c : text) {
    // CR and LF are written as \r and \n so that each box takes one line of the account.
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

}  // namespace

std::string DescribeResult(const LaunchResult& result) {
  char line[160];
  if (result.StartError) {
    snprintf(line, sizeof line, "not started: error %lu\n", result.StartError);
    return line;
  }
  // The exit code appears in hex and as signed: 0xC0000005 prints as 0xC0000005 (-1073741819), and
  // the kill code as 0x0000DEAD (57005).
  snprintf(line, sizeof line, "pid %lu%s, exit code 0x%08X (%d)\n", result.ProcessId,
           result.TimedOut ? ", timed out and killed" : "", result.ExitCode, int32_t(result.ExitCode));
  std::string out = line;
  for (const auto& box : result.Boxes)
    out += "box [" + Visible(box.Caption) + "] " + Visible(box.Text) + "\n";
  return out;
}

std::string MakeFreshFolder(const char* prefix) {
  char temp[MAX_PATH + 1];
  DWORD n = GetTempPathA(sizeof temp, temp);
  // GetTempPathA returns the length without the terminator, or the size needed when the buffer is
  // too small. Both zero and a too-large value mean failure.
  if (n == 0 || n >= sizeof temp) return "";
  // With prefix "pkg" and process 1234, the folder is the temporary folder followed by
  // "pkg-1234\".
  std::string folder = std::string(temp) + prefix + "-" + std::to_string(GetCurrentProcessId()) + "\\";
  // Leftovers from an earlier process with the same id are removed, so the folder starts empty.
  RemoveTree(folder);
  return CreateDirectoryA(folder.c_str(), nullptr) ? folder : "";
}
