// The loader's side of the monitor: which files it takes as an image, and
// that a file's sizes are checked against the file before anything is
// allocated, looped over or copied.
#include "monitor/elf_image.h"
#include "board/description.h"

#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "cpu/cpu.h"

namespace sim {
namespace {

// A small executable: one loadable segment of 16 code bytes (and 16 of
// .bss) at 0x0c100000, and a symbol table naming `main` there.
struct TinyElf {
  // The parts follow each other without gaps: code at 84, symbols at 100, strings at 132 and
  // section headers at 140.
  static constexpr std::uint32_t kCode = sizeof(Elf32_Ehdr) + sizeof(Elf32_Phdr);  // 84
  static constexpr std::uint32_t kSyms = kCode + 16;
  static constexpr std::uint32_t kStrs = kSyms + 2 * sizeof(Elf32_Sym);
  // Index 0 is the empty name, so "main" starts at index 1. With the final NUL the table is 6
  // bytes, and the 8 reserved for it keep the section headers on a 4-byte boundary.
  static constexpr char kStrings[] = "\0main";
  static constexpr std::uint32_t kShdrs = kStrs + 8;

  // The empty braces zero everything, which also supplies the null symbol and null section that
  // ELF expects at index 0.
  Elf32_Ehdr eh{};
  Elf32_Phdr ph{};
  Elf32_Sym syms[2]{};
  Elf32_Shdr sh[3]{};

  TinyElf() {
    std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
    eh.e_ident[EI_CLASS] = ELFCLASS32;
    eh.e_ident[EI_DATA] = ELFDATA2LSB;
    eh.e_ident[EI_VERSION] = EV_CURRENT;
    eh.e_type = ET_EXEC;
    eh.e_machine = EM_ARM;
    eh.e_version = EV_CURRENT;
    eh.e_entry = 0x0c100000;
    eh.e_phoff = sizeof(Elf32_Ehdr);
    eh.e_shoff = kShdrs;
    eh.e_ehsize = sizeof(Elf32_Ehdr);
    eh.e_phentsize = sizeof(Elf32_Phdr);
    eh.e_phnum = 1;
    eh.e_shentsize = sizeof(Elf32_Shdr);
    eh.e_shnum = 3;
    ph.p_type = PT_LOAD;
    ph.p_offset = kCode;
    ph.p_vaddr = ph.p_paddr = 0x0c100000;
    ph.p_filesz = 16;
    // Memory size exceeds file size by 16, and that difference is the .bss to be cleared.
    ph.p_memsz = 32;
    ph.p_flags = PF_R | PF_X;
    syms[1].st_name = 1;
    syms[1].st_value = 0x0c100000;
    syms[1].st_size = 16;
    syms[1].st_info = ELF32_ST_INFO(STB_GLOBAL, STT_FUNC);
    syms[1].st_shndx = 1;
    sh[1].sh_type = SHT_SYMTAB;
    sh[1].sh_offset = kSyms;
    sh[1].sh_size = sizeof syms;
    sh[1].sh_entsize = sizeof(Elf32_Sym);
    // Links the symbol table to section 2, where its names are looked up.
    sh[1].sh_link = 2;
    sh[2].sh_type = SHT_STRTAB;
    sh[2].sh_offset = kStrs;
    sh[2].sh_size = sizeof kStrings;
  }

  // Writes the headers as they now stand, so a test can alter a field first and get a file that is
  // wrong in just that respect. The contents stay at their fixed offsets and the file is always
  // 260 bytes, whatever sizes the headers claim. Only e_phoff steers a copy here, so it must stay
  // within the buffer.
  std::vector<std::uint8_t> bytes() const {
    std::vector<std::uint8_t> b(kShdrs + sizeof sh);
    std::memcpy(&b[0], &eh, sizeof eh);
    std::memcpy(&b[eh.e_phoff], &ph, sizeof ph);
    for (std::uint32_t i = 0; i < 16; ++i) b[kCode + i] = static_cast<std::uint8_t>(0xa0 + i);
    std::memcpy(&b[kSyms], syms, sizeof syms);
    std::memcpy(&b[kStrs], kStrings, sizeof kStrings);
    std::memcpy(&b[kShdrs], sh, sizeof sh);
    return b;
  }
};

// Returns the message of the refusal, or an empty string if the file was accepted. Exceptions of
// other types pass through and fail the test.
std::string refusal(const std::vector<std::uint8_t>& bytes) {
  try {
    ElfImage::parse(bytes, "tiny.elf");
  } catch (const ImageError& e) {
    return e.what();
  }
  return "";
}

TEST(ElfImage, TakesASmallExecutableWithItsSymbols) {
  ElfImage img = ElfImage::parse(TinyElf().bytes(), "tiny.elf");
  ASSERT_EQ(img.segments().size(), 1u);
  EXPECT_EQ(img.segments()[0].address, 0x0c100000u);
  EXPECT_EQ(img.segments()[0].bytes.size(), 16u);
  EXPECT_EQ(img.segments()[0].memsz, 32u);
  ASSERT_TRUE(img.find("main"));
  EXPECT_EQ(img.find("main")->address, 0x0c100000u);
  // A symbol covers its address up to, but not including, address plus size: 0x0c10000f is the
  // last byte of main and 0x0c100010 is already outside.
  EXPECT_EQ(img.at(0x0c10000f)->name, "main");
  EXPECT_FALSE(img.at(0x0c100010));
}

TEST(ElfImage, RefusesWhatIsNotAnArmExecutableOrDoesNotFitItsFile) {
  struct Case {
    const char* what;
    std::function<void(TinyElf&)> change;
    const char* says;
  };
  // Several sizes are chosen to wrap in 32 bits. 0xffffffff + 84 becomes 83 and 0xfffffff0 + 16
  // becomes 0, both of which would seem to lie inside the 260-byte file. The symbol table size
  // 0xfffffff0 is a multiple of 16, so it passes as whole entries and only the bound against the
  // file refuses it.
  const Case cases[] = {
      {"relocatable object", [](TinyElf& e) { e.eh.e_type = ET_REL; }, "not an executable: a relocatable object"},
      {"core file", [](TinyElf& e) { e.eh.e_type = ET_CORE; }, "a core file"},
      {"shared object", [](TinyElf& e) { e.eh.e_type = ET_DYN; }, "a shared object"},
      {"ELF version 0", [](TinyElf& e) { e.eh.e_version = EV_NONE; }, "ELF version 0"},
      {"big-endian", [](TinyElf& e) { e.eh.e_ident[EI_DATA] = ELFDATA2MSB; }, "little-endian"},
      {"x86", [](TinyElf& e) { e.eh.e_machine = EM_386; }, "not an ARM executable"},
      {"file size over memory size", [](TinyElf& e) { e.ph.p_memsz = 4; },
       "segment 0 at 0x0c100000: its file size 16 exceeds its memory size 4"},
      {"4 GB segment", [](TinyElf& e) { e.ph.p_filesz = e.ph.p_memsz = 0xffffffff; },
       "segment 0 at 0x0c100000: 4294967295 bytes at offset 84 run past the end of the file"},
      {"segment beyond the file", [](TinyElf& e) { e.ph.p_offset = 0xfffffff0; }, "run past the end of the file"},
      {"4 G symbols", [](TinyElf& e) { e.sh[1].sh_size = 0xfffffff0; }, "symbol table of 4294967280 bytes"},
      {"symbols of one byte", [](TinyElf& e) { e.sh[1].sh_entsize = 1; }, "entries of 1 bytes, not 16"},
      {"no loadable segment", [](TinyElf& e) { e.ph.p_type = PT_NOTE; }, "no loadable segment"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TinyElf e;
    c.change(e);
    std::string err = refusal(e.bytes());
    // Requires the file name at the very start. This also catches a file that was wrongly
    // accepted, since its empty result has no such prefix.
    EXPECT_EQ(err.rfind("tiny.elf: ", 0), 0u) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
  }
  EXPECT_NE(refusal({}).find("not an ELF file"), std::string::npos);
}

TEST(ElfImage, PlacesSegmentsWithTheirZeroFillAndRefusesOnesOutsideTheMemory) {
  constexpr std::uint32_t kBase = kS3cev40.sdram.base, kSize = 0x200000;
  // The 0xee fill differs from both the code bytes (0xa0 to 0xaf) and the zero fill, so an
  // untouched byte can be told from a copied or cleared one.
  std::vector<std::uint8_t> mem(kSize, 0xee);
  ElfImage::parse(TinyElf().bytes(), "tiny.elf").place(mem.data(), kBase, kSize);
  EXPECT_EQ(mem[0x100000 - 1], 0xee);
  EXPECT_EQ(mem[0x100000], 0xa0);
  EXPECT_EQ(mem[0x100000 + 15], 0xaf);
  EXPECT_EQ(mem[0x100000 + 16], 0) << "the part the file does not hold is cleared";
  EXPECT_EQ(mem[0x100000 + 31], 0);
  EXPECT_EQ(mem[0x100000 + 32], 0xee);

  // The last word of the memory holds 4 bytes of a 32-byte segment: refused, nothing written.
  std::fill(mem.begin(), mem.end(), 0xee);
  TinyElf e;
  // Only the physical address moves, while p_vaddr stays valid, so the refusal shows that
  // placement goes by p_paddr.
  e.ph.p_paddr = kBase + kSize - 4;
  try {
    ElfImage::parse(e.bytes(), "tiny.elf").place(mem.data(), kBase, kSize);
    ADD_FAILURE() << "placed a segment past the end";
  } catch (const ImageError& err) {
    EXPECT_NE(std::string(err.what()).find("lies outside SDRAM"), std::string::npos) << err.what();
  }
  // The segment's fourth byte would have landed here, so a copy cut off at the end of memory would
  // show.
  EXPECT_EQ(mem[kSize - 1], 0xee);
}

TEST(ElfImage, ASegmentWithoutFileBytesIsOnlyCleared) {
  TinyElf e;
  // The memory size is still 32, so all 32 bytes must become zero: 0xa0 would mean file bytes were
  // copied anyway, and 0xee that the segment was skipped.
  e.ph.p_filesz = 0;
  std::vector<std::uint8_t> mem(0x200000, 0xee);
  ElfImage::parse(e.bytes(), "tiny.elf").place(mem.data(), kS3cev40.sdram.base, 0x200000);
  EXPECT_EQ(mem[0x100000], 0);
  EXPECT_EQ(mem[0x100000 + 31], 0);
}

}  // namespace
}  // namespace sim
