// A package's identity in the head's resources: the image rebuilt around a new resource section,
// the directory order, the checksum, the resource and icon readers, the options, and every bad
// input refused. The real head, Windows and independent readers check the same packages in
// tests/hardening/identity_package.sh.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "archive_bytes.h"
#include "builder_fixture.h"
#include "identity.h"
#include "pack.h"
#include "pe_resources.h"
#include "resource_files.h"

namespace {

// Reads a 16-bit little-endian value at byte offset `at`; the cast through uint8_t keeps a byte of
// 0x80 or more from sign-extending. The caller must keep at + 1 inside b.
uint32_t U16(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8;
}
// The low half comes from `at` and the high half from at + 2, so the 32-bit value is
// little-endian.
uint32_t U32(const std::string& b, size_t at) { return U16(b, at) | U16(b, at + 2) << 16; }
// Overwrites the n low bytes of v, little-endian, starting at `at`. It never grows the string, so
// the image must already be large enough.
void Put(std::string* b, size_t at, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) (*b)[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}
// Two bytes, low one first; bits of v above 16 are dropped.
std::string Le16(uint32_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }
std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

// Builds one resource entry. The tests pass NumberId or Named for the type and name, and a LANGID
// such as 0x409.
ResourceEntry Entry(ResourceId type, ResourceId name, uint16_t language, const std::string& data) {
  ResourceEntry e;
  e.Type = type;
  e.Name = name;
  e.Language = language;
  e.Data = data;
  return e;
}
// Widens each byte to one UTF-16 unit, so the callers pass plain ASCII names such as "ALPHA".
ResourceId Named(const char* text) {
  ResourceId id;
  id.Text = std::u16string(text, text + std::strlen(text));
  return id;
}

// Offsets of the synthetic image below.
const uint32_t Pe = 64, Optional = Pe + 24, Sections = Optional + 224;

// A PE32 image as a linker lays out a program: headers, .text (0x1000), .rsrc (0x2000) holding
// `resources`, and .reloc (0x3000) with one block of fixups in .text.
std::string SyntheticImage(const std::vector<ResourceEntry>& resources) {
  // Resources are encoded for RVA 0x2000, where .rsrc is mapped. Offsets inside the section are
  // relative to that address, so a wrong base would break the readers.
  std::string rsrc, error;
  EXPECT_TRUE(EncodeResourceSection(resources, 0x2000, &rsrc, &error)) << error;
  // The encoded section has to fit its single 0x200-byte raw block, because .reloc's raw data
  // starts at file offset 0x600.
  EXPECT_LE(rsrc.size(), 0x200u);
  // 0x800 bytes: 0x200 of headers, then the raw data of .text, .rsrc and .reloc at 0x200, 0x400
  // and 0x600, each 0x200 long.
  std::string image(0x800, '\0');
  image[0] = 'M';
  image[1] = 'Z';
  // e_lfanew at offset 60 points to the PE signature at 64, right after the 64-byte DOS header.
  Put(&image, 60, Pe, 4);
  image.replace(Pe, 4, std::string("PE\0\0", 4));
  // Machine 0x14C, i386, which fits the PE32 optional header of 224 bytes.
  Put(&image, Pe + 4, 0x14C, 2);
  Put(&image, Pe + 6, 3, 2);        // sections
  Put(&image, Pe + 20, 224, 2);     // SizeOfOptionalHeader
  Put(&image, Optional, 0x10B, 2);  // PE32
  Put(&image, Optional + 8, 0x600, 4);     // SizeOfInitializedData: .rsrc and .reloc, 0x200 each, and 0x200 of .text's
  Put(&image, Optional + 32, 0x1000, 4);   // SectionAlignment
  Put(&image, Optional + 36, 0x200, 4);    // FileAlignment
  // .reloc is mapped at 0x3000 and takes one 0x1000 page, so the image ends at 0x4000.
  Put(&image, Optional + 56, 0x4000, 4);   // SizeOfImage
  Put(&image, Optional + 60, 0x200, 4);    // SizeOfHeaders
  // NumberOfRvaAndSizes: all 16 data directories are present, each 8 bytes from Optional + 96.
  Put(&image, Optional + 92, 16, 4);
  // Data directory 2 is the resource table: RVA 0x2000, with the exact encoded length as its size.
  Put(&image, Optional + 96 + 8 * 2, 0x2000, 4);
  Put(&image, Optional + 96 + 8 * 2 + 4, uint32_t(rsrc.size()), 4);
  // Data directory 5 is the base relocation table. Its 12 bytes are one block: an 8-byte header
  // and two 2-byte entries.
  Put(&image, Optional + 96 + 8 * 5, 0x3000, 4);
  Put(&image, Optional + 96 + 8 * 5 + 4, 12, 4);
  // Only the section-header fields the tests set; the others stay zero.
  struct {
    const char* Name;
    uint32_t VirtualSize, Address, Raw, Pointer, Flags;
  } sections[] = {{".text", 0x100, 0x1000, 0x200, 0x200, 0x60000020},
                  {".rsrc", uint32_t(rsrc.size()), 0x2000, 0x200, 0x400, 0xC0000040},
                  {".reloc", 12, 0x3000, 0x200, 0x600, 0x42000040}};
  // Each section header is 40 bytes: name at 0, VirtualSize 8, VirtualAddress 12, SizeOfRawData
  // 16, PointerToRawData 20, Characteristics 36.
  for (size_t i = 0; i < 3; ++i) {
    size_t at = Sections + 40 * i;
    image.replace(at, std::strlen(sections[i].Name), sections[i].Name);
    Put(&image, at + 8, sections[i].VirtualSize, 4);
    Put(&image, at + 12, sections[i].Address, 4);
    Put(&image, at + 16, sections[i].Raw, 4);
    Put(&image, at + 20, sections[i].Pointer, 4);
    Put(&image, at + 36, sections[i].Flags, 4);
  }
  // Fills .text's 0x100 bytes with a pattern. If a rebuild moved or overwrote the code, the
  // comparison in the tests would show it.
  for (size_t i = 0x200; i < 0x300; ++i) image[i] = char(0xC3 ^ i);
  image.replace(0x400, rsrc.size(), rsrc);
  // One relocation block for page 0x1000, size 12. Entry 0x3010 is a HIGHLOW fixup at RVA 0x1010
  // inside .text, and entry 0 pads the block to 4 bytes.
  image.replace(0x600, 12, Le32(0x1000) + Le32(12) + Le16(0x3010) + Le16(0));
  return image;
}

// The four header fields the layout checks compare.
struct Section {
  uint32_t VirtualSize, Address, Raw, Pointer;
};
// Reads the header of section i, with i counted from 0 in the table at Sections.
Section SectionAt(const std::string& image, int i) {
  size_t at = Sections + 40 * size_t(i);
  return {U32(image, at + 8), U32(image, at + 12), U32(image, at + 16), U32(image, at + 20)};
}

// Growing the resource section past a page moves the relocations up in the file and in memory;
// the code is untouched and every header that counts sizes follows.
TEST(PeResources, ResourceSectionGrowsAndTheRelocationsMove) {
  // A 3-byte entry leaves the encoded section well inside one page.
  std::vector<ResourceEntry> small = {Entry(NumberId(10), NumberId(1), 0x409, "abc")};
  std::string image = SyntheticImage(small);
  // The untouched image, kept to show that the code and the relocations survive and that shrinking
  // restores it.
  std::string before = image;

  std::vector<ResourceEntry> big = small;
  big.push_back(Entry(NumberId(10), NumberId(2), 0x409, std::string(0x1800, 'z')));
  std::string error;
  ASSERT_TRUE(ReplaceImageResources(&image, big, &error)) << error;

  Section text = SectionAt(image, 0), rsrc = SectionAt(image, 1), reloc = SectionAt(image, 2);
  // File bytes 0x200 to 0x400 are .text's raw block, and they must be byte-for-byte the same as
  // before.
  EXPECT_EQ(image.substr(0, 0x400).substr(0x200), before.substr(0x200, 0x200)) << ".text moved";
  EXPECT_EQ(text.Address, 0x1000u);
  EXPECT_EQ(rsrc.Address, 0x2000u);
  EXPECT_EQ(rsrc.Pointer, 0x400u);
  EXPECT_GT(rsrc.VirtualSize, 0x1800u);
  EXPECT_LT(rsrc.VirtualSize, 0x2000u);
  // The raw size is VirtualSize rounded up to FileAlignment 0x200; for example, a VirtualSize of
  // 0x1850 gives 0x1A00.
  EXPECT_EQ(rsrc.Raw, (rsrc.VirtualSize + 0x1FF) / 0x200 * 0x200);
  // Resources of 0x1800 to 0x2000 bytes take pages 0x2000 and 0x3000, so .reloc moves from 0x3000
  // to 0x4000.
  EXPECT_EQ(reloc.Address, 0x4000u) << "the next page after the grown resources";
  EXPECT_EQ(reloc.Pointer, 0x400 + rsrc.Raw);
  EXPECT_EQ(image.size(), size_t(reloc.Pointer + 0x200)) << "the file ends with the last section";
  // The relocation block is copied unchanged, since the page it fixes (.text at 0x1000) did not
  // move.
  EXPECT_EQ(image.substr(reloc.Pointer, 12), before.substr(0x600, 12)) << "relocations changed";
  EXPECT_EQ(U32(image, Optional + 96 + 8 * 2), 0x2000u);
  EXPECT_EQ(U32(image, Optional + 96 + 8 * 2 + 4), rsrc.VirtualSize);
  EXPECT_EQ(U32(image, Optional + 96 + 8 * 5), 0x4000u);
  EXPECT_EQ(U32(image, Optional + 96 + 8 * 5 + 4), 12u);
  // .reloc at 0x4000 plus one page gives 0x5000.
  EXPECT_EQ(U32(image, Optional + 56), 0x5000u) << "SizeOfImage";
  // SizeOfInitializedData grows by exactly what .rsrc's raw size gained over its old 0x200.
  EXPECT_EQ(U32(image, Optional + 8), 0x600u + rsrc.Raw - 0x200) << "SizeOfInitializedData";

  std::vector<ResourceEntry> back;
  ASSERT_TRUE(ReadImageResources(image, &back, &error)) << error;
  ASSERT_EQ(back.size(), 2u);
  // The second entry, of 0x1800 bytes, reads back whole from the rebuilt image.
  EXPECT_EQ(back[1].Data, big[1].Data);

  // Shrinking again gives the first layout back.
  ASSERT_TRUE(ReplaceImageResources(&image, small, &error)) << error;
  // Byte-for-byte equality means the rebuild puts back .rsrc's size and .reloc's address, and the
  // file's length as well.
  EXPECT_EQ(image, before);
}

// Named entries before numbered ones, each ascending, at every level; the counts of each kind in
// the directory header.
TEST(PeResources, DirectoryOrder) {
  // Given out of order on purpose: types, names and languages are each mixed between named and
  // numbered and out of sequence.
  std::vector<ResourceEntry> given = {
      Entry(NumberId(24), NumberId(1), 0x409, "m"),
      Entry(Named("ZETA"), NumberId(3), 0, "z3"),
      Entry(NumberId(6), NumberId(4091), 0x407, "de"),
      Entry(Named("ALPHA"), Named("B"), 0, "ab"),
      Entry(NumberId(6), NumberId(4091), 0x409, "en"),
      Entry(Named("ALPHA"), NumberId(1), 0, "a1"),
      Entry(Named("ALPHA"), Named("A"), 0, "aa"),
      Entry(NumberId(3), NumberId(2), 0, "i2"),
  };
  std::string section, error;
  // The section alone is encoded to inspect the root directory. Offset 12 holds its count of named
  // entries and offset 14 its count of numbered ones.
  ASSERT_TRUE(EncodeResourceSection(given, 0x2000, &section, &error)) << error;
  // The named types are ALPHA and ZETA.
  EXPECT_EQ(U16(section, 12), 2u) << "named types";
  // The numbered types are 3, 6 and 24.
  EXPECT_EQ(U16(section, 14), 3u) << "numbered types";

  // The image starts with no resources at all, so everything read back comes from
  // ReplaceImageResources.
  std::string image = SyntheticImage({});
  ASSERT_TRUE(ReplaceImageResources(&image, given, &error)) << error;
  std::vector<ResourceEntry> back;
  ASSERT_TRUE(ReadImageResources(image, &back, &error)) << error;
  std::vector<std::string> order;
  for (const ResourceEntry& r : back) order.push_back(r.Data);
  // Traced: the named type ALPHA comes first, with its names A and B before number 1. ZETA
  // follows, then types 3, 6 and 24. Within 6/4091, language 0x407 comes before 0x409.
  EXPECT_EQ(order, (std::vector<std::string>{"aa", "ab", "a1", "z3", "i2", "de", "en", "m"}));
  EXPECT_EQ(back[5].Language, 0x407);
}

// Heads that cannot be rebuilt in place are refused with the reason.
TEST(PeResources, ImagesThatCannotBeRebuilt) {
  // Each case spoils the image in one way. It clears the relocation directory, or moves the fixup
  // page to 0x2000 so a fixup lands in the resources, or points data directory 1 into .rsrc, or
  // clears the resource directory, or sets the PE32+ magic.
  struct {
    const char* What;
    std::function<void(std::string*)> Change;
    const char* Keyword;
  } cases[] = {
      {"a section other than the relocations behind the resources",
       [](std::string* i) { Put(i, Optional + 96 + 8 * 5, 0, 4); }, ".reloc"},
      {"a fixup inside the resource section",
       [](std::string* i) { Put(i, 0x600, 0x2000, 4); }, "relocations in or behind"},
      {"another directory in the resources",
       [](std::string* i) { Put(i, Optional + 96 + 8 * 1, 0x2010, 4); }, "data directory 1"},
      {"no resource directory", [](std::string* i) { Put(i, Optional + 96 + 8 * 2, 0, 4); },
       "no resource section"},
      {"a PE32+ image", [](std::string* i) { Put(i, Optional, 0x20B, 2); }, "not a PE32"},
  };
  // Every case starts from a fresh image, so one case's change cannot leak into the next.
  for (const auto& c : cases) {
    std::string image = SyntheticImage({Entry(NumberId(10), NumberId(1), 0, "x")});
    c.Change(&image);
    std::string error;
    // Even an empty resource list must be refused: the layout is checked whatever the new content
    // is.
    EXPECT_FALSE(ReplaceImageResources(&image, {}, &error)) << c.What;
    EXPECT_NE(error.find(c.Keyword), std::string::npos) << c.What << ": " << error;
  }
}

// A resource tree whose entries all lead into shared subdirectories is refused after a bounded
// walk: 65535 types, each with the same 65535 names, each with an empty language directory.
TEST(PeResources, SharedSubdirectoriesAreBounded) {
  std::string image = SyntheticImage({Entry(NumberId(10), NumberId(1), 0, "x")});
  // Each directory is a 16-byte header plus 8 bytes per entry. With n = 65535, the shared name
  // directory starts at 16 + 8n and the shared language directory at twice that.
  const uint32_t n = 0xFFFF, names = 16 + 8 * n, languages = 2 * (16 + 8 * n);
  std::string section;
  for (uint32_t target : {names, languages}) {
    // Characteristics, time stamp and version are zero, followed by 0 named and n numbered
    // entries.
    section += Le32(0) + Le32(0) + Le32(0) + Le16(0) + Le16(n);
    // The high bit marks each entry's offset as a subdirectory. All n entries point to the same
    // target, so a naive walk would visit 65535 × 65535 language directories.
    for (uint32_t i = 0; i < n; ++i) section += Le32(i) + Le32(target | 0x80000000u);
  }
  // The shared language directory: a 16-byte header with no entries, at exactly 2 × (16 + 8n).
  section += std::string(16, '\0');
  // Sections + 40 is .rsrc's header. Its SizeOfRawData and PointerToRawData are pointed at the
  // hostile tree appended to the end of the file.
  Put(&image, Sections + 40 + 16, uint32_t(section.size()), 4);
  Put(&image, Sections + 40 + 20, uint32_t(image.size()), 4);
  image += section;
  std::vector<ResourceEntry> back;
  std::string error;
  EXPECT_FALSE(ReadImageResources(image, &back, &error));
  EXPECT_NE(error.find("too many directory entries"), std::string::npos) << error;
}

// The documented algorithm worked by hand: 16-bit little-endian words with end-around carry,
// plus the file's length; the pieces may split a word.
TEST(PeResources, Checksum) {
  // Each Sum is worked out by hand in the case's comment or expression.
  struct {
    std::string Bytes;
    uint32_t Sum;
  } cases[] = {
      {std::string("\x01\x02\x03", 3), 0x0201 + 0x0003 + 3},
      {std::string("\xFF\xFF\x02\x00", 4), 0x0002 + 4},  // 0xFFFF + 2 carries round to 2
      {std::string("\xFF\xFF\xFF\xFF\x01\x00", 6), 1 + 6},  // 0x1FFFE -> 0xFFFF, + 1 -> 1
      {"", 0},
  };
  // Every case is summed in two Add calls at every split point, including an empty first or second
  // piece. The checksum must therefore carry an odd byte from one call into the next.
  for (const auto& c : cases) {
    for (size_t split = 0; split <= c.Bytes.size(); ++split) {
      PeChecksum sum;
      sum.Add(c.Bytes.data(), split);
      sum.Add(c.Bytes.data() + split, c.Bytes.size() - split);
      EXPECT_EQ(sum.Finish(), c.Sum) << "split at " << split;
    }
  }
}

TEST(Identity, VersionNumbers) {
  struct {
    const char* Text;
    bool Ok;
    uint16_t V[4];
  } cases[] = {
      {"1", true, {1, 0, 0, 0}},          {"1.2.3.4", true, {1, 2, 3, 4}},
      {"65535.0.65535", true, {65535, 0, 65535, 0}},
      {"65536", false, {}},               {"1.2.3.4.5", false, {}},
      {"", false, {}},                    {"1..2", false, {}},
      {"1.", false, {}},                  {".1", false, {}},
      {"-1", false, {}},                  {"1.2a", false, {}},
      {"+1", false, {}},                  {"99999999999999999999", false, {}},
  };
  // v starts at 9s so that a successful parse must write all four parts; the parts left out come
  // back as zero, as "1" gives 1.0.0.0.
  for (const auto& c : cases) {
    uint16_t v[4] = {9, 9, 9, 9};
    EXPECT_EQ(ParseVersion(c.Text, v), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_EQ(std::vector<uint16_t>(v, v + 4), std::vector<uint16_t>(c.V, c.V + 4)) << c.Text;
    }
  }
}

TEST(Identity, Utf8) {
  std::u16string out;
  // One-, two-, three- and four-byte sequences; the last becomes the surrogate pair checked on the
  // next line.
  ASSERT_TRUE(Utf8ToUtf16("A\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80", &out));
  EXPECT_EQ(out, (std::u16string{u'A', 0xFC, 0x20AC, 0xD83D, 0xDE00}));
  EXPECT_EQ(Utf16ToUtf8(out), "A\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80");
  // Refused in turn: a lone lead byte, overlong two- and three-byte forms, an encoded surrogate, a
  // value above U+10FFFF, a byte never used in UTF-8, and a stray continuation byte.
  for (const char* bad : {"\xC3", "\xC0\x80", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF", "a\x80"})
    EXPECT_FALSE(Utf8ToUtf16(bad, &out)) << bad;
}

// The caption changes slot 1 of block 4091 in every language and keeps the other strings; an
// empty caption leaves no string 65441 and drops a block that is then empty.
TEST(Identity, CaptionInTheStringTable) {
  // A string block holds 16 strings. Block 4091 covers IDs (4091 − 1) × 16 = 65440 to 65455, so
  // slot 1 is string 65441.
  std::u16string strings[16];
  strings[0] = u"other";
  strings[1] = u"sfxhead";
  std::u16string alone[16];
  alone[1] = u"sfxhead";
  // Type 6 is the string table. The 0x409 block holds another string in slot 0, and the 0x407
  // block holds only the caption.
  std::vector<ResourceEntry> resources = {Entry(NumberId(6), NumberId(4091), 0x409, EncodeStringBlock(strings)),
                                          Entry(NumberId(6), NumberId(4091), 0x407, EncodeStringBlock(alone))};
  IdentityOptions o;
  o.SetCaption = true;
  o.Caption = u"Contoso";
  std::string error;
  std::vector<ResourceEntry> changed = resources;
  ASSERT_TRUE(ApplyIdentity(o, &changed, &error)) << error;
  ASSERT_EQ(changed.size(), 2u);
  for (const ResourceEntry& r : changed) {
    std::u16string back[16];
    ASSERT_TRUE(DecodeStringBlock(r.Data, back));
    EXPECT_EQ(back[1], u"Contoso");
    // Slot 0 keeps its "other" in the 0x409 block and stays empty in the 0x407 block.
    EXPECT_EQ(back[0], r.Language == 0x409 ? u"other" : u"");
  }
  EXPECT_EQ(Utf16ToUtf8(ReadIdentity(changed).Caption), "Contoso");

  // SetCaption stays true, so this run removes the caption instead of leaving it as it was.
  o.Caption.clear();
  changed = resources;
  ASSERT_TRUE(ApplyIdentity(o, &changed, &error)) << error;
  // The 0x407 block had only the caption and is dropped; the 0x409 block stays because of "other".
  ASSERT_EQ(changed.size(), 1u) << "the block with nothing else in it stays";
  EXPECT_EQ(changed[0].Language, 0x409);
  EXPECT_FALSE(ReadIdentity(changed).HaveCaption);

  // No string table at all: one is made, in the head's language.
  std::vector<ResourceEntry> none;
  o.Caption = u"x";
  ASSERT_TRUE(ApplyIdentity(o, &none, &error)) << error;
  ASSERT_EQ(none.size(), 1u);
  // The new block takes language 0x409, the language the rest of the head's resources use in these
  // tests.
  EXPECT_EQ(none[0].Language, 0x409);
  EXPECT_EQ(none[0].Name.Number, 4091);
}

// --icon replaces group icon 1 with its images, numbered after the icons of other groups, and
// drops the images only the old group named; --resources entries replace the head's.
TEST(Identity, IconAndResourcesMerge) {
  // A group icon directory: reserved 0, type 1, count 1, then one 14-byte entry whose last 6 bytes
  // are a byte count (1) and an icon ID (1). otherGroup names icon 7 instead.
  std::string oldGroup = Le16(0) + Le16(1) + Le16(1) + std::string(8, '\0') + Le32(1) + Le16(1);
  std::string otherGroup = Le16(0) + Le16(1) + Le16(1) + std::string(8, '\0') + Le32(1) + Le16(7);
  std::vector<ResourceEntry> resources = {
      Entry(NumberId(3), NumberId(1), 0x409, "old image"),
      Entry(NumberId(3), NumberId(7), 0x409, "kept image"),
      Entry(NumberId(14), NumberId(1), 0x409, oldGroup),
      Entry(NumberId(14), Named("OTHER"), 0x409, otherGroup),
      Entry(NumberId(10), NumberId(5), 0x409, "head's"),
  };
  IdentityOptions o;
  o.HaveResources = true;
  // Two type-10 entries, number 5: one in the head's language 0x409 that replaces the head's data,
  // and one in 0x407 that is added.
  o.Resources = {Entry(NumberId(10), NumberId(5), 0x409, "replaced"),
                 Entry(NumberId(10), NumberId(5), 0x407, "added")};
  o.HaveIcon = true;
  o.Icon = {IconImage{16, 16, 0, 0, 1, 32, "sixteen"}, IconImage{0, 0, 0, 0, 1, 32, "big"}};
  std::string error;
  // Afterwards the entries come out sorted by type, name and language.
  ASSERT_TRUE(ApplyIdentity(o, &resources, &error)) << error;
  std::vector<std::string> seen;
  for (const ResourceEntry& r : resources)
    seen.push_back(DescribeId(r.Type) + "/" + DescribeId(r.Name) + "/" + std::to_string(r.Language) +
                   (r.Type.Number == 14 ? "" : "=" + r.Data));
  // The old image 1 is gone because only group 1 named it, and image 7 stays for OTHER. The new
  // images take 8 and 9, after the highest icon ID in use; 1033 is 0x409.
  EXPECT_EQ(seen, (std::vector<std::string>{"3/7/1033=kept image", "3/8/1033=sixteen", "3/9/1033=big",
                                            "10/5/1031=added", "10/5/1033=replaced",
                                            "14/\"OTHER\"/1033", "14/1/1033"}));
  // Group 1 is last in the sorted list.
  const std::string& group = resources.back().Data;
  // A 6-byte header plus two 14-byte entries.
  ASSERT_EQ(group.size(), 6u + 2 * 14);
  EXPECT_EQ(U16(group, 4), 2u);
  // The first entry starts at 6; its byte count at +8 is 7, the length of "sixteen", and its ID at
  // +12 is 8.
  EXPECT_EQ(U32(group, 6 + 8), 7u) << "bytes of the first image";
  EXPECT_EQ(U16(group, 6 + 12), 8u);
  // The second entry starts at 6 + 14 = 20 and names icon 9.
  EXPECT_EQ(U16(group, 20 + 12), 9u);
}

// The version resource made from the options reads back with its fixed part and strings; a
// product version defaults to the file version.
TEST(Identity, VersionInformation) {
  IdentityOptions o;
  o.SetFileVersion = true;
  uint16_t v[4] = {1, 2, 3, 4};
  std::copy(v, v + 4, o.FileVersion);
  o.VersionStrings = {{u"ProductName", u"Contoso \u00FC"}, {u"FileVersion", u"1.2.3.4 beta"}};
  std::vector<ResourceEntry> resources = {Entry(NumberId(16), NumberId(1), 0x409, "old"),
                                          Entry(NumberId(16), NumberId(1), 0x407, "old too")};
  std::string error;
  ASSERT_TRUE(ApplyIdentity(o, &resources, &error)) << error;
  ASSERT_EQ(resources.size(), 1u);
  Identity id = ReadIdentity(resources);
  ASSERT_TRUE(id.HaveVersion);
  EXPECT_EQ(std::vector<uint16_t>(id.FileVersion, id.FileVersion + 4), std::vector<uint16_t>(v, v + 4));
  // No product version was given, so the file version's numbers are used.
  EXPECT_EQ(std::vector<uint16_t>(id.ProductVersion, id.ProductVersion + 4), std::vector<uint16_t>(v, v + 4));
  std::vector<std::pair<std::u16string, std::u16string>> expected = {
      {u"FileVersion", u"1.2.3.4 beta"}, {u"ProductVersion", u"1.2.3.4"}, {u"ProductName", u"Contoso \u00FC"}};
  EXPECT_EQ(id.VersionStrings, expected);
  // Every node's length field covers what follows it.
  EXPECT_EQ(U16(resources[0].Data, 0), resources[0].Data.size());
}

TEST(Identity, ExecutionLevel) {
  std::string manifest =
      "<assembly><trustInfo><security><requestedPrivileges>\n"
      "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>\n"
      "</requestedPrivileges></security></trustInfo></assembly>";
  std::vector<ResourceEntry> resources = {Entry(NumberId(24), NumberId(1), 0x409, manifest)};
  IdentityOptions o;
  o.ExecutionLevel = "requireAdministrator";
  std::string error;
  ASSERT_TRUE(ApplyIdentity(o, &resources, &error)) << error;
  std::string expected = manifest;
  // Only the level value changes; uiAccess and the rest of the manifest stay byte-identical.
  expected.replace(expected.find("asInvoker"), 9, "requireAdministrator");
  EXPECT_EQ(resources[0].Data, expected);
  EXPECT_EQ(ReadIdentity(resources).ExecutionLevel, "requireAdministrator");

  // A manifest without a requestedExecutionLevel element is refused and not extended.
  std::vector<ResourceEntry> without = {Entry(NumberId(24), NumberId(1), 0x409, "<assembly/>")};
  EXPECT_FALSE(ApplyIdentity(o, &without, &error));
  EXPECT_NE(error.find("requestedExecutionLevel"), std::string::npos) << error;
  std::vector<ResourceEntry> none;
  EXPECT_FALSE(ApplyIdentity(o, &none, &error));
  EXPECT_NE(error.find("no manifest"), std::string::npos) << error;
}

// .res files: the 32-bit marker, then entries with numbered and named types and names; each
// header and data padded to 4 bytes.
std::string ResEntry(const std::string& type, const std::string& name, uint16_t language,
                     const std::string& data) {
  std::string header = Le32(uint32_t(data.size())) + Le32(0) + type + name;
  while (header.size() % 4) header.push_back('\0');
  // DataVersion, MemoryFlags 0x30, LanguageId, Version and Characteristics, as the .res header
  // lays them out.
  header += Le32(0) + Le16(0x30) + Le16(language) + Le32(0) + Le32(0);
  // With numbered type and name, the header is 8 + 4 + 4 + 16 = 32 bytes, and HeaderSize records
  // that.
  Put(&header, 4, uint32_t(header.size()), 4);
  std::string entry = header + data;
  while (entry.size() % 4) entry.push_back('\0');
  return entry;
}
// 0xFFFF followed by the number marks a numbered ID.
std::string Num(uint16_t n) { return Le16(0xFFFF) + Le16(n); }
// Each character becomes one 16-bit unit, ending with a zero unit.
std::string Text(const char* s) {
  std::string t;
  for (; *s; ++s) t += Le16(uint8_t(*s));
  return t + Le16(0);
}
// The empty entry with type 0 and name 0 that opens a 32-bit .res file, 32 bytes long.
const std::string ResMarker = ResEntry(Num(0), Num(0), 0, "");

TEST(ResourceFiles, ResFileEntries) {
  std::string res = ResMarker + ResEntry(Num(6), Num(4091), 0x409, "abc") +
                    ResEntry(Text("CUSTOM"), Text("NAME"), 0, "12345");
  std::vector<ResourceEntry> entries;
  std::string error;
  ASSERT_TRUE(ReadResFile(res, &entries, &error)) << error;
  // The marker entry is not returned as a resource.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Type.Number, 6);
  EXPECT_EQ(entries[0].Name.Number, 4091);
  EXPECT_EQ(entries[0].Data, "abc");
  EXPECT_EQ(entries[1].Type.Text, u"CUSTOM");
  EXPECT_EQ(entries[1].Name.Text, u"NAME");
  EXPECT_EQ(entries[1].Data, "12345");
  // The last entry's padding may be missing.
  ASSERT_TRUE(ReadResFile(res.substr(0, res.size() - 3), &entries, &error)) << error;
  EXPECT_EQ(entries[1].Data, "12345");
}

// A small .ico: one 2x2 bitmap of 32 bits and one PNG whose header says 256x256.
std::string Bitmap(int w, int h, int bits, size_t extra = 0) {
  // A 40-byte BITMAPINFOHEADER. The height is doubled because an icon stores its colour (XOR) rows
  // and its mask (AND) rows one after the other.
  std::string b = Le32(40) + Le32(uint32_t(w)) + Le32(uint32_t(2 * h)) + Le16(1) + Le16(uint32_t(bits)) +
                  Le32(0) + Le32(0) + Le32(0) + Le32(0) + Le32(0) + Le32(0);
  // A palette of 4-byte colours is present only at 8 bits or fewer, for example 16 entries at 4
  // bits.
  size_t colours = bits <= 8 ? size_t(1) << bits : 0;
  // Rows are padded to 32 bits. For 2×2 at 32 bits, the XOR row is 8 bytes and the AND row 4, so a
  // 40-byte header plus 24 bytes gives 64.
  size_t xorRow = (size_t(w) * size_t(bits) + 31) / 32 * 4, andRow = (size_t(w) + 31) / 32 * 4;
  return b + std::string(colours * 4 + (xorRow + andRow) * size_t(h) + extra, '\x11');
}
// Only the PNG signature and an IHDR chunk with big-endian width and height, enough for a reader
// that takes the size from IHDR.
std::string Png(uint32_t w, uint32_t h) {
  auto be = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  return std::string("\x89PNG\r\n\x1a\n", 8) + be(13) + "IHDR" + be(w) + be(h) + std::string(5, '\x08') +
         be(0) + "IEND";
}
// A size or offset of 0xFFFFFFFF means the real one is written, so a case can set a false value.
struct IcoImage {
  uint8_t W, H;
  std::string Data;
  uint32_t SizeField = 0xFFFFFFFF, OffsetField = 0xFFFFFFFF;  // as written unless set
};
// type 1 is an icon and 2 a cursor, and count can be set apart from the number of images.
std::string Ico(const std::vector<IcoImage>& images, uint16_t type = 1, int count = -1) {
  std::string out = Le16(0) + Le16(type) + Le16(uint32_t(count < 0 ? int(images.size()) : count));
  // Image data starts after the 6-byte header and one 16-byte entry per image.
  uint32_t at = uint32_t(6 + 16 * images.size());
  std::string data;
  for (const IcoImage& i : images) {
    // The entry's width and height bytes come from W and H. The colour count and reserved bytes
    // are 0, then 1 plane and 32 bits per pixel.
    out += std::string{char(i.W), char(i.H), 0, 0} + Le16(1) + Le16(32);
    out += Le32(i.SizeField != 0xFFFFFFFF ? i.SizeField : uint32_t(i.Data.size()));
    out += Le32(i.OffsetField != 0xFFFFFFFF ? i.OffsetField : at);
    at += uint32_t(i.Data.size());
    data += i.Data;
  }
  return out + data;
}

TEST(ResourceFiles, IcoImages) {
  std::string ico = Ico({{2, 2, Bitmap(2, 2, 32)}, {0, 0, Png(256, 256)}});
  std::vector<IconImage> images;
  std::string error;
  ASSERT_TRUE(ReadIcoFile(ico, &images, &error)) << error;
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].Data, Bitmap(2, 2, 32));
  EXPECT_EQ(images[1].Data, Png(256, 256));
  // The PNG's entry stores width 0, and the reader keeps that 0 instead of IHDR's 256.
  EXPECT_EQ(images[1].Width, 0);
}

// Bad input as the sfxbuild program meets it: one line naming the option or file, exit 1 for a
// file's content and 2 for an option's value, and no package.
TEST(Identity, BadInputIsRefusedAndLeavesNothingBehind) {
  // Packing stores local times, so the tests fix them to UTC.
  UseUtc();
  std::string okIco = Ico({{2, 2, Bitmap(2, 2, 32)}});
  struct {
    const char* What;
    std::vector<std::string> Args;  // ICO and RES stand for files with the contents below
    std::string Ico, Res;
    const char* Keyword;
    bool Usage;
    // The head's magic is changed only in the last case.
    uint16_t HeadMagic = 0x10B;  // of the head's optional header
  } cases[] = {
      {"ico: empty", {"--icon", "ICO"}, "", "", "not an icon file", false},
      {"ico: cut in its header", {"--icon", "ICO"}, okIco.substr(0, 5), "", "not an icon file", false},
      {"ico: a cursor", {"--icon", "ICO"}, Ico({{2, 2, Bitmap(2, 2, 32)}}, 2), "", "cursor", false},
      {"ico: no image", {"--icon", "ICO"}, Ico({}), "", "no image", false},
      {"ico: more images than its directory has room for", {"--icon", "ICO"},
       Ico({{2, 2, Bitmap(2, 2, 32)}}, 1, 500), "", "runs past the end", false},
      {"ico: cut inside an image", {"--icon", "ICO"}, okIco.substr(0, okIco.size() - 1), "",
       "outside the file", false},
      {"ico: offset outside the file", {"--icon", "ICO"},
       Ico({{2, 2, Bitmap(2, 2, 32), 0xFFFFFFFF, 0xFFFFFF00}}), "", "outside the file", false},
      {"ico: size larger than the file", {"--icon", "ICO"},
       Ico({{2, 2, Bitmap(2, 2, 32), 0x7FFFFFFF}}), "", "outside the file", false},
      {"ico: bitmap shorter than its header says", {"--icon", "ICO"},
       Ico({{2, 2, Bitmap(2, 2, 32).substr(0, 50)}}), "", "needs", false},
      {"ico: bitmap of another size than its entry", {"--icon", "ICO"},
       Ico({{16, 16, Bitmap(2, 2, 32)}}), "", "bitmap of 2x2", false},
      {"ico: PNG of another size than its entry", {"--icon", "ICO"}, Ico({{32, 32, Png(48, 48)}}),
       "", "PNG of 48x48", false},
      {"ico: PNG without IHDR", {"--icon", "ICO"}, Ico({{32, 32, Png(32, 32).substr(0, 20)}}), "",
       "IHDR", false},
      {"ico: neither PNG nor bitmap", {"--icon", "ICO"}, Ico({{2, 2, std::string(64, 'x')}}), "",
       "neither", false},
      {"ico: missing file", {"--icon", "missing.ico"}, "", "", "missing.ico", false},
      {"res: empty", {"--resources", "RES"}, "", "", "not a 32-bit resource file", false},
      {"res: a 16-bit one", {"--resources", "RES"}, "", std::string("\xFF\x06\x00\xFF\x01\x00\x30\x10", 8) + Le32(2) + "ab",
       "not a 32-bit resource file", false},
      {"res: cut in an entry header", {"--resources", "RES"}, "",
       ResMarker + ResEntry(Num(6), Num(1), 0, "abc").substr(0, 20), "cut short", false},
      {"res: data past the end", {"--resources", "RES"}, "",
       ResMarker + ResEntry(Num(6), Num(1), 0, "abcd").substr(0, 34), "runs past the end", false},
      {"res: header size past the end", {"--resources", "RES"}, "",
       ResMarker + Le32(0) + Le32(0x10000) + std::string(24, '\0'), "does not fit", false},
      {"res: name without its end", {"--resources", "RES"}, "",
       ResMarker + Le32(0) + Le32(32) + std::string(24, 'A'), "no end", false},
      {"res: two entries alike", {"--resources", "RES"}, "",
       ResMarker + ResEntry(Num(6), Num(1), 9, "a") + ResEntry(Num(6), Num(1), 9, "b"),
       "two entries", false},
      {"res: an entry in place of the head's marker", {"--resources", "RES"}, "",
       ResMarker + ResEntry(Num(10), Num(7231), 0x409, "mine"), "marker", false},
      {"file version out of range", {"--file-version", "1.2.3.65536"}, "", "", "--file-version", true},
      {"file version of five numbers", {"--file-version", "1.2.3.4.5"}, "", "", "--file-version", true},
      {"product version not a number", {"--product-version", "v1"}, "", "", "--product-version", true},
      {"unknown execution level", {"--execution-level", "admin"}, "", "", "--execution-level", true},
      {"caption of 4096 characters", {"--caption", std::string(4096, 'c')}, "", "", "4095", true},
#ifndef _WIN32  // on Windows every byte is a character of the ANSI code page
      {"caption not UTF-8", {"--caption", "caf\xE9"}, "", "", "--caption", true},
#endif
      {"version string without =", {"--version-info", "ProductName"}, "", "", "KEY=VALUE", true},
      {"version string without a key", {"--version-info", "=x"}, "", "", "KEY=VALUE", true},
      {"version string twice", {"--version-info", "A=1", "--version-info", "A=2"}, "", "", "twice", true},
      {"head without a PE32 optional header", {"--caption", "x"}, "", "", "not a PE32 image", false, 0x107},
  };
  // Each case gets its own scratch folder, head and out/, so no case sees another's leftovers.
  for (const auto& c : cases) {
    ScratchDir d;
    FakeHeadShape head;
    head.Magic = c.HeadMagic;
    MakeFile(d / "head.exe", FakeHeadBytes(head));
    MakeFile(d / "in/run.exe", "x");
    fs::create_directories(d.Path() / "out");
    // Both files are written every time, empty when a case does not use them.
    MakeFile(d / "icon.ico", c.Ico);
    MakeFile(d / "file.res", c.Res);
    // The package goes inside out/, so an empty out/ at the end shows that nothing was left
    // behind.
    std::vector<std::string> args = {"pack", "-o", d / "out/pkg.exe", "--run", "run.exe", "--head", d / "head.exe"};
    for (const std::string& a : c.Args)
      args.push_back(a == "ICO" ? d / "icon.ico" : a == "RES" ? d / "file.res" : a == "missing.ico" ? d / a : a);
    args.push_back(d / "in");
    ProgramResult r = RunSfxbuild(args);
    // Exit 2 is for an option's value and 1 for a file's content or the head.
    EXPECT_EQ(r.ExitCode, c.Usage ? 2 : 1) << c.What << ": " << r.Err;
    std::string first = r.Err.substr(0, r.Err.find('\n') + 1);
    EXPECT_EQ(first.rfind("sfxbuild: ", 0), 0u) << c.What << ": " << r.Err;
    EXPECT_NE(first.find(c.Keyword), std::string::npos) << c.What << ": " << r.Err;
    // Errors about a file's content must also name the option that brought the file in.
    if (c.Args[0] == "--icon" || c.Args[0] == "--resources") {
      EXPECT_NE(first.find(c.Args[0]), std::string::npos) << c.What << ": names the option: " << r.Err;
    }
    // Only usage errors add the Try line; a content error prints its one line and nothing more.
    EXPECT_EQ(r.Err.substr(first.size()), c.Usage ? "Try 'sfxbuild pack --help'.\n" : "") << c.What << ": " << r.Err;
    EXPECT_TRUE(FolderContents(d / "out").empty()) << c.What;
  }
}

}  // namespace
