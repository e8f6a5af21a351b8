// A scratch directory per test, removed afterwards, with small file helpers;
// a guard that restores the real system calls, and property maps written
// as lists.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "persistence/atomic_file.hpp"
#include "result/property_value.hpp"

namespace quarl::testing {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = "/tmp/quarl-persistence-XXXXXX";
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() { remove_tree(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

  // Names in the directory, sorted (".", ".." left out).
  std::vector<std::string> entries() const { return list(path_); }

  static std::vector<std::string> list(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = ::opendir(dir.c_str())) {
      while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") out.push_back(n);
      }
      ::closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  static void remove_tree(const std::string& p) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
      ::chmod(p.c_str(), 0700);
      for (const std::string& n : list(p)) remove_tree(p + "/" + n);
      ::rmdir(p.c_str());
    } else {
      ::unlink(p.c_str());
    }
  }
  std::string path_;
};

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Restores the real system calls however a test ends.
struct CallsGuard {
  ~CallsGuard() { reset_file_system_calls(); }
};

inline PropertyMap props(std::initializer_list<std::pair<std::string, PropertyValue>> kv) {
  PropertyMap m;
  for (const auto& [k, v] : kv) m.insert_or_assign(k, v);
  return m;
}

}  // namespace quarl::testing
