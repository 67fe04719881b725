#include "input/CardLayouts.h"

namespace kv {

const RecordLayout& titleCardsLayout() {
  static const RecordLayout layout("(20A4/20A4/20A4)");
  return layout;
}

const RecordLayout& sourceCardLayout() {
  static const RecordLayout layout("(3A4,8F8.2,F4.0)");
  return layout;
}

const RecordLayout& significantListLayout() {
  static const RecordLayout layout("(26I3)");
  return layout;
}

const RecordLayout& elevationCardLayout() {
  static const RecordLayout layout("(I2,8X,5F10.0)");
  return layout;
}

const RecordLayout& receptorCardLayout() {
  static const RecordLayout layout("(2A4,2F10.3,2F10.0)");
  return layout;
}

}  // namespace kv
