// The s3cev40-sim program as a user runs it: exit statuses, messages, the
// summary line and run-to-run determinism.
#include <gelf.h>
#include <libelf.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <vector>
#include <string>

#include "common/files.h"
#include "monitor/elf_image.h"

namespace {

using testfiles::instructions_in;
using testfiles::Outcome;

// stdout and stderr together.
Outcome run(const std::string& args, const std::string& input = "/dev/null") {
  return testfiles::run_command(std::string(SIM_PROGRAM) + " " + args + " 2>&1 <" + input);
}

std::string scratch(const std::string& name) { return testfiles::scratch(TEST_OUTPUT_DIR, "program_" + name); }

std::string write_file(const std::string& name, const std::string& text) {
  return testfiles::write_file(scratch(name), text);
}

// A copy of the image named `name`, changed by `edit` through libelf and written back.
std::string edited_image(const std::string& name, const std::function<void(Elf*)>& edit) {
  std::string path = scratch(name);
  std::filesystem::copy_file(FIRMWARE_ELF, path, std::filesystem::copy_options::overwrite_existing);
  elf_version(EV_CURRENT);
  int fd = open(path.c_str(), O_RDWR);
  Elf* elf = elf_begin(fd, ELF_C_RDWR, nullptr);
  edit(elf);
  elf_flagelf(elf, ELF_C_SET, ELF_F_LAYOUT);
  elf_update(elf, ELF_C_WRITE);
  elf_end(elf);
  close(fd);
  return path;
}

// Each symbol of the image's symbol table, with its name and where it is kept.
void for_each_symbol(Elf* elf, const std::function<void(Elf_Data*, int, GElf_Sym&, const std::string&)>& each) {
  Elf_Scn* scn = nullptr;
  while ((scn = elf_nextscn(elf, scn)) != nullptr) {
    GElf_Shdr sh;
    gelf_getshdr(scn, &sh);
    if (sh.sh_type != SHT_SYMTAB) continue;
    Elf_Data* data = elf_getdata(scn, nullptr);
    for (std::size_t i = 0; i < sh.sh_size / sh.sh_entsize; ++i) {
      GElf_Sym s;
      gelf_getsym(data, static_cast<int>(i), &s);
      each(data, static_cast<int>(i), s, elf_strptr(elf, sh.sh_link, s.st_name));
    }
  }
}

// The function whose name holds `function`.
GElf_Sym function_symbol(Elf* elf, const std::string& function) {
  GElf_Sym found{};
  for_each_symbol(elf, [&](Elf_Data*, int, GElf_Sym& s, const std::string& name) {
    if (name.find(function) != std::string::npos && GELF_ST_TYPE(s.st_info) == STT_FUNC) found = s;
  });
  return found;
}

// A copy of the image with its first loadable segment moved to `address`.
std::string image_loaded_at(std::uint32_t address) {
  return edited_image("moved_segment.elf", [address](Elf* elf) {
    GElf_Phdr ph;
    for (int i = 0; gelf_getphdr(elf, i, &ph); ++i) {
      if (ph.p_type != PT_LOAD) continue;
      ph.p_paddr = ph.p_vaddr = address;
      gelf_update_phdr(elf, i, &ph);
      break;
    }
  });
}

// A copy of the image whose `main` symbol points at another function.
std::string image_entering(const std::string& function) {
  return edited_image("entering_" + function + ".elf", [&function](Elf* elf) {
    GElf_Addr target = function_symbol(elf, function).st_value;
    for_each_symbol(elf, [target](Elf_Data* data, int index, GElf_Sym& s, const std::string& name) {
      if (name != "main") return;
      s.st_value = target;
      gelf_update_sym(data, index, &s);
      elf_flagdata(data, ELF_C_SET, ELF_F_DIRTY);
    });
  });
}

// A copy of the image with an undefined instruction at the start of `function`.
std::string image_trapping_in(const std::string& function) {
  return edited_image("trapping_in_" + function + ".elf", [&function](Elf* elf) {
    GElf_Addr at = function_symbol(elf, function).st_value;
    Elf_Scn* scn = nullptr;
    while ((scn = elf_nextscn(elf, scn)) != nullptr) {
      GElf_Shdr sh;
      gelf_getshdr(scn, &sh);
      if (sh.sh_type != SHT_PROGBITS || at < sh.sh_addr || at + 4 > sh.sh_addr + sh.sh_size) continue;
      Elf_Data* data = elf_getdata(scn, nullptr);
      const std::uint32_t kUndefined = 0xe7f000f0;
      std::memcpy(static_cast<char*>(data->d_buf) + (at - sh.sh_addr), &kUndefined, 4);
      elf_flagdata(data, ELF_C_SET, ELF_F_DIRTY);
    }
  });
}

TEST(Program, HeadlessRunEndsNormallyWithASummaryLine) {
  Outcome r = run("--headless --speed max --run-for 2s --serial none " + std::string(FIRMWARE_ELF));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("virtual 2.0"), std::string::npos) << r.output;
  EXPECT_NE(instructions_in(r.output), "") << r.output;
  EXPECT_NE(r.output.find("real time"), std::string::npos) << r.output;
}

// Start-up, calibration, the main screen and the console: nothing the
// firmware does is refused or left unmodelled, so stderr has the summary only.
TEST(Program, ANormalRunReportsNothingButTheSummary) {
  Outcome r = run("--headless --speed max --run-for 10s --serial none " + std::string(FIRMWARE_ELF));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(std::regex_match(r.output, std::regex("s3cev40-sim: virtual [^\n]*real time\n"))) << r.output;
}

// The start of sys_init, register by register, with virtual time and PC.
TEST(Program, TraceMmioNamesEveryRegisterAccess) {
  Outcome r = run("--headless --run-for 1ms --serial none --trace-mmio " + std::string(FIRMWARE_ELF));
  ASSERT_EQ(r.status, 0) << r.output;
  // The value, then its register's fields where the value has any set.
  std::regex line(R"(^[0-9]+\.[0-9]{9}s pc=0x0c1[0-9a-f]{5} W32 (\w+)\.(\w+) = (0x[0-9a-f]+)(  \[(.*)\])?$)");
  std::vector<std::string> seen, fields;
  std::istringstream in(r.output);
  for (std::string l; std::getline(in, l) && seen.size() < 4;) {
    std::smatch m;
    if (!std::regex_match(l, m, line)) continue;
    seen.push_back(m[1].str() + "." + m[2].str() + "=" + m[3].str());
    fields.push_back(m[5].str());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"watchdog.WTCON=0x0", "intc.INTMSK=0xfbffffff",
                                            "clock_power.LOCKTIME=0xfff", "clock_power.PLLCON=0x38021"}))
      << r.output.substr(0, 2000);
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_EQ(fields[0], "") << "no field of WTCON is set";
  EXPECT_EQ(fields[3], "MDIV=0x38 PDIV=2 SDIV=1") << "64 MHz from the 8 MHz crystal";
}

// --trace-mmio=FILTER prints only what it selects; a bad filter is refused.
TEST(Program, TraceMmioFilterSelectsRegisters) {
  Outcome r = run("--headless --run-for 6s --serial none --trace-mmio=uart0.UTXH,intc.I_ISPC " +
                  std::string(FIRMWARE_ELF));
  ASSERT_EQ(r.status, 0) << r.output.substr(0, 2000);
  std::regex line(R"(^[0-9]+\.[0-9]{9}s pc=0x[0-9a-f]{8} [RW][0-9]+ (\w+\.\w+) = )");
  std::map<std::string, int> seen;
  std::istringstream in(r.output);
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    if (std::regex_search(l, m, line)) ++seen[m[1].str()];
  }
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_GT(seen["uart0.UTXH"], 100) << "the console's banner, byte by byte";
  EXPECT_GT(seen["intc.I_ISPC"], 0);
  Outcome bad = run("--headless --run-for 1ms --trace-mmio=0x10-0x1 " + std::string(FIRMWARE_ELF));
  EXPECT_EQ(bad.status, 2) << bad.output;
  EXPECT_NE(bad.output.find("--trace-mmio"), std::string::npos) << bad.output;
}

// A name that selects nothing is refused with every name that could be
// given, so that an empty trace always means a quiet board.
TEST(Program, TraceMmioRefusesNamesThatSelectNothing) {
  struct Case {
    const char* filter;
    int status;
  } cases[] = {{"bdma0", 2},       {"uart0.FOO", 2}, {"IISFIFO", 2}, {"uart0,nosuch.UTXH", 2}, {"bdma", 0},
               {"iis.iisfif", 0},  {"IISFIF", 0},    {"timers", 0},  {"sdram", 0},             {"0x0-0x3", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    Outcome r = run("--headless --run-for 1ms --serial none --trace-mmio=" + std::string(c.filter) + " " + FIRMWARE_ELF);
    EXPECT_EQ(r.status, c.status) << r.output.substr(0, 2000);
    if (c.status) {
      EXPECT_NE(r.output.find("--trace-mmio: nothing is named \""), std::string::npos) << r.output;
      EXPECT_NE(r.output.find("\n  bdma: BDCON0 "), std::string::npos) << r.output;
      EXPECT_NE(r.output.find("\n  iis: IISCON IISMOD IISPSR IISFCON IISFIF\n"), std::string::npos) << r.output;
      EXPECT_NE(r.output.find("\n  sdram (memory)"), std::string::npos) << r.output;
    }
  }
}

// A skipped wait is told of where a filter selects a register it polls:
// the touch screen's pen-down pin, not the console or a delay loop.
TEST(Program, TraceMmioFilterTellsOfTheWaitsOnItsRegistersOnly) {
  auto skips = [](const std::string& filter) {
    Outcome r = run("--headless --run-for 10s --serial none --trace-mmio" + filter + " " + FIRMWARE_ELF);
    EXPECT_EQ(r.status, 0) << r.output.substr(0, 2000);
    int n = 0;
    std::istringstream in(r.output);
    for (std::string l; std::getline(in, l);) n += l.find("of a pure wait") != std::string::npos;
    return n;
  };
  int all = skips(""), pen = skips("=ports.PDATG"), console = skips("=uart0");
  EXPECT_GT(pen, 0);
  EXPECT_GT(all, pen) << "the delay loops, which read no register";
  EXPECT_EQ(console, 0);
}

TEST(Program, TheSameRunTwiceExecutesTheSameInstructions) {
  std::string args = "--headless --speed max --run-for 6s --serial none " + std::string(FIRMWARE_ELF);
  Outcome a = run(args), b = run(args);
  ASSERT_EQ(a.status, 0) << a.output;
  EXPECT_EQ(instructions_in(a.output), instructions_in(b.output));
}

TEST(Program, UnusableInputsExitWithStatusTwoNamingTheFile) {
  std::string not_elf = write_file("not_an_elf.txt", "hello\n");
  std::string bad_script = write_file("bad_script.txt", "0s uart \"ok\"\n1s fly away\n");
  // The image's header, in a sparse file one byte longer than an image may be.
  std::string huge = scratch("huge.elf");
  std::filesystem::copy_file(FIRMWARE_ELF, huge, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::resize_file(huge, 64 * 1024 * 1024 + 1);
  std::string dir = scratch("a_directory");
  std::filesystem::create_directories(dir);
  struct Case {
    std::string args;
    std::string says;
  } cases[] = {
      {"--headless /no/such/image.elf", "/no/such/image.elf: cannot open"},
      {"--headless " + not_elf, not_elf + ": not an ELF"},
      {"--headless " + std::string(SIM_PROGRAM), std::string(SIM_PROGRAM) + ": not a 32-bit ELF"},
      {"--headless " + image_loaded_at(0x0d000000), "lies outside SDRAM"},
      {"--headless --script " + bad_script + " " + FIRMWARE_ELF, bad_script + ":2: unknown action"},
      {"--headless --run-for soon " + std::string(FIRMWARE_ELF), "--run-for"},
      {"--headless --speed fast " + std::string(FIRMWARE_ELF), "--speed"},
      {"--headless --serial carrier-pigeon " + std::string(FIRMWARE_ELF), "--serial"},
      {"--headless --speed 1e-300 " + std::string(FIRMWARE_ELF), "--speed: expected a number from 0.001"},
      {"--headless --speed 1e300 " + std::string(FIRMWARE_ELF), "--speed: expected a number from 0.001"},
      {"--headless " + dir, dir + ": is a directory"},
      {"--headless /dev/zero", "/dev/zero: not an ELF file"},
      {"--headless " + huge, huge + ": 67108865 bytes: longer than any firmware image could be"},
      {"--headless --script " + dir + " " + FIRMWARE_ELF, "--script " + dir + ": is a directory"},
      {"--headless --script /dev/zero " + std::string(FIRMWARE_ELF), "--script /dev/zero: is longer than any script"},
      {"--headless --preload " + dir + "@0x0c500000 " + FIRMWARE_ELF,
       "--preload " + dir + "@0x0c500000: " + dir + ": is a directory"},
      {"--headless --preload /dev/zero@0x0c500000 " + std::string(FIRMWARE_ELF),
       "--preload /dev/zero@0x0c500000: /dev/zero: is longer than the SDRAM from 0x0c500000 on"},
      {"--headless --mic " + dir + " " + FIRMWARE_ELF, "--mic " + dir + ": is a directory"},
      {"--headless --mic " + not_elf + " " + FIRMWARE_ELF, "--mic " + not_elf + ": cannot read the sound file"},
      {"--headless --audio-out " + dir + " " + FIRMWARE_ELF, "--audio-out " + dir + ": cannot write"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    Outcome r = run(c.args);
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
  }
}

// Input without end is taken at the line's rate; the rest waits in the pipe.
TEST(Program, EndlessInputOnStdinIsTakenAtTheLineRate) {
  Outcome r = run("--headless --run-for 2s --serial stdio " + std::string(FIRMWARE_ELF), "/dev/zero");
  EXPECT_EQ(r.status, 0) << r.output.substr(r.output.size() > 2000 ? r.output.size() - 2000 : 0);
  EXPECT_NE(r.output.find("virtual 2.0"), std::string::npos);
}

TEST(Program, AFailedExpectationExitsWithStatusOne) {
  std::string script = write_file("expect.txt",
                                  "0s wait-uart \"Pasos por minuto: 60\" 20s\n"
                                  "+100ms expect-uart \"Pasos por minuto: 61\"\n"
                                  "+100ms quit\n");
  Outcome r = run("--headless --serial none --script " + script + " " + FIRMWARE_ELF);
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find(":2"), std::string::npos) << r.output;
}

TEST(Program, AWaitThatRunsOutFailsTheRun) {
  std::string script = write_file("wait.txt", "0s wait-uart \"never printed\" 500ms\n+1s quit\n");
  Outcome r = run("--headless --serial none --script " + script + " " + FIRMWARE_ELF);
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("timed out"), std::string::npos) << r.output;
}

TEST(Program, MainReturningStopsTheBoardWithStatusThree) {
  Outcome r = run("--headless --run-for 1s --serial none " + image_entering("segs_off"));
  EXPECT_EQ(r.status, 3) << r.output;
  EXPECT_NE(r.output.find("main returned"), std::string::npos) << r.output;
}

// An image that never stops the watchdog is reset by it, as on the board:
// here sys_recovery, entered in system mode, where it hangs.
TEST(Program, AWatchdogResetStopsTheBoardWithStatusThree) {
  Outcome r = run("--headless --run-for 20s --serial none --start-mode sys " + image_entering("sys_recovery"));
  EXPECT_EQ(r.status, 3) << r.output;
  EXPECT_NE(r.output.find("watchdog reset"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("pc 0x0c1"), std::string::npos) << r.output;
}

// The firmware's fatal trap loops for ever: the board runs on, but the run
// ends then, with a status of its own, the firmware's message and what led
// there; a guest exception that no handler reports has its own; with
// --on-fatal continue the run goes on as if nothing happened.
TEST(Program, FatalTrapsAndGuestExceptionsEndTheRunWithStatusesOfTheirOwn) {
  sim::ElfImage image = sim::ElfImage::load(FIRMWARE_ELF);
  auto at = [&](const std::string& f) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08x", image.find(f)->address);
    return std::string(b);
  };
  auto words = [](const std::string& name, std::uint32_t w) {
    return testfiles::write_file(scratch(name), std::string(reinterpret_cast<const char*>(&w), 4));
  };
  std::string to_nowhere = words("jump_to_nowhere.bin", 0xe3a0f201);  // mov pc, #0x10000000
  std::string forever = words("loop_forever.bin", 0xeafffffe);        // b .
  std::string trapping = image_trapping_in("rtc_init");
  struct Case {
    std::string what, args;
    int status;
    std::string says;
  } cases[] = {
      {"an undefined instruction", "--run-for 10s " + trapping, 5,
       "s3cev40-sim: the firmware stopped in a fatal trap: *** ERROR FATAL: ejecutando isr_UNDEF_dummy (at "
       "5.16"},
      {"named with the instruction", "--run-for 10s " + trapping, 5,
       ", after an undefined instruction at pc " + at("rtc_init") + " in rtc_init)"},
      {"a jump to nowhere", "--run-for 10s --preload " + to_nowhere + "@" + at("rtc_init") + " " + FIRMWARE_ELF, 5,
       "isr_PABORT_dummy (at 5.16"},
      {"an abort no handler reports",
       "--run-for 10s --preload " + to_nowhere + "@" + at("rtc_init") + " --preload " + forever + "@" +
           at("isr_PABORT_dummy") + " " + FIRMWARE_ELF,
       6, "s3cev40-sim: guest exception: prefetch abort at pc 0x10000000 at 5.16"},
      {"continued", "--run-for 10s --on-fatal continue " + trapping, 0, "virtual 10.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome r = run("--headless --serial none " + c.args);
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    if (c.status) {
      EXPECT_NE(r.output.find("virtual 5.2"), std::string::npos) << "the run ends after the trap";
    }
  }
}

}  // namespace
