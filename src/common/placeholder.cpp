#include "common/globals.h"
