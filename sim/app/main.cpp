// s3cev40-sim: runs a firmware image on the simulated S3CEV40 board.
#include <CLI/CLI.hpp>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>

#include "app/options.h"
#include "app/session.h"

int main(int argc, char** argv) {
  // A long run must not grow with use. Each web server thread would keep a
  // malloc arena of its own, and a board's large buffers (SDRAM, pictures),
  // once freed, would raise glibc's mmap threshold so that the next board's
  // come from the heap and stay there after a restart: two arenas, and large
  // blocks always mapped and so given back.
  mallopt(M_ARENA_MAX, 2);
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  sim::app::Options opt;
  CLI::App cli{"S3CEV40 board simulator: runs IMAGE.elf as the board would."};
  if (int rc = sim::app::parse_options(cli, opt, argc, argv); rc >= 0) return rc;
  return sim::app::run_session(opt);
}
