#include "entry.h"

#include <gtest/gtest.h>
