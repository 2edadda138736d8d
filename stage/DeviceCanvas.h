#pragma once

#include "family/art/DeviceCanvas.h"

namespace tsn::stage
{
using DeviceCanvas = tamrel::family::art::DeviceCanvas;
}
