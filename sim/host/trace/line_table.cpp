/*
 * Reads a firmware ELF's DWARF data into two tables, address ranges to source lines and address
 * ranges to functions. load() walks the compilation units, gathers line points and functions, then
 * turns the points into rows and sorts both tables by start address. row_at() and function_at()
 * search by halving and depend on that order. Both tables name a file by its index in files_,
 * which file_index() hands out.
 */
#include "host/trace/line_table.h"

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>

namespace sim::host {

namespace {

// A file name of the line table as a path a reader can open: relative ones are of the compilation's directory.
std::string full_path(const char* name, const char* comp_dir) {
  std::filesystem::path p(name);
  if (p.is_relative() && comp_dir) p = std::filesystem::path(comp_dir) / p;
  return p.lexically_normal().string();
}

struct Closer {
  int fd;
  ~Closer() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

// Returns the existing index for a known path, so each path is stored once. Entries are only
// appended here, which keeps indices already given out valid.
int LineTable::file_index(const std::string& path) {
  auto it = std::find(files_.begin(), files_.end(), path);
  if (it != files_.end()) return static_cast<int>(it - files_.begin());
  files_.push_back(path);
  return static_cast<int>(files_.size() - 1);
}

LineTable LineTable::load(const std::string& elf_path) {
  // Declared before `dw` so that it is destroyed after it: the descriptor stays open until
  // dwarf_end has run, also when an exception leaves this function.
  Closer fd{::open(elf_path.c_str(), O_RDONLY)};
  if (fd.fd < 0) throw std::runtime_error(elf_path + ": cannot open it");
  std::unique_ptr<Dwarf, int (*)(Dwarf*)> dw(dwarf_begin(fd.fd, DWARF_C_READ), &dwarf_end);
  if (!dw) throw std::runtime_error(elf_path + ": no debugging information (build it with -g)");
  LineTable t;
  struct Point {
    std::uint32_t addr;
    int file, line;
    bool end;
  };
  std::vector<Point> points;
  Dwarf_Off off = 0, next = 0;
  std::size_t header = 0;
  while (dwarf_nextcu(dw.get(), off, &next, &header, nullptr, nullptr, nullptr) == 0) {
    Dwarf_Die cu;
    // A unit whose first entry cannot be read is skipped; `off` must still move on, or the loop
    // would read the same unit for ever.
    if (!dwarf_offdie(dw.get(), off + header, &cu)) {
      off = next;
      continue;
    }
    Dwarf_Attribute dir;
    const char* comp_dir = dwarf_formstring(dwarf_attr(&cu, DW_AT_comp_dir, &dir));
    Dwarf_Lines* lines = nullptr;
    std::size_t n = 0;
    if (dwarf_getsrclines(&cu, &lines, &n) == 0) {
      for (std::size_t i = 0; i < n; ++i) {
        Dwarf_Line* l = dwarf_onesrcline(lines, i);
        Dwarf_Addr a = 0;
        int line = 0;
        bool end = false;
        dwarf_lineaddr(l, &a);
        dwarf_lineno(l, &line);
        dwarf_lineendsequence(l, &end);
        const char* src = dwarf_linesrc(l, nullptr, nullptr);
        if (!src) continue;
        points.push_back({static_cast<std::uint32_t>(a), t.file_index(full_path(src, comp_dir)), line, end});
      }
    }
    // Functions with code: every subprogram with an address, however deep.
    std::vector<Dwarf_Die> todo{cu};
    // An explicit stack instead of recursion, so deep nesting costs no call stack. The visiting
    // order is of no matter, as the functions are sorted at the end.
    while (!todo.empty()) {
      Dwarf_Die d = todo.back();
      todo.pop_back();
      Dwarf_Die child;
      if (dwarf_child(&d, &child) == 0) {
        do todo.push_back(child);
        while (dwarf_siblingof(&child, &child) == 0);
      }
      Dwarf_Addr low = 0, high = 0;
      // Declarations and functions that exist only inlined have no address range of their own and
      // drop out here.
      if (dwarf_tag(&d) != DW_TAG_subprogram || dwarf_lowpc(&d, &low) != 0 || dwarf_highpc(&d, &high) != 0) continue;
      Dwarf_Attribute attr;
      // The integrating lookup also follows references to an abstract origin or specification,
      // where the name of an out-of-line copy may be kept.
      const char* name = dwarf_formstring(dwarf_attr_integrate(&d, DW_AT_name, &attr));
      const char* file = dwarf_decl_file(&d);
      int line = 0;
      dwarf_decl_line(&d, &line);
      if (!name || !file) continue;
      t.functions_.push_back({name, t.file_index(full_path(file, comp_dir)), line, static_cast<std::uint32_t>(low),
                              static_cast<std::uint32_t>(high)});
    }
    off = next;
  }
  if (points.empty()) throw std::runtime_error(elf_path + ": no line table (build it with -g)");
  // Each row runs to the next address of its sequence.
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    if (points[i].end || points[i + 1].addr <= points[i].addr) continue;
    t.rows_.push_back({points[i].addr, points[i + 1].addr, points[i].file, points[i].line});
  }
  std::sort(t.rows_.begin(), t.rows_.end(), [](const Row& a, const Row& b) { return a.begin < b.begin; });
  std::sort(t.functions_.begin(), t.functions_.end(), [](const Function& a, const Function& b) { return a.low < b.low; });
  return t;
}

const LineTable::Row* LineTable::row_at(std::uint32_t addr) const {
  // Finds the first row that begins after addr; the one before it is the candidate. With rows
  // [0x100,0x108) and [0x200,0x210), 0x150 picks the first, fails its end check and gives nullptr.
  auto it = std::upper_bound(rows_.begin(), rows_.end(), addr, [](std::uint32_t a, const Row& r) { return a < r.begin; });
  if (it == rows_.begin()) return nullptr;
  --it;
  return addr < it->end ? &*it : nullptr;
}

const LineTable::Function* LineTable::function_at(std::uint32_t addr) const {
  auto it = std::upper_bound(functions_.begin(), functions_.end(), addr,
                             [](std::uint32_t a, const Function& f) { return a < f.low; });
  if (it == functions_.begin()) return nullptr;
  --it;
  // `high` is exclusive: an address equal to it is already outside the function.
  return addr < it->high ? &*it : nullptr;
}

}  // namespace sim::host
