/*
 * Reads a firmware ELF file into segments, an entry address, symbols and an ID computed from the
 * loadable content. load() checks the header from a short first read before it takes in the whole
 * file, then hands the bytes to parse(), which holds segments and symbol tables against the file's
 * size before it uses them. place() writes the segments to board memory, while find() and at()
 * answer look-ups by name and by address. Unusable input ends in an ImageError that names the
 * file.
 */
#include "monitor/elf_image.h"

#include <cxxabi.h>
#include <gelf.h>
#include <libelf.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/span.h"
#include "core/input_file.h"

namespace sim {

namespace {

std::string demangle(const char* name) {
  int status = 0;
  // __cxa_demangle returns memory from malloc, hence std::free as the deleter. A plain C name such
  // as `main` does not demangle and is returned as it is.
  std::unique_ptr<char, void (*)(void*)> d(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return status == 0 && d ? std::string(d.get()) : std::string(name);
}

// "timer0_open_tick(void (*)(), unsigned short)" -> "timer0_open_tick"
std::string plain_name(const std::string& demangled) {
  // Parentheses inside template arguments do not end the name: in "f<void (*)(int)>(char)" the
  // first two stand at depth 1, and the cut comes at the one before "char", giving "f<void
  // (*)(int)>".
  int depth = 0;
  for (std::size_t i = 0; i < demangled.size(); ++i) {
    char c = demangled[i];
    if (c == '<') ++depth;
    if (c == '>') --depth;
    if (c == '(' && depth == 0) return demangled.substr(0, i);
  }
  return demangled;
}

// Pads to eight digits but takes 64 bits, so the end of a range that reaches 4 GiB prints as
// 0x100000000 instead of wrapping to zero.
std::string hex32(std::uint64_t v) {
  char b[24];
  std::snprintf(b, sizeof b, "0x%08llx", static_cast<unsigned long long>(v));
  return b;
}

const char* type_name(unsigned type) {
  switch (type) {
    case ET_REL: return "a relocatable object file";
    case ET_DYN: return "a shared object";
    case ET_CORE: return "a core file";
    default: return "of no known type";
  }
}

// libelf's view of a file's bytes, which must outlive it; null when libelf
// does not take them.
struct ElfHandle {
  explicit ElfHandle(std::vector<std::uint8_t>& bytes) {
    // libelf wants elf_version() called before anything else. elf_memory() works on the caller's
    // bytes without copying them.
    if (elf_version(EV_CURRENT) != EV_NONE) elf = elf_memory(reinterpret_cast<char*>(bytes.data()), bytes.size());
  }
  ~ElfHandle() {
    if (elf) elf_end(elf);
  }
  // A copy would call elf_end() a second time on the same handle.
  ElfHandle(const ElfHandle&) = delete;
  ElfHandle& operator=(const ElfHandle&) = delete;
  Elf* elf = nullptr;
};

// A little-endian ARM ELF32 executable, or ImageError naming the file.
GElf_Ehdr check_header(Elf* elf, const std::string& name) {
  auto fail = [&](const std::string& what) { return ImageError(name + ": " + what); };
  // libelf also opens archives and gives a handle for unknown data, so a non-null handle alone
  // does not prove an ELF file.
  if (!elf || elf_kind(elf) != ELF_K_ELF) throw fail("not an ELF file");
  if (gelf_getclass(elf) != ELFCLASS32) throw fail("not a 32-bit ELF file");
  GElf_Ehdr eh;
  if (!gelf_getehdr(elf, &eh)) throw fail("unreadable ELF header");
  if (eh.e_ident[EI_DATA] != ELFDATA2LSB) throw fail("not a little-endian ARM image");
  if (eh.e_ident[EI_VERSION] != EV_CURRENT || eh.e_version != EV_CURRENT)
    throw fail("ELF version " + std::to_string(eh.e_version) + ", not " + std::to_string(EV_CURRENT));
  if (eh.e_machine != EM_ARM) throw fail("not an ARM executable (machine " + std::to_string(eh.e_machine) + ")");
  if (eh.e_type != ET_EXEC)
    throw fail(std::string("not an executable: ") + type_name(eh.e_type) + " (ELF type " + std::to_string(eh.e_type) + ")");
  return eh;
}

}  // namespace

ElfImage ElfImage::load(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  try {
    // What a file is tells more than its being too long for an image.
    std::vector<std::uint8_t> head = read_input_head(path, sizeof(Elf64_Ehdr));
    // The head is as long as the larger, 64-bit header, so a 64-bit file can be reported as such.
    // The temporary handle lives until the call ends, and the header it returns is not needed
    // here.
    check_header(ElfHandle(head).elf, path);
    bytes = read_input_file(path, kMaxFileBytes, "any firmware image could be");
  } catch (const InputFileError& e) {
    throw ImageError(e.what());
  }
  return parse(std::move(bytes), path);
}

namespace {
// What the board runs of an image, hashed (FNV-1a, 64 bits): its entry, and
// each loadable segment's place, size and bytes. Two links of the same code
// get the same name; any change to what is loaded, another.
std::string content_id(const ElfImage& img) {
  std::uint64_t h = 14695981039346656037ull;
  auto mix = [&h](const void* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) h = (h ^ static_cast<const std::uint8_t*>(p)[i]) * 1099511628211ull;
  };
  std::uint32_t entry = img.entry();
  mix(&entry, sizeof entry);
  for (const ElfImage::Segment& s : img.segments()) {
    mix(&s.address, sizeof s.address);
    // The memory size is hashed apart from the bytes, because a change in the zero-filled tail
    // alone would not show in them.
    mix(&s.memsz, sizeof s.memsz);
    mix(s.bytes.data(), s.bytes.size());
  }
  // Sixteen hex digits and the terminating zero.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}
}  // namespace

ElfImage ElfImage::parse(std::vector<std::uint8_t> bytes, const std::string& name) {
  auto fail = [&](const std::string& what) { return ImageError(name + ": " + what); };
  if (elf_version(EV_CURRENT) == EV_NONE) throw fail("libelf unusable");
  const std::uint64_t file_size = bytes.size();
  // The handle points into bytes, so the vector must not be resized or moved from while f is in
  // use.
  ElfHandle f(bytes);
  GElf_Ehdr eh = check_header(f.elf, name);

  ElfImage img;
  img.path_ = name;
  img.entry_ = static_cast<std::uint32_t>(eh.e_entry);

  std::size_t nph = 0;
  if (elf_getphdrnum(f.elf, &nph) != 0) throw fail("unreadable program header table");
  for (std::size_t i = 0; i < nph; ++i) {
    GElf_Phdr ph;
    if (!gelf_getphdr(f.elf, static_cast<int>(i), &ph)) throw fail("program header " + std::to_string(i) + " unreadable");
    // Only segments that take up memory count; an empty PT_LOAD entry would load nothing.
    if (ph.p_type != PT_LOAD || ph.p_memsz == 0) continue;
    std::string segment = "segment " + std::to_string(i) + " at " + hex32(ph.p_paddr);
    if (ph.p_filesz > ph.p_memsz)
      throw fail(segment + ": its file size " + std::to_string(ph.p_filesz) + " exceeds its memory size " +
                 std::to_string(ph.p_memsz));
    // Subtracting after the first test avoids a sum that could wrap. In a file of 1000 bytes,
    // offset 900 leaves 100, so a segment of 200 is refused.
    if (ph.p_offset > file_size || ph.p_filesz > file_size - ph.p_offset)
      throw fail(segment + ": " + std::to_string(ph.p_filesz) + " bytes at offset " + std::to_string(ph.p_offset) +
                 " run past the end of the file (" + std::to_string(file_size) + " bytes)");
    Segment s;
    // The physical address is where the segment is loaded; it may differ from the virtual address
    // the code is linked to run at.
    s.address = static_cast<std::uint32_t>(ph.p_paddr);
    s.memsz = static_cast<std::uint32_t>(ph.p_memsz);
    s.bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(ph.p_offset),
                   bytes.begin() + static_cast<std::ptrdiff_t>(ph.p_offset + ph.p_filesz));
    img.segments_.push_back(std::move(s));
  }
  if (img.segments_.empty()) throw fail("no loadable segment");
  // Computed once all segments are in and before any symbol is read, so stripping the symbols does
  // not change the ID.
  img.build_id_ = content_id(img);

  Elf_Scn* scn = nullptr;
  while ((scn = elf_nextscn(f.elf, scn)) != nullptr) {
    GElf_Shdr sh;
    if (!gelf_getshdr(scn, &sh) || sh.sh_type != SHT_SYMTAB) continue;
    // The count below divides by this entry size, so a table laid out otherwise would be read
    // wrongly.
    if (sh.sh_entsize != sizeof(Elf32_Sym))
      throw fail("symbol table with entries of " + std::to_string(sh.sh_entsize) + " bytes, not " +
                 std::to_string(sizeof(Elf32_Sym)));
    if (sh.sh_offset > file_size || sh.sh_size > file_size - sh.sh_offset)
      throw fail("symbol table of " + std::to_string(sh.sh_size) + " bytes at offset " + std::to_string(sh.sh_offset) +
                 " runs past the end of the file (" + std::to_string(file_size) + " bytes)");
    Elf_Data* data = elf_getdata(scn, nullptr);
    if (!data) throw fail("unreadable symbol table");
    std::size_t n = data->d_size / sizeof(Elf32_Sym);
    for (std::size_t i = 0; i < n; ++i) {
      GElf_Sym sym;
      if (!gelf_getsym(data, static_cast<int>(i), &sym)) continue;
      int type = GELF_ST_TYPE(sym.st_info);
      // Functions and objects defined in this image are kept; section, file and ARM mapping
      // symbols are passed over, as are undefined ones, which have no address here.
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
      // A symbol is entered under its plain, full and raw names. Overloads such as f(int) and
      // f(char) share the plain name `f`, so only the longer forms tell them apart.
      img.by_name_.emplace(s.name, idx);
      img.by_name_.emplace(full, idx);
      img.by_name_.emplace(raw, idx);
    }
  }
  return img;
}

void ElfImage::place(std::uint8_t* mem, std::uint32_t base, std::uint32_t size) const {
  // All segments are checked before the first byte is written, so a bad one leaves mem untouched.
  for (const Segment& s : segments_)
    if (!Span{base, size}.holds(s.address, s.memsz) || s.bytes.size() > s.memsz)
      throw ImageError(path_ + ": segment at " + hex32(s.address) + " (" + std::to_string(s.memsz) +
                       " bytes) lies outside SDRAM (" + hex32(base) + " to " + hex32(std::uint64_t{base} + size) + ")");
  for (const Segment& s : segments_) {
    std::uint8_t* dst = mem + (s.address - base);
    if (!s.bytes.empty()) std::memcpy(dst, s.bytes.data(), s.bytes.size());
    // What the file does not supply is zeroed, as C expects of uninitialised data: a segment of
    // 0x100 bytes with 0x40 in the file gets 0xC0 zeros.
    std::memset(dst + s.bytes.size(), 0, s.memsz - s.bytes.size());
  }
}

std::optional<Symbol> ElfImage::find(const std::string& name) const {
  auto it = by_name_.find(name);
  if (it == by_name_.end()) return std::nullopt;
  return symbols_[it->second];
}

std::optional<Symbol> ElfImage::at(std::uint32_t address) const {
  // A symbol of size 0x10 at 0x1000 covers 0x1000 to 0x100f, and one without a size covers just
  // its own address. The first match in table order wins. Comparing the difference avoids an end
  // address that could wrap past 32 bits.
  for (const auto& s : symbols_)
    if (address >= s.address && address - s.address < (s.size ? s.size : 1u)) return s;
  return std::nullopt;
}

}  // namespace sim
