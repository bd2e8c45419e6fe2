#pragma once
// The firmware's source lines and functions by address, from the ELF's
// DWARF (through elfutils' libdw): what coverage and profiles name.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim::host {

class LineTable {
 public:
  // The code from `begin` up to `end` comes from one line of one file.
  struct Row {
    std::uint32_t begin, end;
    int file;  // index into files()
    int line;
  };
  // A function with code of its own (not only inlined), where it is declared.
  struct Function {
    std::string name;
    int file, line;
    std::uint32_t low, high;  // its code, [low, high)
  };

  // Throws std::runtime_error naming the file when it has no line table.
  static LineTable load(const std::string& elf_path);

  const std::vector<std::string>& files() const { return files_; }
  const std::vector<Row>& rows() const { return rows_; }  // sorted by address, not overlapping
  const std::vector<Function>& functions() const { return functions_; }  // sorted by low
  const Row* row_at(std::uint32_t addr) const;
  const Function* function_at(std::uint32_t addr) const;

 private:
  int file_index(const std::string& path);

  std::vector<std::string> files_;
  std::vector<Row> rows_;
  std::vector<Function> functions_;
};

}  // namespace sim::host
