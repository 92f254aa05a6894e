// A file layer header that reaches up to the driver: the layer check must refuse it.
#pragma once

#include "run/driver.h"
#include "host/seam.h"
