#pragma once
// The layers written through GDAL: a GeoPackage (every layer and the run table in one file, in
// the site's system), KML for Google Earth (one folder per layer, longitude and latitude,
// coloured bands with a legend), or any other vector format GDAL writes, one file per layer in a
// folder (GeoJSON in longitude and latitude as RFC 7946 has it, the others in the site's system).
// Written whole or not at all.
#include <string>
#include <vector>

#include "Layers.h"
#include "common/Site.h"

namespace kvgis {

// The GDAL driver of a --format name ("gpkg", "geojson", "kml", or a driver's own name such as
// "ESRI Shapefile" or "FlatGeobuf"); without one, from the name of the output (.gpkg, .kml).
// Throws UsageError for a format GDAL cannot write vectors in.
std::string driverFor(const std::string& format, const std::string& out);

// Whether the driver holds every layer in one file (GeoPackage, KML), else one file per layer in
// the folder `out`.
bool oneFile(const std::string& driver);

// Writes the layers to `out`; `notes` gets what was left out and why (a legend image without
// rsvg-convert). Throws ToolError naming the layer and GDAL's reason.
void writeLayers(const std::vector<Layer>& layers, const kvtool::SiteFrame& frame,
                 const RunMetadata& meta, const std::string& driver, const std::string& out,
                 std::vector<std::string>& notes);

}  // namespace kvgis
