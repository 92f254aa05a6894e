// The host seam may include platform headers.
#include <unistd.h>
