#pragma once
// The meteorology file's records (unit 11) are coded in the record layer, where the model and the
// file maker share them.
#include "records/MetRecords.h"
