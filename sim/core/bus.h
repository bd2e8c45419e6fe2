#pragma once
// The board's memory map: RAM backed by host buffers, and the memory-mapped
// registers, each access dispatched to the model that owns the address. The
// CPU maps RAM into its engine itself; DMA masters and the host reach RAM
// through here, so that their accesses are bounds-checked and traced in one
// place. Accesses can be traced by register name.
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/device.h"
#include "core/span.h"

namespace sim {

class Bus {
 public:
  // Guest memory over a host buffer of `size` bytes.
  struct Ram {
    std::string name;
    std::uint32_t base, size;
    std::uint8_t* data;
    bool holds(std::uint32_t addr, std::uint32_t len) const {
      return Span{base, size}.holds(addr, len);
    }
    // The host bytes of [addr, addr + len), or nullptr when not all here.
    std::uint8_t* at(std::uint32_t addr, std::uint32_t len) const {
      return holds(addr, len) ? data + (addr - base) : nullptr;
    }
  };

  explicit Bus(Diagnostics& diag) : diag_(diag) {}

  // Throws std::logic_error when the region overlaps one already attached.
  void attach(Device& d);
  const Ram& attach(Ram ram);
  Device* find(std::uint32_t addr) const;
  const std::vector<Device*>& devices() const { return devices_; }
  const std::deque<Ram>& rams() const { return rams_; }
  // Host view of [addr, addr + len); nullptr unless it all lies in one RAM region.
  std::uint8_t* ram(std::uint32_t addr, std::uint32_t len) const;

  // Accesses of `width` bytes; false when nothing at the address serves them.
  // `master` names a bus master other than the CPU (a DMA channel), which the
  // trace then shows instead of the CPU's PC.
  bool read(std::uint32_t addr, unsigned width, std::uint32_t& value, const char* master = nullptr);
  bool write(std::uint32_t addr, std::uint32_t value, unsigned width, const char* master = nullptr);
  // A master's fetch of `len` bytes of RAM at once (a frame of the LCD): its
  // host view, or nullptr outside RAM. Traced as one access.
  const std::uint8_t* fetch(const char* master, std::uint32_t addr, std::uint32_t len);

  // What a read at `addr` would give, without effect (see Device::peek);
  // RAM holds until written. Nothing where nothing can be read so.
  std::optional<Device::Peek> peek(std::uint32_t addr, unsigned width) const;

  // Every access, formatted "time pc R/W device.REG value", goes to `sink`;
  // with `select`, only those it accepts (by address, block and register;
  // RAM is the block of its name, without a register). `describe` may add to
  // the line: describe_fields gives the value by its register's fields.
  using TraceSelect = std::function<bool(std::uint32_t addr, const std::string& block, const char* reg)>;
  using TraceDescribe =
      std::function<std::string(const Device& d, std::uint32_t offset, std::uint32_t value, unsigned width)>;
  static std::string describe_fields(const Device& d, std::uint32_t offset, std::uint32_t value, unsigned width);
  void set_trace(std::function<void(const std::string&)> sink, TraceSelect select = {}, TraceDescribe describe = {}) {
    trace_ = std::move(sink);
    select_ = std::move(select);
    describe_ = std::move(describe);
  }
  // Whether an access at `addr` would be traced; whether any might be.
  bool traces(std::uint32_t addr) const;
  bool tracing() const { return static_cast<bool>(trace_); }

  // Told of every write that a master other than the CPU (a DMA channel)
  // makes into RAM: the debugger's watchpoints see those too. One listener.
  using MasterWrites = std::function<void(std::uint32_t addr, unsigned width)>;
  void watch_master_writes(MasterWrites f) { master_writes_ = std::move(f); }
  // Whether each access is looked at (a trace, a debugger's watchpoints): a
  // master then makes its accesses through here one by one, never in a burst.
  bool sees_each_access() const { return tracing() || static_cast<bool>(master_writes_); }

 private:
  const Ram* ram_at(std::uint32_t addr, std::uint32_t len) const;
  void check_free(std::uint32_t base, std::uint32_t size, const std::string& name) const;
  void trace(char dir, std::uint32_t addr, const Device& d, std::uint32_t value, unsigned width, const char* master);
  void trace_ram(char dir, std::uint32_t addr, const Ram& r, std::uint32_t value, unsigned width, const char* master);
  std::string who(const char* master) const;

  Diagnostics& diag_;
  std::vector<Device*> devices_;  // sorted by base
  std::deque<Ram> rams_;          // a reference handed out stays valid
  std::function<void(const std::string&)> trace_;
  TraceSelect select_;
  TraceDescribe describe_;
  MasterWrites master_writes_;
};

}  // namespace sim
