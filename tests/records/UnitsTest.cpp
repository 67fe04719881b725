#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "records/Units.h"
#include "support/Stops.h"

namespace kv {
namespace {

std::string tempPath(const std::string& name) {
  return testing::TempDir() + "kv_units_" + name;
}

std::string fileText(const std::string& path) {
  std::string s;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return s;
  int c;
  while ((c = std::getc(f)) != EOF) s.push_back(static_cast<char>(c));
  std::fclose(f);
  return s;
}

void writeText(const std::string& path, const std::string& s) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fputs(s.c_str(), f);
  std::fclose(f);
}

TEST(Units, NamesBindInTheOrderOfFirstUse) {
  Units u(nullptr, nullptr);
  u.setArguments({"first.bin", "second.bin", "third.bin"});
  EXPECT_EQ(u.nameOf(12), "first.bin");
  EXPECT_EQ(u.nameOf(10), "second.bin");
  EXPECT_EQ(u.nameOf(12), "first.bin");
  EXPECT_EQ(u.nameOf(1), "third.bin");
}

TEST(Units, NoNameAndNoTerminalStops) {
  Units u(nullptr, nullptr);
  u.setArguments({"only.bin"});
  u.setConsole(tempPath("no/such/terminal"));
  EXPECT_EQ(u.nameOf(11), "only.bin");
  testing::internal::CaptureStderr();
  EXPECT_TRUE(kvtest::stopsWithDiagnostic([&] { u.nameOf(15); }));
  std::string msg = testing::internal::GetCapturedStderr();
  EXPECT_NE(msg.find("unit 15"), std::string::npos) << msg;
}

TEST(Units, MissingNameIsAskedForOnTheTerminal) {
  // The prompt overwrites its own copy at the front of this stand-in terminal, and the answer
  // follows it: a prompt of any other length would read a different name.
  const std::string prompt =
      "File name missing or blank - please enter file name\nUNIT 13 (averaging-period "
      "concentrations)? ";
  std::string console = tempPath("console");
  writeText(console, prompt + "  answer.bin \n");
  Units u(nullptr, nullptr);
  u.setConsole(console);
  u.setArguments({" "});  // a blank name counts as missing
  EXPECT_EQ(u.nameOf(13), "answer.bin");
  EXPECT_EQ(fileText(console), prompt + "  answer.bin \n");
}

TEST(Units, FilesConnectOnFirstUse) {
  std::string a = tempPath("ten.bin"), b = tempPath("cards.txt");
  Units u(nullptr, nullptr);
  u.setArguments({a, b});
  RecordFile& ten = u.output(10);
  EXPECT_EQ(&ten, &u.output(10));
  EXPECT_EQ(ten.path(), a);
  EXPECT_EQ(ten.unit(), 10);
  RecordBuffer r;
  r.put(int32_t{1});
  ten.write(r);
  u.writeCardImage("FIRST CARD");
  u.writeCardImage("SECOND");
  u.closeAll();  // no end marks
  EXPECT_EQ(fileText(a), std::string("\x4B\x04\x01\x00\x00\x00\x04", 7));
  EXPECT_EQ(fileText(b), "FIRST CARD\r\nSECOND\r\n");
}

TEST(Units, TwoUnitsOnOneFileStopBeforeOpening) {
  // "./same.bin" and "same.bin" are one file: the second binding is refused, naming both units.
  Units u(nullptr, nullptr);
  const std::string dir = testing::TempDir();
  u.setArguments({dir + "kv_units_same.bin", dir + "./kv_units_same.bin"});
  EXPECT_EQ(u.nameOf(12), dir + "kv_units_same.bin");
  testing::internal::CaptureStderr();
  EXPECT_TRUE(kvtest::stopsWithDiagnostic([&] { u.nameOf(13); }));
  const std::string msg = testing::internal::GetCapturedStderr();
  EXPECT_NE(msg.find("units 12 and 13"), std::string::npos) << msg;
  std::remove((dir + "kv_units_same.bin").c_str());
}

TEST(Units, AStopKeepsWhatWasWrittenAsIncompleteAndTouchesNoFinalFile) {
  const std::string written = tempPath("stopped.bin"), read = tempPath("read.bin");
  std::remove((written + ".incomplete").c_str());
  std::remove((read + ".incomplete").c_str());
  writeText(written, "an earlier run's file");
  writeText(read, std::string("\x4B\x01\x07\x01\x82", 5));
  {
    Units u(nullptr, nullptr);
    u.setArguments({written, read});
    u.scratch.clear();
    u.scratch.putText("A");
    u.output(12).write(u.scratch);
    RecordBuffer rec;
    ASSERT_TRUE(u.update(13).read(rec));
    u.keepIncomplete();
    u.closeAll();
  }
  // K, then the one-byte record framed 1 'A' 1, and no end mark: the file is not complete.
  EXPECT_EQ(fileText(written + ".incomplete"), std::string("\x4B\x01"
                                                           "A"
                                                           "\x01",
                                                           4));
  EXPECT_EQ(fileText(written), "an earlier run's file");
  // The file that was only read keeps every byte, and the copy it was continued in is gone.
  EXPECT_EQ(fileText(read), std::string("\x4B\x01\x07\x01\x82", 5));
  EXPECT_EQ(fileText(read + ".incomplete"), "");
}

// The normal end puts every output in place; a unit 14 bound for the end of a segment that the
// run never reached holds no record, and the restart record already there stays as it was.
TEST(Units, TheEndPutsOutputsInPlaceAndKeepsARestartRecordNotRewritten) {
  const std::string ten = tempPath("end10.bin"), restart = tempPath("end14.bin");
  writeText(ten, "an earlier run's file");
  writeText(restart, "an earlier segment's record");
  {
    Units u(nullptr, nullptr);
    u.setArguments({ten, restart});
    u.scratch.clear();
    u.scratch.putText("A");
    u.output(10).write(u.scratch);
    u.output(14);
    EXPECT_EQ(fileText(ten), "an earlier run's file");
    u.commitOutputs();
  }
  EXPECT_EQ(fileText(ten), std::string("\x4B\x01"
                                       "A"
                                       "\x01",
                                       4));
  EXPECT_EQ(fileText(restart), "an earlier segment's record");
}

}  // namespace
}  // namespace kv
