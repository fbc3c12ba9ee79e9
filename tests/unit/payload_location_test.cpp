// FindPayloadStart: small hand-made PE images for the edge cases, and real PE files made by
// other toolchains checked against an independent reading of their section tables.
#include <cstring>
#include <string>
#include <vector>

#include "archive_bytes.h"
#include "mem_test.h"
#include "payload_location.h"

namespace {

void Put16(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 2; ++i) b[at + i] = char(v >> (8 * i) & 0xFF);
}
void Put32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = char(v >> (8 * i) & 0xFF);
}

struct Section {
  uint32_t RawSize, RawPointer;
};

struct ImageLayout {
  std::vector<Section> Sections;
  bool Mz = true;
  uint32_t Lfanew = 0x80;  // the PE header sits at Lfanew modulo 65536, or at 2 without "MZ"
  uint32_t OptionalSize = 0xE0;
  bool PeSignature = true;
};

const uint32_t TableAt = 0x80 + 24 + 0xE0;  // the section table of a default image

// Headers only; filled with 0xCC so that no field reads as zero by chance.
std::string MakeImage(const ImageLayout& layout) {
  uint32_t pe = layout.Mz ? layout.Lfanew % 65536 : 2;
  size_t table = pe + 24 + layout.OptionalSize;
  std::string b(table + 40 * layout.Sections.size(), '\xCC');
  if (layout.Mz) {
    b[0] = 'M';
    b[1] = 'Z';
    Put32(b, 60, layout.Lfanew);
  }
  std::memcpy(&b[pe], layout.PeSignature ? "PE\0\0" : "PE\0\1", 4);
  Put16(b, pe + 6, uint32_t(layout.Sections.size()));
  Put16(b, pe + 20, layout.OptionalSize);
  for (size_t i = 0; i < layout.Sections.size(); ++i) {
    Put32(b, table + 40 * i + 16, layout.Sections[i].RawSize);
    Put32(b, table + 40 * i + 20, layout.Sections[i].RawPointer);
  }
  return b;
}

class PayloadLocationTest : public MemTest {
 protected:
  uint32_t Find(const std::string& image, int32_t* start) {
    mem.Host = image;
    mem.HostPos = 0;
    return FindPayloadStart(&host, start);
  }
};

struct ImageCase {
  const char* Label;
  ImageLayout Layout;
  int32_t Expected;
};

TEST_F(PayloadLocationTest, ResultFromSectionTable) {
  const std::vector<Section> two = {{0x200, 0x400}, {0x800, 0x600}};
  const ImageCase cases[] = {
      {"sections in file order", {two}, 0xE00},
      {"furthest end wins out of file order", {{{0x800, 0x600}, {0x200, 0x400}}}, 0xE00},
      {"SizeOfRawData 0 passed over", {{{0, 0x9000}, {0x200, 0x400}}}, 0x600},
      {"sum past 2^31-1 never wins", {{{0x200, 0x400}, {0x10, 0x7FFFFFF8}}}, 0x600},
      {"SizeOfRawData 2^31 passed over", {{{0x80000000u, 0x400}, {0x200, 0x400}}}, 0x600},
      // 0x2000 + 0xFFFFF000 wraps to 0x1000: a positive end, still passed over.
      {"negative SizeOfRawData passed over", {{{0xFFFFF000u, 0x2000}, {0x200, 0x400}}}, 0x600},
      {"only negative sums", {{{0x10, 0x80000000u}}}, 0},
      {"only sections without raw data", {{{0, 0x400}}}, 0},
      {"no sections", {{}}, 0},
      {"no PE signature", {two, true, 0x80, 0xE0, false}, 0},
      {"no MZ: signature read at offset 2", {two, false}, 0xE00},
      {"e_lfanew used modulo 65536", {two, true, 0x10080}, 0xE00},
      {"SizeOfOptionalHeader stepped over", {two, true, 0x40, 0x60}, 0xE00},
  };
  for (const ImageCase& c : cases) {
    SCOPED_TRACE(c.Label);
    int32_t start = -1;
    EXPECT_EQ(Find(MakeImage(c.Layout), &start), 0u);
    EXPECT_EQ(start, c.Expected);
  }
}

TEST_F(PayloadLocationTest, FileCutShortInsideHeadersIsAnError) {
  const std::string image = MakeImage({{{0x200, 0x400}, {0x800, 0x600}}});
  const struct {
    const char* Label;
    size_t Cut;
  } cuts[] = {
      {"inside MZ", 1},
      {"inside e_lfanew", 61},
      {"PE header past the end", 0x80},
      {"inside the signature", 0x80 + 2},
      {"inside NumberOfSections", 0x80 + 7},
      {"inside SizeOfOptionalHeader", 0x80 + 21},
      {"inside the optional header", 0x80 + 30},
      {"inside the first SizeOfRawData", TableAt + 18},
      {"inside the last PointerToRawData", TableAt + 40 + 22},
  };
  for (const auto& c : cuts) {
    SCOPED_TRACE(c.Label);
    int32_t start = -1;
    EXPECT_EQ(Find(image.substr(0, c.Cut), &start), ErrorHandleEof);
  }
}

TEST_F(PayloadLocationTest, FailedPositionQueryIsAnError) {
  mem.FailCall(MemOp::GetPos, 1, 6);
  int32_t start = -1;
  EXPECT_EQ(Find(MakeImage({{{0x200, 0x400}}}), &start), 6u);
}

// Where the raw data of the sections ends, read with full 32-bit e_lfanew and 64-bit sums;
// -1 when the file is not a PE image.
int64_t IndependentSectionEnd(const std::string& b) {
  auto u16 = [&](size_t at) { return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8; };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  if (b.size() < 64 || b.compare(0, 2, "MZ") != 0) return -1;
  size_t pe = u32(60);
  if (pe + 24 > b.size() || b.compare(pe, 4, std::string("PE\0\0", 4)) != 0) return -1;
  size_t table = pe + 24 + u16(pe + 20);
  int64_t end = 0;
  for (uint32_t i = 0; i < u16(pe + 6); ++i) {
    size_t at = table + 40 * i;
    if (at + 40 > b.size()) return -1;
    if (u32(at + 16) > 0) end = std::max<int64_t>(end, int64_t(u32(at + 20)) + u32(at + 16));
  }
  return end;
}

std::string HostPathOf(const std::string& unixPath) {
#ifdef _WIN32
  return "Z:" + unixPath;  // Wine maps the Unix root to drive Z:
#else
  return unixPath;
#endif
}

// Wine's own i386 modules and the mingw-w64 runtime DLLs. Most carry a COFF symbol table behind
// their sections (an overlay); those are checked against their section end only.
TEST_F(PayloadLocationTest, RealPeFilesOfOtherToolchains) {
  const std::string wine = "/usr/lib/i386-linux-gnu/wine/i386-windows/";
  const std::string gcc = "/usr/lib/gcc/i686-w64-mingw32/12-posix/";
  const std::string mingw = "/usr/i686-w64-mingw32/lib/";
  const std::vector<std::string> paths = {
      wine + "apisetschema.dll", wine + "icmp.dll",     wine + "lz32.dll",
      wine + "mferror.dll",      wine + "msimsg.dll",   wine + "normaliz.dll",
      wine + "security.dll",     wine + "sfc.dll",      wine + "shdoclc.dll",
      wine + "tzres.dll",        wine + "usp10.dll",    wine + "wmi.dll",
      wine + "cmd.exe",          wine + "notepad.exe",  wine + "regedit.exe",
      wine + "kernel32.dll",     gcc + "libgcc_s_dw2-1.dll", gcc + "libstdc++-6.dll",
      gcc + "libssp-0.dll",      gcc + "libatomic-1.dll", mingw + "libwinpthread-1.dll",
      mingw + "zlib1.dll",
  };
  int found = 0, withoutOverlay = 0;
  for (const std::string& path : paths) {
    std::string bytes = ReadFileBytes(HostPathOf(path));
    if (bytes.empty()) continue;
    SCOPED_TRACE(path);
    ++found;
    int64_t end = IndependentSectionEnd(bytes);
    ASSERT_GT(end, 0) << "not a PE image with sections";
    int32_t start = -1;
    EXPECT_EQ(Find(bytes, &start), 0u);
    EXPECT_EQ(start, end);
    if (end == int64_t(bytes.size())) {
      ++withoutOverlay;
      EXPECT_EQ(start, int64_t(bytes.size()));
    }
  }
  if (found == 0) GTEST_SKIP() << "neither Wine's i386 modules nor the mingw-w64 DLLs are installed";
  EXPECT_GT(withoutOverlay, 0) << "no file without overlay among " << found;
}

}  // namespace
