// EXIF's thumbnail toned with the image, so that a file manager's preview
// of the sepia photo is not the colour one; IFD1 dropped where it cannot be.
#pragma once

#include "run/module/plugin_module.h"

#include <cstdint>
#include <vector>

// exif with its JPEG thumbnail toned by module at strength percent, turned
// upright from orientation (that of the image it was stored beside, which
// is turned too) and re-encoded, or without IFD1 when its thumbnail is of
// another kind, does not decode, or would take EXIF past what a JPEG marker
// holds. exif without IFD1 as it is.
std::vector<uint8_t> WithTonedThumbnail(const PluginModule &module,
                                        const std::vector<uint8_t> &exif, int strength,
                                        uint16_t orientation);
