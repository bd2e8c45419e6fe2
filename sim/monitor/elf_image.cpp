#include "monitor/elf_image.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace sim {

namespace {

std::string demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> d(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return status == 0 && d ? std::string(d.get()) : std::string(name);
}

// "timer0_open_tick(void (*)(), unsigned short)" -> "timer0_open_tick"
std::string plain_name(const std::string& demangled) {
  int depth = 0;
  for (std::size_t i = 0; i < demangled.size(); ++i) {
    char c = demangled[i];
    if (c == '<') ++depth;
    if (c == '>') --depth;
    if (c == '(' && depth == 0) return demangled.substr(0, i);
  }
  return demangled;
}

struct ElfFile {
  int fd = -1;
  Elf* elf = nullptr;
  ~ElfFile() {
    if (elf) elf_end(elf);
    if (fd >= 0) close(fd);
  }
};

}  // namespace

ElfImage ElfImage::load(const std::string& path) {
  auto fail = [&](const std::string& what) { return ImageError(path + ": " + what); };
  if (elf_version(EV_CURRENT) == EV_NONE) throw fail("libelf unusable");
  ElfFile f;
  f.fd = open(path.c_str(), O_RDONLY);
  if (f.fd < 0) throw fail("cannot open the file");
  f.elf = elf_begin(f.fd, ELF_C_READ, nullptr);
  if (!f.elf || elf_kind(f.elf) != ELF_K_ELF) throw fail("not an ELF file");
  if (gelf_getclass(f.elf) != ELFCLASS32) throw fail("not a 32-bit ELF file");
  GElf_Ehdr eh;
  if (!gelf_getehdr(f.elf, &eh)) throw fail("unreadable ELF header");
  if (eh.e_machine != EM_ARM) throw fail("not an ARM executable (machine " + std::to_string(eh.e_machine) + ")");
  if (eh.e_ident[EI_DATA] != ELFDATA2LSB) throw fail("not a little-endian ARM image");

  ElfImage img;
  img.path_ = path;
  img.entry_ = static_cast<std::uint32_t>(eh.e_entry);

  std::size_t nph = 0;
  elf_getphdrnum(f.elf, &nph);
  for (std::size_t i = 0; i < nph; ++i) {
    GElf_Phdr ph;
    if (!gelf_getphdr(f.elf, static_cast<int>(i), &ph) || ph.p_type != PT_LOAD || ph.p_memsz == 0) continue;
    Segment s;
    s.address = static_cast<std::uint32_t>(ph.p_paddr);
    s.memsz = static_cast<std::uint32_t>(ph.p_memsz);
    s.bytes.resize(ph.p_filesz);
    if (ph.p_filesz && pread(f.fd, s.bytes.data(), ph.p_filesz, static_cast<off_t>(ph.p_offset)) !=
                           static_cast<ssize_t>(ph.p_filesz))
      throw fail("truncated segment at " + std::to_string(ph.p_offset));
    img.segments_.push_back(std::move(s));
  }
  if (img.segments_.empty()) throw fail("no loadable segment");

  Elf_Scn* scn = nullptr;
  while ((scn = elf_nextscn(f.elf, scn)) != nullptr) {
    GElf_Shdr sh;
    if (!gelf_getshdr(scn, &sh) || sh.sh_type != SHT_SYMTAB) continue;
    Elf_Data* data = elf_getdata(scn, nullptr);
    std::size_t n = sh.sh_entsize ? sh.sh_size / sh.sh_entsize : 0;
    for (std::size_t i = 0; i < n; ++i) {
      GElf_Sym sym;
      if (!gelf_getsym(data, static_cast<int>(i), &sym)) continue;
      int type = GELF_ST_TYPE(sym.st_info);
      if ((type != STT_FUNC && type != STT_OBJECT) || sym.st_shndx == SHN_UNDEF) continue;
      const char* raw = elf_strptr(f.elf, sh.sh_link, sym.st_name);
      if (!raw || !*raw) continue;
      std::string full = demangle(raw);
      // A function-local static ("f(int)::buf") must not take the plain name of its function.
      bool function = type == STT_FUNC;
      Symbol s{function ? plain_name(full) : full, static_cast<std::uint32_t>(sym.st_value),
               static_cast<std::uint32_t>(sym.st_size), function};
      std::size_t idx = img.symbols_.size();
      img.symbols_.push_back(s);
      img.by_name_.emplace(s.name, idx);
      img.by_name_.emplace(full, idx);
      img.by_name_.emplace(raw, idx);
    }
  }
  return img;
}

std::optional<Symbol> ElfImage::find(const std::string& name) const {
  auto it = by_name_.find(name);
  if (it == by_name_.end()) return std::nullopt;
  return symbols_[it->second];
}

std::optional<Symbol> ElfImage::at(std::uint32_t address) const {
  for (const auto& s : symbols_)
    if (address >= s.address && address < s.address + (s.size ? s.size : 1)) return s;
  return std::nullopt;
}

}  // namespace sim
