#include "store_location.h"

#include <gtest/gtest.h>
