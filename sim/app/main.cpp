// s3cev40-sim: runs a firmware image on the simulated S3CEV40 board.
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>

#include "app/options.h"
#include "app/session.h"

int main(int argc, char** argv) {
  sim::app::Options opt;
  CLI::App cli{"S3CEV40 board simulator: runs IMAGE.elf as the board would."};
  if (int rc = sim::app::parse_options(cli, opt, argc, argv); rc >= 0) return rc;
  return sim::app::run_session(opt);
}
