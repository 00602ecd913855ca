/*
 * Keeps an ini file in memory as a list of sections with their entries, and beside each list a map
 * from name to position, so lookups are quick while the file order is kept for writing. The
 * constructor parses the text through ReadLine and Trimmed, Set and Remove change the lists and
 * maps together, and Save writes the lists out. Changes reach the disk only when Save is called.
 */
#include "ui/qt/ini_file.h"

#include <fstream>
#include <sstream>

namespace kelo {

namespace {

std::string Trimmed(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const size_t last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

// Reads the next line of at most `limit` characters; a longer line is consumed and reported
// through `tooLong`.
bool ReadLine(std::istream& in, std::string& line, size_t limit, bool& tooLong) {
  // A last line without a line break still counts; false comes back just when nothing was left to
  // read.
  line.clear();
  tooLong = false;
  char c;
  bool any = false;
  while (in.get(c)) {
    any = true;
    if (c == '\n') return true;
    if (line.size() < limit)
      line.push_back(c);
    else
      tooLong = true;
  }
  return any;
}

}  // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) {
  std::ifstream file(path_, std::ios::binary);
  std::string text(kMaxFileBytes, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(file.gcount()));
  std::istringstream in(std::move(text));
  std::string line;
  bool tooLong = false;
  Section* current = nullptr;
  while (ReadLine(in, line, kMaxLineLength, tooLong)) {
    if (tooLong) continue;
    line = Trimmed(line);
    if (line.empty() || line[0] == ';' || !Storable(line)) continue;
    if (line.front() == '[' && line.back() == ']') {
      // The size is at least 2 here, as one character cannot be both brackets. A repeated section
      // name returns the section already there, so its keys are merged.
      current = &Add(line.substr(1, line.size() - 2));
      continue;
    }
    const size_t equals = line.find('=');
    if (current == nullptr || equals == std::string::npos) continue;
    // The value is not trimmed after the equals sign: "a = b" gives key "a" and value " b" with
    // its space.
    const std::string key = Trimmed(line.substr(0, equals));
    // The first occurrence of a key is the one read, as before.
    if (!current->index.contains(key)) Put(*current, key, line.substr(equals + 1));
  }
}

bool IniFile::Storable(const std::string& text) {
  return text.find_first_of(std::string("\n\r\0", 3)) == std::string::npos;
}

// The reference holds until the next section is added, since push_back can move the sections.
IniFile::Section& IniFile::Add(const std::string& section) {
  const auto [it, added] = sectionIndex_.try_emplace(section, sections_.size());
  if (added) sections_.push_back(Section{section, {}, {}});
  return sections_[it->second];
}

void IniFile::Put(Section& section, const std::string& key, const std::string& value) {
  const auto [it, added] = section.index.try_emplace(key, section.entries.size());
  if (added)
    section.entries.emplace_back(key, value);
  else
    section.entries[it->second].second = value;
}

std::string IniFile::Get(const std::string& section, const std::string& key,
                         const std::string& fallback) const {
  const auto s = sectionIndex_.find(section);
  if (s == sectionIndex_.end()) return fallback;
  const Section& found = sections_[s->second];
  const auto entry = found.index.find(key);
  return entry == found.index.end() ? fallback : found.entries[entry->second].second;
}

bool IniFile::Set(const std::string& section, const std::string& key, const std::string& value) {
  // A key holding an equals sign would be split elsewhere on reading: key "a=b" with value "c"
  // would come back as "a" with "b=c".
  if (!Storable(section) || !Storable(key) || !Storable(value) ||
      key.find('=') != std::string::npos)
    return false;
  Put(Add(section), key, value);
  return true;
}

void IniFile::Remove(const std::string& section, const std::string& key) {
  const auto s = sectionIndex_.find(section);
  if (s == sectionIndex_.end()) return;
  Section& found = sections_[s->second];
  const auto entry = found.index.find(key);
  if (entry == found.index.end()) return;
  found.entries.erase(found.entries.begin() + static_cast<std::ptrdiff_t>(entry->second));
  // The entries behind the erased one moved down by one, so the positions in the map are rebuilt.
  found.index.clear();
  for (size_t i = 0; i < found.entries.size(); ++i) found.index.emplace(found.entries[i].first, i);
}

bool IniFile::Save() const {
  std::ofstream out(path_, std::ios::trunc | std::ios::binary);
  for (const Section& s : sections_) {
    out << '[' << s.name << "]\n";
    for (const auto& [k, v] : s.entries) out << k << '=' << v << '\n';
    out << '\n';
  }
  // Flushing and closing first lets an error in writing buffered text show in fail().
  out.flush();
  out.close();
  return !out.fail();
}

}  // namespace kelo
