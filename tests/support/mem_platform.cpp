#include "mem_platform.h"

#include <algorithm>
#include <cstring>

namespace {

MemPlatform* Mem = nullptr;

const char TraceLetters[] = "RSQZCWXTAGMLPF";
static_assert(sizeof TraceLetters - 1 == size_t(MemOp::Count), "one letter per operation");

// Positions of the separators ("\\" or "/") that are characters of their own: the trail byte of a
// double-byte character is not one.
std::vector<size_t> Separators(const std::string& s) {
  std::vector<size_t> at;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' || s[i] == '/') at.push_back(i);
    if (Mem && Mem->LeadBytes.count(uint8_t(s[i])) && i + 1 < s.size()) ++i;
  }
  return at;
}

std::string Normal(const std::string& path) {
  std::string s = path;
  for (size_t i : Separators(s)) s[i] = '\\';
  return s;
}

bool EndsInSeparator(const std::string& key) {
  std::vector<size_t> at = Separators(key);
  return !at.empty() && at.back() + 1 == key.size();
}

std::string ParentOf(const std::string& key) {
  std::vector<size_t> at = Separators(key);
  return at.empty() ? std::string() : key.substr(0, at.back());
}

// Counts the call and returns the fault that hits it, if any.
const MemFault* Enter(MemOp op) {
  int n = ++Mem->Calls[int(op)];
  for (const MemFault& f : Mem->Faults)
    if (f.Op == op && f.Nth == n) return &f;
  return nullptr;
}

uint32_t Logged(MemOp op, const std::string& path, int64_t size, uint32_t result) {
  Mem->Log.push_back({op, path, size, result});
  return result;
}

int64_t HostSize() { return Mem->HostSize >= 0 ? Mem->HostSize : int64_t(Mem->Host.size()); }

uint8_t HostByte(int64_t at) {
  if (at < int64_t(Mem->Host.size())) return uint8_t(Mem->Host[size_t(at)]);
  auto it = Mem->HostExtents.upper_bound(int32_t(at));
  if (it == Mem->HostExtents.begin()) return 0;
  --it;
  int64_t inside = at - it->first;
  return inside < int64_t(it->second.size()) ? uint8_t(it->second[size_t(inside)]) : 0;
}

// The output file behind an open handle, or null (a misuse).
MemFile* OpenOutput(FileRef file, std::string* path) {
  auto it = Mem->OpenFiles.find(file);
  if (it == Mem->OpenFiles.end()) {
    ++Mem->Misuses;
    return nullptr;
  }
  *path = it->second;
  return &Mem->Files[it->second];
}

bool IsHost(FileRef file) {
  if (file == MemHostFile) return true;
  ++Mem->Misuses;
  return false;
}

uint32_t Read(FileRef file, void* buffer, int32_t n) {
  const MemFault* fault = Enter(MemOp::Read);
  Mem->ReadSizes.push_back(n);
  if (!IsHost(file)) return Logged(MemOp::Read, "", n, MemErrorInvalidHandle);
  if (n < 0) return Logged(MemOp::Read, "", n, 87);  // ERROR_INVALID_PARAMETER
  if (fault && !fault->Short) return Logged(MemOp::Read, "", n, fault->Code);
  int64_t want = fault ? n / 2 : n;
  int64_t got = std::max<int64_t>(0, std::min<int64_t>(want, HostSize() - Mem->HostPos));
  uint8_t* out = static_cast<uint8_t*>(buffer);
  for (int64_t i = 0; i < got; ++i) out[i] = HostByte(Mem->HostPos + i);
  Mem->HostPos += int32_t(got);
  Mem->HostReadEnd = std::max<int64_t>(Mem->HostReadEnd, Mem->HostPos);
  return Logged(MemOp::Read, "", n, got == n ? 0 : ErrorHandleEof);
}

uint32_t SetPos(FileRef file, int32_t position) {
  const MemFault* fault = Enter(MemOp::SetPos);
  if (!IsHost(file)) return Logged(MemOp::SetPos, "", position, MemErrorInvalidHandle);
  if (fault) return Logged(MemOp::SetPos, "", position, fault->Code);
  if (position < 0) return Logged(MemOp::SetPos, "", position, 131);  // ERROR_NEGATIVE_SEEK
  Mem->HostPos = position;
  return Logged(MemOp::SetPos, "", position, 0);
}

uint32_t GetPos(FileRef file, int32_t* position) {
  const MemFault* fault = Enter(MemOp::GetPos);
  if (!IsHost(file)) return Logged(MemOp::GetPos, "", 0, MemErrorInvalidHandle);
  if (fault) return Logged(MemOp::GetPos, "", 0, fault->Code);
  *position = Mem->HostPos;
  return Logged(MemOp::GetPos, "", *position, 0);
}

uint32_t GetSize(FileRef file, int32_t* size) {
  const MemFault* fault = Enter(MemOp::GetSize);
  if (!IsHost(file)) return Logged(MemOp::GetSize, "", 0, MemErrorInvalidHandle);
  if (fault) return Logged(MemOp::GetSize, "", 0, fault->Code);
  *size = int32_t(HostSize());
  return Logged(MemOp::GetSize, "", *size, 0);
}

uint32_t Create(const char* path, FileRef* file) {
  const MemFault* fault = Enter(MemOp::Create);
  std::string key = Normal(path);
  auto fail = [&](uint32_t code) { return Logged(MemOp::Create, key, 0, code); };
  if (fault) return fail(fault->Code);
  if (key.size() > size_t(MaxPathChars)) return fail(ErrorFilenameExcedRange);
  if (key.empty() || EndsInSeparator(key)) return fail(MemErrorInvalidName);
  if (Mem->Directories.count(key)) return fail(MemErrorAccessDenied);
  if (!Mem->Directories.count(ParentOf(key))) return fail(MemErrorPathNotFound);
  auto existing = Mem->Files.find(key);
  if (existing != Mem->Files.end() && (existing->second.Attributes & 0x7)) return fail(MemErrorAccessDenied);
  MemFile& f = Mem->Files[key];
  f = MemFile();
  f.Open = true;
  *file = Mem->NextHandle++;
  Mem->OpenFiles[*file] = key;
  Mem->CreatedFiles.push_back(key);
  return Logged(MemOp::Create, key, 0, 0);
}

uint32_t Write(FileRef file, const void* buffer, int32_t n) {
  const MemFault* fault = Enter(MemOp::Write);
  Mem->WriteSizes.push_back(n);
  std::string path;
  MemFile* f = OpenOutput(file, &path);
  if (!f) return Logged(MemOp::Write, "", n, MemErrorInvalidHandle);
  if (fault && !fault->Short) return Logged(MemOp::Write, path, n, fault->Code);
  int32_t put = fault ? n / 2 : n;
  f->Bytes.append(static_cast<const char*>(buffer), size_t(put));
  return Logged(MemOp::Write, path, n, put == n ? 0 : ErrorWriteFault);
}

// A failing close still releases the handle, as CloseHandle does.
uint32_t Close(FileRef file) {
  const MemFault* fault = Enter(MemOp::Close);
  std::string path;
  MemFile* f = OpenOutput(file, &path);
  if (!f) return Logged(MemOp::Close, "", 0, MemErrorInvalidHandle);
  f->Open = false;
  Mem->OpenFiles.erase(file);
  return Logged(MemOp::Close, path, 0, fault ? fault->Code : 0);
}

void SetTime(FileRef file, uint32_t dosDateTime) {
  const MemFault* fault = Enter(MemOp::SetTime);
  std::string path;
  MemFile* f = OpenOutput(file, &path);
  if (f && !fault) f->DosDateTime = dosDateTime;
  Logged(MemOp::SetTime, path, dosDateTime, 0);
}

void SetAttributes(const char* path, uint32_t attributes) {
  const MemFault* fault = Enter(MemOp::SetAttributes);
  std::string key = Normal(path);
  auto it = Mem->Files.find(key);
  if (it != Mem->Files.end() && !fault) it->second.Attributes = attributes;
  Logged(MemOp::SetAttributes, key, attributes, 0);
}

uint32_t GetAttributes(const char* path) {
  const MemFault* fault = Enter(MemOp::GetAttributes);
  std::string key = MemDirectoryKey(path);
  uint32_t result = InvalidAttributes;
  if (fault) {
  } else if (Mem->Directories.count(key)) {
    result = AttributeDirectory;
  } else if (const MemFile* f = Mem->File(Normal(path))) {
    result = f->Attributes;
  }
  Logged(MemOp::GetAttributes, key, 0, result);
  return result;
}

bool MakeDirectory(const char* path) {
  const MemFault* fault = Enter(MemOp::MakeDirectory);
  std::string key = MemDirectoryKey(path);
  bool ok = !fault && !Mem->Directories.count(key) && !Mem->Files.count(key) &&
            Mem->Directories.count(ParentOf(key));
  if (ok) {
    Mem->Directories.insert(key);
    Mem->MadeDirectories.push_back(key);
  }
  Logged(MemOp::MakeDirectory, key, 0, ok ? 0 : 1);
  return ok;
}

bool IsLeadByte(uint8_t byte) {
  ++Mem->Calls[int(MemOp::IsLeadByte)];
  return Mem->LeadBytes.count(byte) != 0;
}

void PumpMessages() {
  Enter(MemOp::PumpMessages);
  Logged(MemOp::PumpMessages, "", 0, 0);
  if (Mem->OnPump) Mem->OnPump();
}

void RefreshProgress() {
  Enter(MemOp::RefreshProgress);
  Logged(MemOp::RefreshProgress, "", 0, 0);
  if (Mem->OnRefresh) Mem->OnRefresh();
}

}  // namespace

const PlatformOps MemPlatformOps = {Read,          SetPos,        GetPos,     GetSize,     Create,
                                    Write,         Close,         SetTime,    SetAttributes,
                                    GetAttributes, MakeDirectory, IsLeadByte, PumpMessages,
                                    RefreshProgress};

void UseMemPlatform(MemPlatform* platform) { Mem = platform; }

std::string MemDirectoryKey(const std::string& path) {
  std::string key = Normal(path);
  if (EndsInSeparator(key)) key.pop_back();
  return key;
}

void MemPlatform::AddDirectoryTree(const std::string& path) {
  for (std::string key = MemDirectoryKey(path); !key.empty(); key = ParentOf(key)) Directories.insert(key);
}

const MemFile* MemPlatform::File(const std::string& path) const {
  auto it = Files.find(Normal(path));
  return it == Files.end() ? nullptr : &it->second;
}

int MemPlatform::LogIndex(MemOp op, const std::string& path) const {
  for (size_t i = 0; i < Log.size(); ++i)
    if (Log[i].Op == op && Log[i].Path == path) return int(i);
  return -1;
}

std::string MemPlatform::Trace(const std::set<MemOp>& ops) const {
  std::string letters;
  for (const MemCall& call : Log)
    if (ops.count(call.Op)) letters += TraceLetters[int(call.Op)];
  return letters;
}
