#include "edit_note.h"

#include <gtest/gtest.h>
