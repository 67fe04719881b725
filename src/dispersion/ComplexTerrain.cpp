#include "dispersion/ComplexTerrain.h"

#include "dispersion/SectorChi.h"
#include "dispersion/SectorGeometry.h"

namespace kv {

namespace {

// A terrain factor this small counts as none, the plume keeping its height above the datum: the
// choice of the case tests it strictly, the continuations of cases 2 and 6 inclusively.
constexpr float kNoTerrainFactor = 0.001f;
// Lifting the mixing height to kNoLid makes the kernel treat the hour as having no lid.
constexpr float kReductionDepth = 400.0f;  // receptors this far above the plume get nothing

}  // namespace

int32_t selectTerrainCase(int32_t IOPT25, float CTER) {
  switch (IOPT25) {
    case 1:
      return CTER < kNoTerrainFactor ? 1 : 0;
    case 2:
      return 2;
    case 3:
      return 3;
    case 4:
      return CTER < kNoTerrainFactor ? 5 : 4;
    case 5:
      return 6;
    default:
      return 0;
  }
}

namespace {

class Treatment {
 public:
  Treatment(PairState& p, const TerrainSettings& t, SectorKernel& kernel)
      : kernel_(kernel),
        p_(p),
        t_(t),
        Z0_(p.Z),
        H0_(p.H),
        HL0_(p.HL),
        ZREC_(p.ZGCUR * t.HCONV + p.Z),
        HTOP_(p.SELCUR * t.HCONV + p.H),
        DZ_((p.ZGCUR - p.SELCUR) * t.HCONV) {}

  ~Treatment() {
    p_.Z = Z0_;
    p_.H = H0_;
    p_.HL = HL0_;
  }
  Treatment(const Treatment&) = delete;
  Treatment& operator=(const Treatment&) = delete;

  void run(int32_t KCASE) {
    switch (KCASE) {
      case 1:
        case1();
        break;
      case 2:
        centreline();
        if (t_.CTER <= kNoTerrainFactor) {
          case1();
        } else {
          case0();
        }
        if (p_.CHI > CHI1_) p_.CHI = CHI1_;
        break;
      case 3:
        case3();
        break;
      case 4:
        case4();
        break;
      case 5:
        case5();
        break;
      case 6:
        centreline();
        if (t_.CTER <= kNoTerrainFactor) {
          case5();
        } else {
          case4();
        }
        if (p_.CHI > CHI1_) p_.CHI = CHI1_;
        break;
      default:
        case0();
        break;
    }
  }

  int32_t messages() const { return messages_; }

 private:
  SectorKernel& kernel_;
  PairState& p_;
  const TerrainSettings& t_;
  const float Z0_, H0_, HL0_;
  const float ZREC_;  // receptor height above the datum (m)
  const float HTOP_;  // plume height above the datum (m)
  const float DZ_;    // rise of the receptor's ground above the stack base (m)
  float CHI1_ = 0;    // the concentration with the receptor at the plume's height
  int32_t messages_ = 0;

  void evaluate() {
    if (kernel_.evaluate(p_, t_.initialPlumeSize)) ++messages_;
  }

  void adjustedHeight() {
    float HE = H0_ - (1.0f - t_.CTER) * DZ_;
    if (HE < t_.CTER * H0_) HE = t_.CTER * H0_;
    p_.H = t_.ZMIN > HE ? t_.ZMIN : HE;
  }

  // Over lower ground the plume and the lid are lifted by the depth of that ground.
  void centreline() {
    if (DZ_ < 0.0f) {
      p_.HL = HL0_ - DZ_;
      p_.H = H0_ - DZ_;
    }
    p_.Z = p_.H;
    evaluate();
    CHI1_ = p_.CHI;
    p_.Z = Z0_;
  }

  void case0() {
    const float FAC = 1.0f;
    adjustedHeight();
    evaluate();
    p_.CHI = FAC * p_.CHI;
  }

  // The concentration falls linearly from its full value for a receptor at the plume's height
  // above the datum to 0 for one 400 m or more above it.
  void case1() {
    float FAC = 1.0f;
    p_.HL = kNoLid;
    if (DZ_ >= 0.0f) {
      const float DIFF = ZREC_ - HTOP_;
      if (DIFF >= kReductionDepth) {
        p_.CHI = 0;
        return;
      }
      if (ZREC_ > HTOP_) FAC = (kReductionDepth - DIFF) / kReductionDepth;
    }
    adjustedHeight();
    evaluate();
    p_.CHI = FAC * p_.CHI;
  }

  // The plume keeps its height above the datum; receptor and lid follow the ground.
  void case3() {
    if (DZ_ < 0.0f) {
      p_.HL = HL0_ - DZ_;
      p_.H = H0_ - DZ_;
    } else {
      p_.HL = HL0_ + DZ_;
      p_.Z = Z0_ + DZ_;
    }
    evaluate();
  }

  void case4() {
    adjustedHeight();
    evaluate();
  }

  // Over high ground the plume is held at ZMIN with the receptor kept at its vertical distance
  // from the plume; a receptor that ends up below the ground gets nothing.
  void case5() {
    p_.HL = kNoLid;
    if (DZ_ > 0.0f) {
      const float HE = H0_ - DZ_;
      if (t_.ZMIN < HE) {
        p_.H = HE;
      } else {
        p_.H = t_.ZMIN;
        p_.Z = ZREC_ - (HTOP_ - t_.ZMIN);
      }
      evaluate();
    } else {
      case4();
    }
  }
};

}  // namespace

int32_t complexTerrainChi(PairState& p, int32_t KCASE, const TerrainSettings& t,
                          SectorKernel& kernel) {
  Treatment treatment(p, t, kernel);
  treatment.run(KCASE);
  return treatment.messages();
}

int32_t complexTerrainChi(PairState& p, int32_t KCASE, const TerrainSettings& t) {
  struct Direct : SectorKernel {
    bool evaluate(PairState& q, bool initialPlumeSize) override {
      return sectorChi(q, initialPlumeSize);
    }
  } direct;
  return complexTerrainChi(p, KCASE, t, direct);
}

}  // namespace kv
