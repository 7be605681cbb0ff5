// Reading a configuration text in a fresh start directory, for the reader tests.
#pragma once

#include <string>

#include "config/reader.h"
#include "harness/temp_dir.h"

namespace qo::config::test {

struct Reading {
  ConfigResult result;
  Settings settings;
};

class ReadFixture {
 public:
  // Reads `text` as the file's bytes, the start directory being this fixture's.
  Reading Read(const std::string& text, bool run_checks = true, bool parameters = false) const {
    Reading reading;
    reading.result = ReadConfigurationText(text, Request(run_checks, parameters), reading.settings);
    return reading;
  }
  // Reads the file QUILLOAK.CNF of the start directory (written first unless null).
  Reading ReadFile(const char* text, bool run_checks = true) const {
    if (text != nullptr) dir_.Write("QUILLOAK.CNF", text);
    Reading reading;
    reading.result = ReadConfiguration(Request(run_checks, false), reading.settings);
    return reading;
  }
  ReadRequest Request(bool run_checks, bool parameters) const {
    ReadRequest request;
    request.file_path = ConfigurationPath(dir_.path());
    request.start_directory = dir_.path();
    request.run_checks = run_checks;
    request.started_with_parameters = parameters;
    return request;
  }
  const qo::test::TempDir& dir() const { return dir_; }

 private:
  qo::test::TempDir dir_;
};

}  // namespace qo::config::test
