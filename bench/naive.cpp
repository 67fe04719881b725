// The naive reference of the capacity year: the hourly concentrations of the flat compute-only
// case written as the model's formulas read, in one thread, with the C library's float
// exponential and power, and none of the model's shortcuts (no bearing index, no early sector
// test, no lanes):
//
//     kvbench_naive CASE MET.TABLE [DAYS [SOURCES]]
//
// CASE is naive-case.txt of gen_case.py, MET.TABLE the case's weather. For every hour, every
// receptor and every source: the downwind and crosswind distances; upwind pairs are skipped;
// the plume rise once per source and hour; the gradual rise within the distance to final rise;
// the kernel (mixing-height screen, sector test, sigma-z, the Gaussian terms and the images
// between ground and lid); the decay of a pair that receives something; the sums of the hour
// and the period. Calm hours (below
// 1.009 m/s with the rounded flow vector of the hour before) give zeros. It prints a checksum,
// so that nothing can be left out, and is built with the model's flags. The benchmark runs it
// beside the model and gives the model's times as ratios to it, which a change of machine or
// machine load moves far less than the seconds.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Source {
  float x, y, q, h, t, d, v, fprime;
};

struct Hour {
  int kst;
  float u, t, dir, hl;
};

struct Rise {
  float hfin, dhfin, xfin, ustk, hstk, fbuoy;
};

float sigmaZ(float x, int kst) {
  struct Row {
    float lower, a, b;
  };
  static const Row A[] = {{0.5f, 453.85f, 2.1166f}, {0.4f, 346.75f, 1.7283f},
                          {0.3f, 258.89f, 1.4094f}, {0.25f, 217.41f, 1.2644f},
                          {0.2f, 179.52f, 1.1262f}, {0.15f, 170.22f, 1.0932f},
                          {0.1f, 158.08f, 1.0542f}, {0.0f, 122.8f, 0.9447f}};
  static const Row B[] = {
      {0.4f, 109.3f, 1.0971f}, {0.2f, 98.483f, 0.98332f}, {0.0f, 90.673f, 0.93198f}};
  static const Row C[] = {{0.0f, 61.141f, 0.91465f}};
  static const Row D[] = {{30.0f, 44.053f, 0.51179f}, {10.0f, 36.65f, 0.56589f},
                          {3.0f, 33.504f, 0.60486f},  {1.0f, 32.093f, 0.64403f},
                          {0.3f, 32.093f, 0.81066f},  {0.0f, 34.459f, 0.86974f}};
  static const Row E[] = {
      {40.0f, 47.618f, 0.29592f}, {20.0f, 35.42f, 0.37615f}, {10.0f, 26.97f, 0.46713f},
      {4.0f, 24.703f, 0.50527f},  {2.0f, 22.534f, 0.57154f}, {1.0f, 21.628f, 0.63077f},
      {0.3f, 21.628f, 0.7566f},   {0.1f, 23.331f, 0.81956f}, {0.0f, 24.26f, 0.8366f}};
  static const Row F[] = {{60.0f, 34.219f, 0.21716f}, {30.0f, 27.074f, 0.27436f},
                          {15.0f, 22.651f, 0.32681f}, {7.0f, 17.836f, 0.41507f},
                          {3.0f, 16.187f, 0.4649f},   {2.0f, 14.823f, 0.54503f},
                          {1.0f, 13.953f, 0.63227f},  {0.7f, 13.953f, 0.68465f},
                          {0.2f, 14.457f, 0.78407f},  {0.0f, 15.209f, 0.81558f}};
  const Row* rows = A;
  int n = 8;
  switch (kst) {
    case 2:
      if (x > 35.0f) return 5000.0f;
      rows = B, n = 3;
      break;
    case 3:
      rows = C, n = 1;
      break;
    case 4:
      rows = D, n = 6;
      break;
    case 5:
      rows = E, n = 9;
      break;
    case 6:
      rows = F, n = 10;
      break;
    default:
      if (x > 3.11f) return 5000.0f;
  }
  int k = 0;
  while (k + 1 < n && !(x >= rows[k].lower)) ++k;
  const float sz = rows[k].a * std::pow(x, rows[k].b);
  return kst >= 2 && kst <= 6 && sz > 5000.0f ? 5000.0f : sz;
}

float term(float d, float T) {
  const float a = d * d / T;
  return a >= 50.0f ? 0.0f : std::exp(-a);
}

// Concentration per unit emission; x becomes the radial distance.
float chi(float u, float z, float h, float hl, float& x, float y, int kst, float dh) {
  if (kst < 5 && (h > hl || z > hl)) return 0.0f;
  if (x < 0.001f || std::fabs(y) > 0.19891f * x) return 0.0f;
  const float r = std::sqrt(x * x + y * y);
  x = r;
  const float arc = 392.7f * r;
  float sz = sigmaZ(r, kst);
  const float grow = dh / 3.5f;
  sz = std::sqrt(sz * sz + grow * grow);
  const float T = 2.0f * sz * sz;
  if (kst >= 5 || hl >= 5000.0f) {
    if (z == 0.0f) return 0.79788f * term(h, T) / (u * sz * arc);
    return (term(z - h, T) + term(z + h, T)) / (u * sz * arc * 2.5066f);
  }
  if (sz / hl > 1.6f) return 1.0f / (u * hl * arc);
  float sum = 0.0f;
  for (int n = 1; n <= 10000; ++n) {
    const float D = static_cast<float>(n) * 2.0f * hl;
    const float t = z == 0.0f ? 2.0f * term(h - D, T) + 2.0f * term(h + D, T)
                              : term(z - h - D, T) + term(z + h - D, T) + term(z - h + D, T) +
                                    term(z + h + D, T);
    sum += t;
    if (!(t >= 0.01f)) break;
  }
  const float e = z == 0.0f ? 2.0f * term(h, T) : term(z - h, T) + term(z + h, T);
  return (e + sum) / (u * sz * arc * 2.5066f);
}

Rise plumeRise(const Source& s, const Hour& w, const float* pexp) {
  Rise r{};
  const float hs = s.h < 1.0f ? 1.0f : s.h;
  float u = w.u * std::pow(hs / 10.0f, pexp[w.kst - 1]);
  if (u < 1.0f) u = 1.0f;
  const float dt = s.t - w.t;
  const float f = s.fprime * dt / s.t;
  float hsp = hs;
  if (s.v / u < 1.5f) hsp = hs + 2.0f * s.d * (s.v / u - 1.5f);
  if (hsp < 0.0f) hsp = 0.0f;
  float dh = 3.0f * s.v * s.d / u, xf = 0.0f;
  if (w.kst <= 4) {
    if (!(w.t > s.t)) {
      const float dtc = f < 55.0f
                            ? 0.0297f * s.t * std::pow(s.v, 0.33333f) / std::pow(s.d, 0.66667f)
                            : 0.00575f * s.t * std::pow(s.v, 0.66667f) / std::pow(s.d, 0.33333f);
      if (dt >= dtc) {
        xf = f < 55.0f ? 0.049f * std::pow(f, 0.625f) : 0.119f * std::pow(f, 0.4f);
        dh = f < 55.0f ? 21.425f * std::pow(f, 0.75f) / u : 38.71f * std::pow(f, 0.6f) / u;
      }
    }
  } else {
    const float S = 9.80616f * (w.kst == 5 ? 0.02f : 0.035f) / w.t;
    const float dtc = 0.019582f * w.t * s.v * std::sqrt(S);
    if (!(w.t > s.t) && dt >= dtc) {
      dh = 2.6f * std::pow(f / (u * S), 0.333333f);
      xf = 0.0020715f * u / std::sqrt(S);
    } else {
      const float m = 1.5f * std::pow(w.t * s.v * s.v * s.d * s.d / (4.0f * s.t * u), 0.333333f) /
                      std::pow(S, 0.166667f);
      if (m < dh) dh = m;
    }
  }
  r.hfin = hsp + dh, r.dhfin = dh, r.xfin = xf, r.ustk = u, r.hstk = hsp, r.fbuoy = f;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: kvbench_naive CASE MET.TABLE [DAYS [SOURCES]]\n", stderr);
    return 2;
  }
  std::FILE* cf = std::fopen(argv[1], "r");
  std::FILE* mf = std::fopen(argv[2], "r");
  if (cf == nullptr || mf == nullptr) {
    std::fprintf(stderr, "kvbench_naive: cannot open %s or %s\n", argv[1], argv[2]);
    return 2;
  }
  char line[512];
  float halfLife = 14400.0f, za = 10.0f, pexp[6] = {};
  std::vector<float> radii;
  std::vector<Source> src;
  while (std::fgets(line, sizeof line, cf) != nullptr) {
    if (line[0] == '#') continue;
    if (std::strncmp(line, "half-life", 9) == 0) {
      halfLife = std::strtof(line + 9, nullptr);
    } else if (std::strncmp(line, "profile", 7) == 0) {
      std::sscanf(line + 7, "%f %f %f %f %f %f %f", &za, pexp, pexp + 1, pexp + 2, pexp + 3,
                  pexp + 4, pexp + 5);
    } else if (std::strncmp(line, "rings", 5) == 0) {
      char* p = line + 5;
      for (char* e = nullptr;; p = e) {
        const float r = std::strtof(p, &e);
        if (e == p) break;
        radii.push_back(r);
      }
    } else if (std::strncmp(line, "sources", 7) != 0) {
      Source s{};
      if (std::sscanf(line, "%f %f %f %f %f %f %f", &s.x, &s.y, &s.q, &s.h, &s.t, &s.d, &s.v) ==
          7) {
        s.fprime = 2.45153f * s.v * s.d * s.d;
        src.push_back(s);
      }
    }
  }
  std::vector<Hour> hours;
  while (std::fgets(line, sizeof line, mf) != nullptr) {
    if (line[0] == '#') continue;
    int yr, day, hr;
    Hour h{};
    if (std::sscanf(line, "%d %d %d %d %f %f %f %f", &yr, &day, &hr, &h.kst, &h.u, &h.t, &h.dir,
                    &h.hl) == 8) {
      hours.push_back(h);
    }
  }
  std::fclose(cf);
  std::fclose(mf);
  const size_t days = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : hours.size() / 24;
  const size_t nsrc = argc > 4 ? std::strtoul(argv[4], nullptr, 10) : src.size();
  if (za != 10.0f || days * 24 > hours.size() || nsrc > src.size()) return 2;

  struct Receptor {
    float x, y;
  };
  std::vector<Receptor> rec;
  for (int i = 1; i <= 36; ++i) {
    const float a = static_cast<float>(i) * 10.0f * 0.01745329f;
    for (float r : radii) rec.push_back({r * std::sin(a), r * std::cos(a)});
  }
  const float decay = 693.0f / halfLife;
  std::vector<float> total(rec.size()), period(rec.size()), contr(rec.size() * 26);
  std::vector<Rise> rise(nsrc);
  std::vector<char> have(nsrc);
  double checksum = 0.0;
  int previousVector = 9999;
  for (size_t k = 0; k < days * 24; ++k) {
    const Hour& w = hours[k];
    if (k % 24 == 0) std::fill(period.begin(), period.end(), 0.0f);
    std::fill(total.begin(), total.end(), 0.0f);
    std::fill(contr.begin(), contr.end(), 0.0f);
    std::fill(have.begin(), have.end(), 0);
    const int vector = static_cast<int>(std::fmod(w.dir + 180.0f, 360.0f) + 0.5f);
    const bool calm = w.u < 1.009f && vector == previousVector;
    previousVector = vector;
    const float angle = w.dir * 0.01745329f;
    const float sn = std::sin(angle), c = std::cos(angle);
    for (size_t j = 0; j < rec.size() && !calm; ++j) {
      for (size_t i = 0; i < nsrc; ++i) {
        const Source& s = src[i];
        const float DX = s.x - rec[j].x, DY = s.y - rec[j].y;
        float x = DY * c + DX * sn;
        const float y = DY * sn - DX * c;
        if (x <= 0.0f) continue;
        if (!have[i]) rise[i] = plumeRise(s, w, pexp), have[i] = 1;
        const Rise& r = rise[i];
        float h = r.hfin, dh = r.dhfin;
        if (r.xfin > x) {
          const float g = 160.0f * std::pow(r.fbuoy, 0.333333f) * std::pow(x, 0.666667f) / r.ustk;
          dh = g < r.dhfin ? g : r.dhfin;
          h = r.hstk + dh;
        }
        if (w.kst <= 4 && h >= w.hl) continue;
        const float ch = chi(r.ustk, 0.0f, h, w.hl, x, y, w.kst, dh);
        if (ch == 0.0f) continue;
        const float C = s.q * ch / std::exp(decay * (x / r.ustk));
        total[j] += C;
        period[j] += C;
        if (i < 25) contr[j * 26 + i] += C, contr[j * 26 + 25] += C;
      }
    }
    for (float t : total) checksum += t;
  }
  for (float p : period) checksum += p;
  std::printf("checksum %.9e over %zu hours, %zu sources, %zu receptors\n", checksum, days * 24,
              nsrc, rec.size());
  return 0;
}
