// Fuzz target: a whole run on an arbitrary deck. The meteorology file is a fixed one of two days
// (so that a huge NPER ends quickly at its end-of-file diagnostic), the report goes to a null
// device of the process's own, and every other unit gets a name of its own in the fuzz folder, so
// that no run waits for a name at the terminal. A run must end with a stop (RunStop, status 0 or
// 1); another exception escaping the model and any sanitizer finding are findings. So is a result
// that is not finite: a concentration, a sum or a five-highest value of a run that ended
// normally, and the sums and tables of any run, whose hour is checked before it enters them.
#include <stdio.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "dispersion/HourlyConcentrations.h"
#include "driver/RunDriver.h"
#include "met/MetFile.h"
#include "records/RecordFile.h"
#include "records/Stop.h"
#include "support/PrivateDevice.h"

namespace {

std::vector<std::string> makeNames() {
  const auto dir = kvfuzz::workDir();
  const std::string met = (dir / "met.bin").string();
  kv::RecordFile f;
  f.openWrite(met, 11);
  kv::RecordBuffer rec(1024);
  kv::putMetHeader(rec, kv::MetFileHeader{14732, 88, 14735, 88});
  f.write(rec);
  for (int day = 1; day <= 2; ++day) {
    kv::MetDayRecord d;
    d.IYRM = 88;
    d.IWORD2 = day;
    d.DAYM = static_cast<float>(day);
    for (size_t i = 0; i < 24; ++i) {
      // Every class, a calm hour, winds from all round and a mixing height that changes.
      d.IKST[i] = 1 + static_cast<int32_t>(i % 7);
      d.QU[i] = i == 5 ? 0.5f : 1.0f + static_cast<float>(i % 9);
      d.TEMP[i] = 270.0f + static_cast<float>(i);
      d.AFV[i] = static_cast<float>((i * 15) % 360);
      d.FV[i] = i == 6 ? d.FV[i - 1] : static_cast<float>((i * 15 + 7) % 360);
      d.HMIX[2 * i] = 300.0f + 50.0f * static_cast<float>(i);
      d.HMIX[2 * i + 1] = 900.0f;
    }
    kv::putMetDay(rec, d);
    f.write(rec);
  }
  f.end();
  f.close();
  std::vector<std::string> names{met};
  for (int k = 1; k <= 9; ++k) names.push_back((dir / ("unit-" + std::to_string(k))).string());
  return names;
}

template <class Table>
bool allFinite(const Table& t) {
  for (const float v : t.a) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// The sums and tables that the hours enter (finite after any run) and the hour's and period's
// concentrations (finite after a run that ended normally).
bool resultsFinite(const kv::Run& run, bool ended) {
  const kv::Averages& av = run.averages;
  if (!allFinite(av.HI5V) || !allFinite(av.SUMAV) || !allFinite(av.PORSUM)) return false;
  if (!ended) return true;
  const kv::Results& res = run.results;
  return allFinite(res.TOTALL) && allFinite(res.CONTR) && allFinite(res.PTOTAL) &&
         allFinite(res.PCONTR);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 16384) return -1;
  static const std::vector<std::string> names = makeNames();
  static std::FILE* out = kvtest::openNullStream("w");
  std::FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "r");
  // The run as the program makes it (runProgram), with the run's state kept for the checks.
  auto run = std::make_unique<kv::Run>(in, out);
  auto work = std::make_unique<kv::DispersionWork>();
  run->units.setArguments(names);
  int status = 0;
  try {
    kv::runModel(*run, *work);
  } catch (const kv::RunStop& stop) {
    status = stop.status;
  }
  if (status != 0 && status != 1) __builtin_trap();
  if (!resultsFinite(*run, status == 0)) __builtin_trap();
  if (status != 0) run->units.keepIncomplete();
  try {
    run->units.closeAll();
    run->units.print.finish();
  } catch (const kv::RunStop&) {
  }
  run.reset();
  std::fclose(in);
  return 0;
}
