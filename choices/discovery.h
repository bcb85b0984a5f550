// Finding the browsers, the payload directory, the space needed and the
// proposed install directory before the first page.
#pragma once
#include "common/platform.h"

// placeholder: see discovery.cpp
int DiscoverEnvironment();
