#include "ui/qt/ini_file.h"

#include <fstream>

namespace kelo {

namespace {

std::string Trimmed(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const size_t last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

}  // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) {
  std::ifstream in(path_);
  std::string line;
  Section* current = nullptr;
  while (std::getline(in, line)) {
    line = Trimmed(line);
    if (line.empty() || line[0] == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      const std::string name = line.substr(1, line.size() - 2);
      current = Find(name);
      if (current == nullptr) current = &sections_.emplace_back(Section{name, {}});
      continue;
    }
    const size_t equals = line.find('=');
    if (current == nullptr || equals == std::string::npos) continue;
    current->entries.emplace_back(Trimmed(line.substr(0, equals)), line.substr(equals + 1));
  }
}

IniFile::Section* IniFile::Find(const std::string& section) {
  for (Section& s : sections_)
    if (s.name == section) return &s;
  return nullptr;
}

const IniFile::Section* IniFile::Find(const std::string& section) const {
  for (const Section& s : sections_)
    if (s.name == section) return &s;
  return nullptr;
}

std::string IniFile::Get(const std::string& section, const std::string& key,
                         const std::string& fallback) const {
  if (const Section* s = Find(section))
    for (const auto& [k, v] : s->entries)
      if (k == key) return v;
  return fallback;
}

void IniFile::Set(const std::string& section, const std::string& key, const std::string& value) {
  Section* s = Find(section);
  if (s == nullptr) s = &sections_.emplace_back(Section{section, {}});
  for (auto& [k, v] : s->entries) {
    if (k == key) {
      v = value;
      return;
    }
  }
  s->entries.emplace_back(key, value);
}

void IniFile::Remove(const std::string& section, const std::string& key) {
  if (Section* s = Find(section))
    std::erase_if(s->entries, [&](const auto& entry) { return entry.first == key; });
}

bool IniFile::Save() const {
  std::ofstream out(path_, std::ios::trunc);
  for (const Section& s : sections_) {
    out << '[' << s.name << "]\n";
    for (const auto& [k, v] : s.entries) out << k << '=' << v << '\n';
    out << '\n';
  }
  return static_cast<bool>(out.flush());
}

}  // namespace kelo
