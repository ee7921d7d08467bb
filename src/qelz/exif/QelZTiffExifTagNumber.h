// Numbers of the TIFF, Exif and related tags that the model's reader, writer and thumbnail code
// name directly.
#pragma once

#include <cstdint>

namespace QelZTiffExifTagNumber {

constexpr uint16_t kTagNewSubfileType = 254;
constexpr uint16_t kTagImageWidth = 256;
constexpr uint16_t kTagImageLength = 257;
constexpr uint16_t kTagBitsPerSample = 258;
constexpr uint16_t kTagCompression = 259;
constexpr uint16_t kTagPhotometric = 262;
constexpr uint16_t kTagStripOffsets = 273;
constexpr uint16_t kTagOrientation = 274;
constexpr uint16_t kTagSamplesPerPixel = 277;
constexpr uint16_t kTagRowsPerStrip = 278;
constexpr uint16_t kTagStripByteCounts = 279;
constexpr uint16_t kTagXResolution = 282;
constexpr uint16_t kTagYResolution = 283;
constexpr uint16_t kTagPlanarConfiguration = 284;
constexpr uint16_t kTagResolutionUnit = 296;
constexpr uint16_t kTagTileOffsets = 324;
constexpr uint16_t kTagTileByteCounts = 325;
constexpr uint16_t kTagSubIFDs = 330;
constexpr uint16_t kTagJpegInterchangeFormat = 513;
constexpr uint16_t kTagJpegInterchangeFormatLength = 514;
constexpr uint16_t kTagYCbCrCoefficients = 529;
constexpr uint16_t kTagYCbCrSubSampling = 530;
constexpr uint16_t kTagYCbCrPositioning = 531;
constexpr uint16_t kTagXMP = 700;
constexpr uint16_t kTagIptcNaa = 33723;
constexpr uint16_t kTagExifIFDPointer = 34665;
constexpr uint16_t kTagInterColorProfile = 34675;
constexpr uint16_t kTagGPSInfoIFDPointer = 34853;
constexpr uint16_t kTagExifVersion = 36864;
constexpr uint16_t kTagComponentsConfiguration = 37121;
constexpr uint16_t kTagCompressedBitsPerPixel = 37122;
constexpr uint16_t kTagFlashpixVersion = 40960;
constexpr uint16_t kTagColorSpace = 40961;
constexpr uint16_t kTagPixelXDimension = 40962;
constexpr uint16_t kTagPixelYDimension = 40963;
constexpr uint16_t kTagInteroperabilityIFDPointer = 40965;

}  // namespace QelZTiffExifTagNumber
