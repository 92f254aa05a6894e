// The driver may include every layer below it.
#pragma once

#include "files/reader.h"
