#include "choices/discovery.h"
// placeholder
int DiscoverEnvironment() { return 0; }
