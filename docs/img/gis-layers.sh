#!/usr/bin/env bash
# Draws docs/img/gis-flat-week.png from the GeoPackage that `make run` writes for flat-week
# (out/flat-week/results.gpkg), with GDAL's own rasterisation: the bands of the highest 24-hour
# values in their colours, the receptors as grey dots, the sources as black diamonds and the
# highest 24-hour value as a red disc, in the site's system (UTM zone 17N), 1 pixel = 30 m.
#
#   docs/img/gis-layers.sh [results.gpkg] [picture.png]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
gpkg="${1:-$here/../../out/flat-week/results.gpkg}"
png="${2:-$here/gis-flat-week.png}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
img="$work/layers.tif"

# The receptors' extent and a margin of 600 m.
read -r xmin ymin xmax ymax < <(ogrinfo -ro -so "$gpkg" receptors |
  sed -n 's/^Extent: (\([0-9.]*\), \([0-9.]*\)) - (\([0-9.]*\), \([0-9.]*\))$/\1 \2 \3 \4/p')
read -r xmin ymin xmax ymax size < <(echo "$xmin $ymin $xmax $ymax" |
  awk '{ printf "%.3f %.3f %.3f %.3f %d\n", $1 - 600, $2 - 600, $3 + 600, $4 + 600, ($3 - $1 + 1200) / 30 }')
gdal_create -q -of GTiff -outsize "$size" "$size" -bands 3 -ot Byte -burn 255 \
  -a_srs EPSG:32617 -a_ullr "$xmin" "$ymax" "$xmax" "$ymin" "$img"

# burn WHERE R G B [SQL]: features of the GeoPackage in one colour.
burn() {
  gdal_rasterize -q -b 1 -b 2 -b 3 -burn "$2" -burn "$3" -burn "$4" -dialect sqlite \
    -sql "$1" "$gpkg" "$img"
}

# Each band of the highest 24-hour values in the colour the layer gives it ("#rrggbb").
ogr2ogr -q -f CSV "$work/bands.csv" "$gpkg" -sql \
  "SELECT band, colour FROM contours WHERE field = 'hi1_24h' ORDER BY band"
tail -n +2 "$work/bands.csv" | tr -d '"\r' | while IFS=, read -r band colour; do
  burn "SELECT geom FROM contours WHERE field = 'hi1_24h' AND band = $band" \
    $((16#${colour:1:2})) $((16#${colour:3:2})) $((16#${colour:5:2}))
done
burn "SELECT ST_Buffer(geom, 60) FROM receptors" 90 90 90
burn "SELECT ST_Buffer(geom, 160, 1) FROM sources" 0 0 0
burn "SELECT ST_Buffer(geom, 260) FROM max WHERE statistic = 'highest' AND hours = 24" 220 30 30

gdal_translate -q -of PNG "$img" "$png"
rm -f "$png.aux.xml"
echo "wrote $png"
