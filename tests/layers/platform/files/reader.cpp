// A platform header outside the host seam: the layer check must refuse it.
#include <unistd.h>
