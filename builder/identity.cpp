// A package's identity in its resources (see identity.h).
#include "identity.h"

#include <algorithm>
#include <set>
#include "le_bytes.h"

namespace {

// String tables keep ids in blocks of 16, block n holding ids (n-1)*16 to (n-1)*16+15: an id of 35
// would sit in block 3, slot 3.
const uint16_t CaptionBlock = CornerCaptionId / 16 + 1;  // string tables hold 16 strings a block
const size_t CaptionSlot = CornerCaptionId % 16;
// Written first in the fixed part by EncodeVersionInfo and required there by DecodeVersionInfo.
const uint32_t FixedSignature = 0xFEEF04BD;
// Thirteen four-byte fields, one for each Append32 in EncodeVersionInfo; DecodeVersionInfo refuses
// a fixed part shorter than this.
const size_t FixedSize = 52;  // VS_FIXEDFILEINFO

// UTF-16 units, two bytes each through Append16, then a zero unit as terminator.
void AppendText(std::string* b, const std::u16string& text) {
  for (char16_t c : text) Append16(b, c);
  Append16(b, 0);
}
void Pad4(std::string* b) {
  while (b->size() % 4) b->push_back('\0');
}
// Widens byte by byte, so it only suits ASCII keys such as the fixed ones used here.
std::u16string Ascii(const char* text) { return std::u16string(text, text + std::char_traits<char>::length(text)); }

std::u16string Dotted(const uint16_t v[4]) {
  std::string text = std::to_string(v[0]) + "." + std::to_string(v[1]) + "." +
                     std::to_string(v[2]) + "." + std::to_string(v[3]);
  return std::u16string(text.begin(), text.end());
}

// One node of a version resource: wLength, wValueLength, wType, the key, the value and the
// children, each of them on a 4-byte boundary. Nodes start on such a boundary in the resource, so
// alignment within the node is alignment within the resource.
std::string VersionNode(const std::u16string& key, bool text, const std::string& value,
                        uint32_t valueLength, const std::vector<std::string>& children) {
  // The six header bytes are reserved and filled in last, once the node's full size with its
  // children is known. Padding goes before the value and before each child but not after the last
  // child, so wLength ends with the last child's bytes.
  std::string node(6, '\0');
  AppendText(&node, key);
  Pad4(&node);
  node += value;
  for (const std::string& child : children) {
    Pad4(&node);
    node += child;
  }
  node[0] = char(node.size() & 0xFF);
  node[1] = char(node.size() >> 8);
  node[2] = char(valueLength & 0xFF);
  node[3] = char(valueLength >> 8);
  // wType is 1 for a text value and 0 for binary; the byte after it stays zero as the field's high
  // byte.
  node[4] = text ? 1 : 0;
  return node;
}

// Offsets into the buffer given to ReadNode, all within the node's own bytes.
struct Node {
  std::u16string Key;
  size_t Value, ValueEnd;   // the value's bytes
  size_t Children, End;     // the children's bytes
};

// The node at `at`, within [at, limit); false when it does not fit.
bool ReadNode(const std::string& b, size_t at, size_t limit, Node* node) {
  // At least the 6-byte header must fit; limit < at keeps the subtraction from wrapping.
  if (limit < at || limit - at < 6) return false;
  size_t length = U16(b, at), valueLength = U16(b, at + 2), type = U16(b, at + 4);
  // A length shorter than the header or running past limit makes the node unreadable; a length too
  // short for the value is absorbed by the clamps below.
  if (length < 6 || length > limit - at) return false;
  size_t end = at + length, p = at + 6;
  node->Key.clear();
  // The key must end with a zero unit inside the node, else the node is refused.
  for (;;) {
    if (end - p < 2) return false;
    uint32_t c = U16(b, p);
    p += 2;
    if (!c) break;
    node->Key.push_back(char16_t(c));
  }
  p = std::min(end, (p + 3) / 4 * 4);
  size_t valueBytes = type == 1 ? 2 * valueLength : valueLength;
  node->Value = p;
  // Value and children are clamped to the node's end, so a wrong wValueLength never sends a reader
  // past the node.
  node->ValueEnd = std::min(end, p + valueBytes);
  node->Children = std::min(end, (node->ValueEnd + 3) / 4 * 4);
  node->End = end;
  return true;
}

// Stops at the first zero unit or at the value's end; an odd last byte is dropped.
std::u16string TextValue(const std::string& b, const Node& node) {
  std::u16string text;
  for (size_t p = node.Value; p + 2 <= node.ValueEnd; p += 2) {
    char16_t c = char16_t(U16(b, p));
    if (!c) break;
    text.push_back(c);
  }
  return text;
}

// The value of the attribute `level` of the manifest's requestedExecutionLevel element: where it
// starts and how long it is. False when the manifest names none.
bool FindExecutionLevel(const std::string& manifest, size_t* start, size_t* length) {
  // A plain text search, not an XML parse: only the first occurrence of the element's name is
  // looked at, and it counts only when '<' or a namespace prefix's ':' comes just before it.
  size_t element = manifest.find("requestedExecutionLevel");
  if (element == std::string::npos || element == 0 ||
      (manifest[element - 1] != '<' && manifest[element - 1] != ':'))
    return false;
  size_t close = manifest.find('>', element);
  if (close == std::string::npos) return false;
  // Starts past the 23 characters of the element's name and looks, up to the next '>', for an
  // attribute called exactly level: whitespace before it, then '=' and a quote with optional
  // whitespace around. For <requestedExecutionLevel level="asInvoker" uiAccess="false"/> the
  // result points at asInvoker, length 9.
  for (size_t p = manifest.find("level", element + 23); p != std::string::npos && p < close;
       p = manifest.find("level", p + 5)) {
    char before = manifest[p - 1];
    if (before != ' ' && before != '\t' && before != '\r' && before != '\n') continue;
    size_t q = p + 5;
    while (q < close && (manifest[q] == ' ' || manifest[q] == '\t' || manifest[q] == '\r' || manifest[q] == '\n')) ++q;
    if (q >= close || manifest[q] != '=') continue;
    ++q;
    while (q < close && (manifest[q] == ' ' || manifest[q] == '\t' || manifest[q] == '\r' || manifest[q] == '\n')) ++q;
    // level= followed by anything but a quote ends the search with false, as does a closing quote
    // beyond the '>'.
    if (q >= close || (manifest[q] != '"' && manifest[q] != '\'')) return false;
    size_t end = manifest.find(manifest[q], q + 1);
    if (end == std::string::npos || end > close) return false;
    *start = q + 1;
    *length = end - q - 1;
    return true;
  }
  return false;
}

// Both type and name must be numbers; an entry named by text never matches.
bool IsNumber(const ResourceEntry& r, uint16_t type, uint16_t name) {
  return !r.Type.IsText() && r.Type.Number == type && !r.Name.IsText() && r.Name.Number == name;
}
bool IsType(const ResourceEntry& r, uint16_t type) { return !r.Type.IsText() && r.Type.Number == type; }

// Group icon data: the directory of the images, each naming its RT_ICON by number.
std::vector<uint16_t> GroupMembers(const std::string& group) {
  std::vector<uint16_t> ids;
  if (group.size() < 6) return ids;
  size_t count = U16(group, 4);
  for (size_t i = 0; i < count && 6 + 14 * (i + 1) <= group.size(); ++i)
    ids.push_back(uint16_t(U16(group, 6 + 14 * i + 12)));
  return ids;
}

}  // namespace

// One to four decimal parts joined by dots, each at most 65535, missing parts zero: "1.2" gives
// {1, 2, 0, 0}. An empty part, a trailing dot, a fifth part, a sign or a space returns false and
// leaves version untouched.
bool ParseVersion(const std::string& text, uint16_t version[4]) {
  uint16_t parts[4] = {};
  size_t count = 0, at = 0;
  for (;;) {
    if (count == 4 || at >= text.size() || text[at] < '0' || text[at] > '9') return false;
    uint32_t v = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      v = v * 10 + uint32_t(text[at++] - '0');
      // Checked after each digit, so a long run of digits cannot overflow v.
      if (v > 65535) return false;
    }
    parts[count++] = uint16_t(v);
    if (at == text.size()) break;
    if (text[at++] != '.') return false;
  }
  std::copy(parts, parts + 4, version);
  return true;
}

bool KnownExecutionLevel(const std::string& level) {
  return level == "asInvoker" || level == "highestAvailable" || level == "requireAdministrator";
}

// Strict decoding: overlong forms (leads C0 and C1, short 3- and 4-byte values), leads from F5 up,
// cut-off sequences, bad continuation bytes, surrogates and values above U+10FFFF all give false,
// with *out holding only what was decoded before.
bool Utf8ToUtf16(const std::string& text, std::u16string* out) {
  out->clear();
  for (size_t i = 0; i < text.size();) {
    uint8_t b = uint8_t(text[i]);
    uint32_t c;
    size_t n;
    if (b < 0x80) c = b, n = 1;
    else if (b >= 0xC2 && b < 0xE0) c = b & 0x1F, n = 2;
    else if (b >= 0xE0 && b < 0xF0) c = b & 0x0F, n = 3;
    else if (b >= 0xF0 && b < 0xF5) c = b & 0x07, n = 4;
    else return false;
    if (text.size() - i < n) return false;
    for (size_t k = 1; k < n; ++k) {
      uint8_t t = uint8_t(text[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      c = c << 6 | (t & 0x3F);
    }
    if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
        (c >= 0xD800 && c < 0xE000))
      return false;
    // Above U+FFFF a surrogate pair: U+1F600 gives D83D DE00.
    if (c >= 0x10000) {
      out->push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
      out->push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out->push_back(char16_t(c));
    }
    i += n;
  }
  return true;
}

// Never fails: a valid surrogate pair becomes one 4-byte sequence and a lone surrogate becomes
// U+FFFD.
std::string Utf16ToUtf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    else if (c >= 0xD800 && c < 0xE000)
      c = 0xFFFD;  // a lone surrogate
    if (c < 0x80) {
      out.push_back(char(c));
    } else if (c < 0x800) {
      out.push_back(char(0xC0 | c >> 6));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(char(0xE0 | c >> 12));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else {
      out.push_back(char(0xF0 | c >> 18));
      out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// A block holds 16 strings, each a 16-bit count of UTF-16 units followed by those units, no
// terminator. Data ending exactly at a string boundary leaves the remaining strings empty; a stray
// last byte or a count longer than the data gives false; bytes after the 16th string are ignored.
bool DecodeStringBlock(const std::string& data, std::u16string strings[16]) {
  size_t at = 0;
  for (int i = 0; i < 16; ++i) {
    strings[i].clear();
    if (data.size() - at < 2) {
      // Compilers may leave out the empty strings at the end of a block.
      if (at == data.size()) continue;
      return false;
    }
    size_t length = U16(data, at);
    at += 2;
    if ((data.size() - at) / 2 < length) return false;
    for (size_t k = 0; k < length; ++k) strings[i].push_back(char16_t(U16(data, at + 2 * k)));
    at += 2 * length;
  }
  return true;
}

// Always writes all 16 counts, so a block of empty strings is 32 bytes and decodes back the same.
std::string EncodeStringBlock(const std::u16string strings[16]) {
  std::string data;
  for (int i = 0; i < 16; ++i) {
    Append16(&data, uint32_t(strings[i].size()));
    for (char16_t c : strings[i]) Append16(&data, c);
  }
  return data;
}

std::string EncodeVersionInfo(const uint16_t fileVersion[4], const uint16_t productVersion[4],
                              const std::vector<std::pair<std::u16string, std::u16string>>& strings) {
  std::string fixed;
  Append32(&fixed, FixedSignature);
  Append32(&fixed, 0x00010000);  // structure version 1.0
  Append32(&fixed, uint32_t(fileVersion[0]) << 16 | fileVersion[1]);
  Append32(&fixed, uint32_t(fileVersion[2]) << 16 | fileVersion[3]);
  Append32(&fixed, uint32_t(productVersion[0]) << 16 | productVersion[1]);
  Append32(&fixed, uint32_t(productVersion[2]) << 16 | productVersion[3]);
  Append32(&fixed, 0x3F);     // VS_FFI_FILEFLAGSMASK
  Append32(&fixed, 0);        // no flags
  Append32(&fixed, 0x40004);  // VOS_NT_WINDOWS32
  Append32(&fixed, 1);        // VFT_APP
  Append32(&fixed, 0);        // subtype
  Append32(&fixed, 0);        // date, high and low
  Append32(&fixed, 0);

  std::vector<std::string> values;
  for (const auto& s : strings) {
    std::string value;
    AppendText(&value, s.second);
    // A string's wValueLength counts its units plus the terminator.
    values.push_back(VersionNode(s.first, true, value, uint32_t(s.second.size() + 1), {}));
  }
  // US English, Unicode (code page 1200): the strings are UTF-16 whatever the system's code page.
  std::string table = VersionNode(Ascii("040904B0"), true, "", 0, values);
  std::string stringInfo = VersionNode(Ascii("StringFileInfo"), true, "", 0, {table});
  std::string translation;
  Append16(&translation, IdentityLanguage);
  Append16(&translation, 1200);
  // Binary, 4 bytes: the language, then code page 1200 to match the table's key.
  std::string var = VersionNode(Ascii("Translation"), false, translation, 4, {});
  std::string varInfo = VersionNode(Ascii("VarFileInfo"), true, "", 0, {var});
  return VersionNode(Ascii("VS_VERSION_INFO"), false, fixed, FixedSize, {stringInfo, varInfo});
}

// The root must be VS_VERSION_INFO with a full fixed part bearing the signature, else false.
// Versions come from the four fields after the signature and the structure version. Strings come
// only from the first table of the first StringFileInfo child; an unreadable child or string ends
// the search, still returning true with what was read.
bool DecodeVersionInfo(const std::string& data, uint16_t fileVersion[4], uint16_t productVersion[4],
                       std::vector<std::pair<std::u16string, std::u16string>>* strings) {
  strings->clear();
  Node root;
  if (!ReadNode(data, 0, data.size(), &root) || root.Key != Ascii("VS_VERSION_INFO") ||
      root.ValueEnd - root.Value < FixedSize || U32(data, root.Value) != FixedSignature)
    return false;
  uint32_t words[4] = {U32(data, root.Value + 8), U32(data, root.Value + 12),
                       U32(data, root.Value + 16), U32(data, root.Value + 20)};
  for (int i = 0; i < 2; ++i) {
    uint16_t* v = i ? productVersion : fileVersion;
    v[0] = uint16_t(words[2 * i] >> 16);
    v[1] = uint16_t(words[2 * i]);
    v[2] = uint16_t(words[2 * i + 1] >> 16);
    v[3] = uint16_t(words[2 * i + 1]);
  }
  for (size_t at = root.Children; at < root.End;) {
    Node child;
    if (!ReadNode(data, at, root.End, &child)) break;
    if (child.Key == Ascii("StringFileInfo")) {
      Node table;
      if (ReadNode(data, child.Children, child.End, &table)) {
        for (size_t p = table.Children; p < table.End;) {
          Node s;
          if (!ReadNode(data, p, table.End, &s)) break;
          strings->emplace_back(s.Key, TextValue(data, s));
          // Siblings start on the 4-byte boundary after the previous node's end.
          p = (s.End + 3) / 4 * 4;
        }
      }
      break;
    }
    at = (child.End + 3) / 4 * 4;
  }
  return true;
}

// Entries of o.Resources go in first, so the steps below act on them too: a version, caption
// block, group icon 1 or manifest given there is replaced or edited like the head's own. The steps
// run version, caption, icon, manifest, and the list is sorted at the end.
bool ApplyIdentity(const IdentityOptions& o, std::vector<ResourceEntry>* resources, std::string* error) {
  for (const ResourceEntry& r : o.Resources) PutResource(resources, r);

  if (o.SetsVersion()) {
    const uint16_t zero[4] = {};
    // One version given stands for both; with only strings both are zero. A file version of 1.2
    // alone makes both 1.2.0.0.
    const uint16_t* file = o.SetFileVersion ? o.FileVersion : o.SetProductVersion ? o.ProductVersion : zero;
    const uint16_t* product = o.SetProductVersion ? o.ProductVersion : o.SetFileVersion ? o.FileVersion : zero;
    std::vector<std::pair<std::u16string, std::u16string>> strings;
    if (o.SetFileVersion || o.SetProductVersion) {
      strings.emplace_back(Ascii("FileVersion"), Dotted(file));
      strings.emplace_back(Ascii("ProductVersion"), Dotted(product));
    }
    // A string with the same key replaces the generated FileVersion or ProductVersion text; other
    // keys follow in the order given.
    for (const auto& s : o.VersionStrings) {
      auto same = std::find_if(strings.begin(), strings.end(), [&](const auto& t) { return t.first == s.first; });
      if (same != strings.end())
        same->second = s.second;
      else
        strings.push_back(s);
    }
    // Every version resource goes, whatever its name or language; the new one is named 1 in
    // IdentityLanguage.
    resources->erase(std::remove_if(resources->begin(), resources->end(),
                                    [](const ResourceEntry& r) { return IsType(r, ResourceVersion); }),
                     resources->end());
    ResourceEntry version;
    version.Type = NumberId(ResourceVersion);
    version.Name = NumberId(1);
    version.Language = IdentityLanguage;
    version.Data = EncodeVersionInfo(file, product, strings);
    resources->push_back(std::move(version));
  }

  if (o.SetCaption) {
    bool found = false;
    // Each language's copy of the caption block gets the new caption; a block left with 16 empty
    // strings, as an empty caption can leave it, is erased instead, and the index stays put after
    // erasing.
    for (size_t i = 0; i < resources->size();) {
      ResourceEntry& r = (*resources)[i];
      if (!IsNumber(r, ResourceString, CaptionBlock)) {
        ++i;
        continue;
      }
      std::u16string strings[16];
      if (!DecodeStringBlock(r.Data, strings)) {
        *error = "has a malformed string table block " + std::to_string(CaptionBlock) + " (language " +
                 std::to_string(r.Language) + ")";
        return false;
      }
      found = true;
      strings[CaptionSlot] = o.Caption;
      bool empty = std::all_of(strings, strings + 16, [](const std::u16string& s) { return s.empty(); });
      if (empty) {
        resources->erase(resources->begin() + ptrdiff_t(i));
        continue;
      }
      r.Data = EncodeStringBlock(strings);
      ++i;
    }
    // A new block is made only when no language had one and the caption is not empty, so clearing
    // a caption that was never there adds nothing.
    if (!found && !o.Caption.empty()) {
      std::u16string strings[16];
      strings[CaptionSlot] = o.Caption;
      ResourceEntry block;
      block.Type = NumberId(ResourceString);
      block.Name = NumberId(CaptionBlock);
      block.Language = IdentityLanguage;
      block.Data = EncodeStringBlock(strings);
      resources->push_back(std::move(block));
    }
  }

  if (o.HaveIcon) {
    // Group icon 1 is replaced, with the images that no other group names.
    std::set<uint16_t> dropped, kept;
    for (const ResourceEntry& r : *resources) {
      if (!IsType(r, ResourceGroupIcon)) continue;
      for (uint16_t id : GroupMembers(r.Data)) (IsNumber(r, ResourceGroupIcon, 1) ? dropped : kept).insert(id);
    }
    resources->erase(std::remove_if(resources->begin(), resources->end(),
                                    [&](const ResourceEntry& r) {
                                      if (IsNumber(r, ResourceGroupIcon, 1)) return true;
                                      return IsType(r, ResourceIcon) && !r.Name.IsText() &&
                                             dropped.count(r.Name.Number) && !kept.count(r.Name.Number);
                                    }),
                     resources->end());
    // New images are numbered from one past the highest numeric icon id left: with icons 1 to 3
    // remaining and four images, they get 4 to 7.
    uint32_t next = 1;
    for (const ResourceEntry& r : *resources)
      if (IsType(r, ResourceIcon) && !r.Name.IsText()) next = std::max<uint32_t>(next, r.Name.Number + 1u);
    if (next + o.Icon.size() - 1 > 0xFFFF) {
      *error = "has no room for the icon's images beside its other icons (numbers beyond 65535)";
      return false;
    }
    // Header: reserved 0, type 1 for icons, image count; then one 14-byte entry per image with its
    // id in the last two bytes, the layout GroupMembers reads.
    std::string group;
    Append16(&group, 0);
    Append16(&group, 1);
    Append16(&group, uint32_t(o.Icon.size()));
    for (const IconImage& image : o.Icon) {
      group.push_back(char(image.Width));
      group.push_back(char(image.Height));
      group.push_back(char(image.ColorCount));
      group.push_back(char(image.Reserved));
      Append16(&group, image.Planes);
      Append16(&group, image.BitCount);
      Append32(&group, uint32_t(image.Data.size()));
      Append16(&group, next);
      ResourceEntry icon;
      icon.Type = NumberId(ResourceIcon);
      icon.Name = NumberId(uint16_t(next++));
      icon.Language = IdentityLanguage;
      icon.Data = image.Data;
      resources->push_back(std::move(icon));
    }
    ResourceEntry entry;
    entry.Type = NumberId(ResourceGroupIcon);
    entry.Name = NumberId(1);
    entry.Language = IdentityLanguage;
    entry.Data = std::move(group);
    resources->push_back(std::move(entry));
  }

  // Each manifest named 1, in any language, has its level value replaced in place, the rest of its
  // text untouched; one without that attribute, or no such manifest at all, is an error.
  if (!o.ExecutionLevel.empty()) {
    bool found = false;
    for (ResourceEntry& r : *resources) {
      if (!IsNumber(r, ResourceManifest, 1)) continue;
      size_t start = 0, length = 0;
      if (!FindExecutionLevel(r.Data, &start, &length)) {
        *error = "has a manifest (resource 24, 1, language " + std::to_string(r.Language) +
                 ") without a requestedExecutionLevel level for --execution-level to set";
        return false;
      }
      r.Data.replace(start, length, o.ExecutionLevel);
      found = true;
    }
    if (!found) {
      *error = "has no manifest (resource 24, 1) for --execution-level to set";
      return false;
    }
  }
  SortResources(resources);
  return true;
}

// Reads from a sorted copy so that, when several entries fit, the same one is taken whatever the
// input order; for each kind only the first match is read. A caption counts only when its slot is
// not empty, HaveVersion tells whether that first version resource decoded, and HaveManifest is
// set even when the manifest names no level.
Identity ReadIdentity(const std::vector<ResourceEntry>& unsorted) {
  std::vector<ResourceEntry> resources = unsorted;
  SortResources(&resources);
  Identity id;
  bool caption = false, version = false, manifest = false, icon = false;
  for (const ResourceEntry& r : resources) {
    if (!caption && IsNumber(r, ResourceString, CaptionBlock)) {
      std::u16string strings[16];
      caption = true;
      if (DecodeStringBlock(r.Data, strings) && !strings[CaptionSlot].empty()) {
        id.HaveCaption = true;
        id.Caption = strings[CaptionSlot];
      }
    } else if (!version && IsType(r, ResourceVersion)) {
      version = true;
      id.HaveVersion = DecodeVersionInfo(r.Data, id.FileVersion, id.ProductVersion, &id.VersionStrings);
    } else if (!manifest && IsNumber(r, ResourceManifest, 1)) {
      manifest = id.HaveManifest = true;
      size_t start = 0, length = 0;
      if (FindExecutionLevel(r.Data, &start, &length)) id.ExecutionLevel = r.Data.substr(start, length);
    } else if (!icon && IsType(r, ResourceGroupIcon)) {
      icon = true;
      // Each image of the first group icon is listed with its width and height bytes passed
      // through IconPixels and its bit count from the entry's seventh and eighth bytes.
      size_t count = r.Data.size() >= 6 ? U16(r.Data, 4) : 0;
      for (size_t i = 0; i < count && 6 + 14 * (i + 1) <= r.Data.size(); ++i) {
        size_t at = 6 + 14 * i;
        id.Icons.push_back({IconPixels(uint8_t(r.Data[at])), IconPixels(uint8_t(r.Data[at + 1])),
                            uint16_t(U16(r.Data, at + 6))});
      }
    }
  }
  return id;
}
